// The project's own shop server for tests and local runs: a TLS server that speaks
// the shop's command protocol (compact JSON commands in, JSON replies ended by
// "\r\n\r\n" out) over a generated catalogue, checks the session key on every command
// but "login", and can be scripted to misbehave in the ways a real network and a real
// server do. Used in-process by tests (listen on port 0) and by the corvane-test-shop
// program. One connection may carry any number of commands; further commands (the
// download request, later) plug in through setHandler.
#pragma once

#include "ShopCatalogue.h"
#include "ShopCommandFramer.h"
#include "TlsTestServer.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <functional>

class QSslSocket;

class ShopServer : public TlsTestServer
{
    Q_OBJECT
public:
    struct TlsOptions
    {
        QString certificateFile; // the server's certificate (PEM)
        QString keyFile;         // and its key
        // When set, the client must present a certificate that this CA verifies.
        QString clientCaFile;
        bool tls13Only = false;
    };
    // The build's development PKI: certificateName is "server", "rogue-server" or
    // "expired-server"; clients must present the shop certificate.
    static TlsOptions developmentTls(const QString& pkiDir, const QString& certificateName = QStringLiteral("server"));

    enum class Fault {
        SplitReply,      // the reply in several writes with pauses between them
        CoalesceReplies, // the reply twice in one write
        Garbage,         // bytes that are no JSON, with the terminator
        WrongKind,       // the reply of another command
        Silent,          // no reply at all
        DropMidReply,    // half the reply, then the connection is closed
        ServerFailure,   // {"success":false,"data":{"error":...}}
        StructureError,  // an envelope without "success"
        UnknownData,     // "success" true, "data" with no known member
        ErrorObject,     // "success" true, "data" {"error":...}
    };
    static bool faultFromName(const QString& name, Fault* fault);

    // How a command with a missing or unknown session key is answered. Shops differ:
    // a login-shaped reply ("auth" false), a failure reply, or an error object.
    enum class Refusal {
        LoginShaped,  // {"success":true,"data":{"auth":false,"error":...}}
        FailureReply, // {"success":false,"data":{"error":"Not logged in: session key invalid."}}
        ErrorObject,  // {"success":true,"data":{"error":"Not logged in: session key invalid."}}
    };
    // "login", "failure", "error-object".
    static bool refusalFromName(const QString& name, Refusal* refusal);
    void setRefusal(Refusal refusal) { m_refusal = refusal; }
    QByteArray refusalReply() const;

    // The bytes written for one command, already framed (JSON replies carry the
    // terminator; a raw reply, like file content, carries none).
    using Handler = std::function<QByteArray(QSslSocket* socket, const QJsonObject& request, const QString& user)>;

    explicit ShopServer(const ShopCatalogue::Options& catalogue = ShopCatalogue::Options(), QObject* parent = nullptr);

    bool configureTls(const TlsOptions& options, QString* error = nullptr);
    void addAccount(const QString& user, const QString& password, bool admin = false);
    ShopCatalogue::Account* account(const QString& user);
    const ShopCatalogue& catalogue() const { return m_catalogue; }

    // Serialises the catalogue's list replies now rather than at their first
    // request, as a server whose answers are ready: the shop program does so
    // before it announces its port.
    void prepareCatalogueReplies();

    // Adds or replaces the handler of a command (the login check stays in front of it).
    void setHandler(const QString& command, Handler handler);
    // A handler that answers a missing or unknown session key itself (user is then
    // empty): a raw reply such as file content has no room for a JSON error.
    void setSelfCheckedHandler(const QString& command, Handler handler);

    // The next `times` requests of `command` ("*": any command) get this fault.
    void scriptFault(const QString& command, Fault fault, int times = 1);
    // The next `times` requests of `command` are answered with exactly these bytes.
    void scriptReply(const QString& command, const QByteArray& bytes, int times = 1);
    void clearFaults();
    // The next `count` connections are closed as soon as they are accepted.
    void refuseConnections(int count) { m_refuse = count; }
    // The next `count` connections are accepted and then left without a word: the
    // TLS handshake never completes (the peer holds them until it closes them).
    void stallHandshakes(int count) { m_stallHandshakes = count; }
    // As after a restart: every session key given so far is unknown from now on.
    // A command with such a key is answered as one without a key (refusalReply).
    void forgetSessions() { m_sessions.clear(); }
    void setSplitting(int parts, int gapMs) { m_splitParts = parts; m_splitGapMs = gapMs; }

    // What the clients did, for the tests to examine.
    const QList<QByteArray>& rawRequests() const { return m_rawRequests; }
    QStringList receivedCommands() const;
    int acceptedConnections() const { return m_accepted; }
    int stalledHandshakes() const { return m_stalled; }
    int encryptedConnections() const { return m_encrypted; }
    int refusedConnections() const { return m_refused; }
    int openConnections() const { return m_open; }
    bool isSessionKey(const QString& key) const { return m_sessions.contains(key); }

    static QByteArray jsonReply(const QJsonObject& envelope);
    static QByteArray successReply(const QJsonObject& data);
    static QByteArray failureReply(const QString& error);

signals:
    void requestReceived(const QString& command, const QJsonObject& request);
    void clientEncrypted();
    // A connection that the refuse script closed at once.
    void clientRefused();
    void clientDisconnected();

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Scripted
    {
        QString command;
        Fault fault;
        QByteArray bytes; // for scriptReply
        bool custom;
        int times;
    };

    void onReadyRead(QSslSocket* socket);
    void handle(QSslSocket* socket, const QByteArray& raw);
    QByteArray answer(QSslSocket* socket, const QString& command, const QJsonObject& request, const QString& user);
    bool takeScripted(const QString& command, Scripted* out);
    void deliver(QSslSocket* socket, const QString& command, const QByteArray& reply, const QJsonObject& request,
                 const QString& user);
    void installDefaultHandlers();
    void attach(QSslSocket* socket);

    ShopCatalogue m_catalogue;
    TlsOptions m_tls;
    QHash<QString, ShopCatalogue::Account> m_accounts;
    QHash<QString, QString> m_sessions; // session key -> user
    QHash<QString, Handler> m_handlers;
    QSet<QString> m_selfCheckedCommands;
    QHash<QSslSocket*, ShopCommandFramer> m_framers;
    struct CatalogueReply
    {
        const char* command;
        const QJsonObject& (ShopCatalogue::*data)() const;
    };
    static const CatalogueReply kCatalogueReplies[];
    QByteArray cachedCatalogueReply(const QString& command);
    QHash<QString, QByteArray> m_cachedReplies;
    QList<Scripted> m_scripted;
    QList<QByteArray> m_rawRequests;
    Refusal m_refusal = Refusal::LoginShaped;
    int m_refuse = 0;
    int m_stallHandshakes = 0;
    int m_stalled = 0;
    int m_splitParts = 3;
    int m_splitGapMs = 40;
    int m_accepted = 0;
    int m_encrypted = 0;
    int m_open = 0;
    int m_refused = 0;
};
