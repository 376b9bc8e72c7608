#ifndef REMOTECLIENTCOMMUNICATION_H
#define REMOTECLIENTCOMMUNICATION_H

#include "RemoteClientJson.h"
#include "RemoteSocketClass.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTimer>

class AssetClass;
class DataModel;

// The shop server's commands. 10 is not sent: it is the local step at the end of
// the loading sequence that saves the catalogue cache file.
enum ClientJsonCommand : qint32 {
    CmdLsCategoriesList = 1,
    CmdLsFilesGroups = 2,
    CmdLsPosts = 3,
    CmdLsDetails = 4,
    CmdLsImages = 5,
    CmdLogin = 6,
    CmdLsCategoriesRelation = 7,
    CmdLsTagsList = 8,
    CmdLsTagsRelation = 9,
    CmdSaveCache = 10,
    CmdGetBalance = 11,
    CmdBuyAsset = 12,
    CmdLsOwnedAssets = 13,
};

// One entry of the command queue. params is never empty: a command without
// parameters holds one empty text, so the first text can always be read.
struct ClientJsonCommandStr
{
    ClientJsonCommand command;
    QStringList params;
    qint64 retries; // sends left
    // Put in front by the client itself to learn whether the server still knows
    // the session key (RemoteClientClass::checkSession); not one of the user's.
    bool sessionCheck = false;
};

// The command client: a queue of server commands over the TLS command connection.
// Exactly one command is outstanding; its reply (ended by "\r\n\r\n") is parsed
// into the catalogue store, and by the reply's kind the head is removed and the
// next one sent, sent again at once, or sent again after a reset and reconnection.
class RemoteClientClass : public RemoteSocketClass
{
    Q_OBJECT
public:
    static constexpr int kResponseTimeoutMs = 15000;

    RemoteClientClass(QObject* parent, const QString& host, const quint16& port, const QString& objectName,
                      DataModel* model);

    void addCommand(ClientJsonCommand theCommand, const QStringList& theParams, qint64 theRetries);
    void resetClass();

    // Test seam, never called by the product: a shorter reply timeout, so that a
    // silent server is detected without waiting 15 s.
    void setResponseTimeoutForTesting(int ms) { m_responseTimeoutMs = ms; }
    // The commands waiting to be sent or answered, the outstanding one first.
    const QList<ClientJsonCommandStr>& queuedCommands() const { return m_queue; }

    // The wire name of a command ("lsPosts"); empty for the local step.
    static QString commandName(ClientJsonCommand command);

public slots:
    // Asks the server once, with a cheap command that carries the session key,
    // whether it still knows the key; when that is refused too, the session ends
    // (sessionEnded). Nothing happens without a key or while a check is on its way.
    void checkSession();

signals:
    void loginResult(bool result, const QString& sesionKey);
    void fileNamesLoaded(const QString& newToken);
    void statusMsg(const QString& msg, const QString& sender);
    // The server refused the session key: the download connections stop using it
    // (DownloadController::endSession). loginResult(false, "") follows.
    void sessionEnded();

protected slots:
    void tryToBuyTheAsset(AssetClass* pt, bool addToQuee);

private slots:
    void readyRead() override;
    void encryptedConnection() override;
    void processCommands();
    void resetAfterError();
    void responseTimeout();

private:
    QByteArray buildRequest(const ClientJsonCommandStr& entry) const;
    // Sends the head (after the local steps before it); true when an entry ran out
    // of tries on the way, which is then in *exhausted.
    bool sendHead(ClientJsonCommandStr* exhausted);
    void reportExhausted(const ClientJsonCommandStr& entry);
    void endSession();
    // A failure reply or an error object to a command sent with the session key: the
    // key may be refused (or the command itself was: a purchase beyond the balance).
    // True when the reply was taken care of here.
    bool handleRefusal(int kind, const ClientJsonCommandStr& head, const QString& errorText);
    bool sessionCheckQueued() const;
    // Puts the check at that place of the queue (moves it there when it is queued).
    void queueSessionCheck(int position);
    void handleReply();
    void status(const char* text);
    // The reply as the log may show it: the value of "auth" in "data" emptied.
    static QByteArray replyForLog(const QByteArray& reply, bool carriesSessionKey);

    QList<ClientJsonCommandStr> m_queue;
    DataModel* m_model;
    QByteArray m_buffer;
    QTimer m_responseTimer;
    // The replies' parser, kept while replies come one after another (the
    // catalogue's loading sequence) and given back once none came for a while.
    ReplyParser m_replyParser;
    QTimer m_replyParserRelease;
    int m_responseTimeoutMs = kResponseTimeoutMs;
    // Set when the server refused the session key, cleared by the next login.
    bool m_sessionEnded = false;
    // The queued check follows a failure reply (rather than refused downloads).
    bool m_checkAfterFailure = false;
};

#endif // REMOTECLIENTCOMMUNICATION_H
