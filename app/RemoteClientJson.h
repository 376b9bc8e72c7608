#ifndef REMOTECLIENTJSON_H
#define REMOTECLIENTJSON_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

class DataModel;

// Reads one reply of the shop's server into the catalogue store: checks the
// envelope {"success": true, "data": {...}}, picks the reply kind by the first known
// member of "data", runs that kind's handler and returns the kind (the code of the
// command it answers, or -1, -3, -4, -5, -6). Members of another JSON type, elements
// that are no objects and ids that name no asset are skipped without a word.
class RemoteClientJson
{
public:
    RemoteClientJson(QByteArray reply, DataModel* model);
    // A large parsed reply is freed on a thread of its own: freeing the
    // document of tens of thousands of posts takes a tenth of the reply's
    // handling, and nothing on the application's thread waits for it.
    ~RemoteClientJson();
    RemoteClientJson(const RemoteClientJson&) = delete;
    RemoteClientJson& operator=(const RemoteClientJson&) = delete;

    bool isOk() const;
    QString getErrorString();
    int Start();

    int read(const QJsonObject& json);
    int read(const QJsonArray& json);
    bool parseSuccessStruct(const QJsonObject& json, QJsonObject& data);

    // The parsed reply, for the command client's copy in the debug log.
    const QJsonDocument& document() const { return m_document; }

    bool getJsonFileList(const QJsonObject& data);
    bool getJsonTreeList(const QJsonObject& data);
    bool getJsonPostsList(const QJsonObject& data);
    bool getJsonCatRelationList(const QJsonObject& data);
    bool getJsonTagsList(const QJsonObject& data);
    bool getJsonTagsRelationList(const QJsonObject& data);
    bool getJsonDetailsList(const QJsonObject& data);
    bool getJsonImageList(const QJsonObject& data);
    bool getJsonBuyResult(const QJsonObject& data);
    bool getJsonBalance(const QJsonObject& data);
    bool getJsonOwnedList(const QJsonObject& data);
    bool getJsonLoginResult(const QJsonObject& data);

    // The wire's number rules: a 32-bit field holds a whole number in range, and
    // anything else reads as 0; a text field reads a non-string as an empty text.
    static qint32 readInt32(const QJsonValue& value);
    static qint64 readInt64(const QJsonValue& value);
    static QString readText(const QJsonValue& value);
    // "chair.jpg" -> "chair-300x300.jpg": the name of a preview rendition.

private:
    // Categories are a tree, tags a flat list.
    bool readTerms(const QJsonObject& data, const QString& member, bool categories);
    bool readRelations(const QJsonObject& data, const char* member, bool categories);

    QString m_errorString;
    DataModel* m_model;
    QJsonDocument m_document;
    bool m_large = false; // the reply's text was large enough to free the document elsewhere
    int m_envelopeKind = 0; // the kind of a failed envelope check
};

#endif // REMOTECLIENTJSON_H
