#ifndef REMOTECLIENTJSON_H
#define REMOTECLIENTJSON_H

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>

class DataModel;

namespace simdjson
{
namespace dom
{
class element;
class object;
class parser;
} // namespace dom
} // namespace simdjson

// Reads one reply of the shop's server into the catalogue store: checks the
// envelope {"success": true, "data": {...}}, picks the reply kind by the first known
// member of "data", runs that kind's handler and returns the kind (the code of the
// command it answers, or -1, -3, -4, -5, -6). Members of another JSON type, elements
// that are no objects and ids that name no asset are skipped without a word.
//
// The reply is parsed with simdjson: the catalogue's lists (posts, files, details,
// relations) come by the hundred thousand elements, and are read from its
// document straight into the records. The small replies go through Qt's JSON
// values, which the store's readers take. What counts as JSON is what Qt's reader
// accepts.
// simdjson's parser kept from one reply to the next: the memory it took for one
// reply serves the next, instead of being taken and touched anew for each one
// (a large part of a catalogue's reply handling). It holds the memory of the
// largest reply it read until released.
class ReplyParser
{
public:
    ReplyParser();
    ~ReplyParser();
    ReplyParser(const ReplyParser&) = delete;
    ReplyParser& operator=(const ReplyParser&) = delete;
    void release();

private:
    friend class RemoteClientJson;
    std::unique_ptr<simdjson::dom::parser> m_parser;
};

class RemoteClientJson
{
public:
    // With a kept parser the reply is parsed into it; it must outlive this reader.
    RemoteClientJson(const QByteArray& reply, DataModel* model, ReplyParser* kept = nullptr);
    ~RemoteClientJson();
    RemoteClientJson(const RemoteClientJson&) = delete;
    RemoteClientJson& operator=(const RemoteClientJson&) = delete;

    bool isOk() const;
    QString getErrorString();
    int Start();

    // True when the reply's "data" holds a member "auth" (a session key, in a
    // login's answer): the debug log's copy must not show it.
    bool carriesSessionKey() const;

    // A text field of a small reply: a non-string reads as an empty text.
    static QString readText(const QJsonValue& value);

private:
    struct Document;

    bool readEnvelope(const simdjson::dom::object& reply, simdjson::dom::element* data);
    int read(const simdjson::dom::element& data);

    // The catalogue's lists, from the parsed document.
    bool getJsonFileList(const simdjson::dom::element& files);
    bool getJsonPostsList(const simdjson::dom::element& posts);
    bool readRelations(const simdjson::dom::element& relations, bool categories);
    bool getJsonDetailsList(const simdjson::dom::element& details);

    // The small replies, as Qt JSON. Categories are a tree, tags a flat list.
    bool readTerms(const QJsonValue& list, bool categories);
    bool getJsonImageList(const QJsonObject& data);
    bool getJsonBuyResult(const QJsonObject& data);
    bool getJsonBalance(const QJsonObject& data);
    bool getJsonOwnedList(const QJsonObject& data);
    bool getJsonLoginResult(const QJsonObject& data);

    QString m_errorString;
    DataModel* m_model;
    std::unique_ptr<Document> m_document;
    int m_envelopeKind = 0; // the kind of a failed envelope check
};

#endif // REMOTECLIENTJSON_H
