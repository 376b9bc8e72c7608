/*
 * Plays the shop for a client under test: it takes TLS connections, cuts their bytes into JSON
 * commands and answers from an in-memory catalogue and account table. A connection passes from
 * incomingConnection through the handshake to attach, and its bytes then run through onReadyRead,
 * handle, answer and deliver. The session table filled by the login handler decides in handle
 * which user a later command acts for. Scripted faults are applied in deliver, after the handler
 * has run, so they change what the client sees and not what the shop did. Refused and stalled
 * connections are dealt with before TLS starts.
 */
#include "ShopServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// An unreadable file and an empty one both give an empty array, so configureTls detects either by
// finding no certificate in the result.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Six 32-bit words are 24 random bytes, which become a key of 48 hex digits. They come from the
// system generator, so unlike the seeded catalogue the keys differ from run to run.
QString newSessionKey()
{
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// faultFromName casts a position in this table to Fault, so the names must stay in the order of
// the enumerators; "coalesce" at index 1 becomes Fault(1). kRefusalNames is tied to Refusal in the
// same way.
const char* const kFaultNames[] = {"split", "coalesce", "garbage", "wrong-kind", "silent", "drop",
                                   "server-failure", "structure-error", "unknown-data", "error-object"};
const char* const kRefusalNames[] = {"login", "failure", "error-object"};
const char kNotLoggedIn[] = "Not logged in: session key invalid.";

} // namespace

// Only builds paths; a missing file shows up later, in configureTls. The certificate name selects
// the server's own pair, while the client CA stays client.crt whichever pair is served.
ShopServer::TlsOptions ShopServer::developmentTls(const QString& pkiDir, const QString& certificateName)
{
    TlsOptions o;
    o.certificateFile = pkiDir + "/" + certificateName + ".crt";
    o.keyFile = pkiDir + "/" + certificateName + ".key";
    o.clientCaFile = pkiDir + "/client.crt";
    return o;
}

bool ShopServer::faultFromName(const QString& name, Fault* fault)
{
    for (int i = 0; i < int(std::size(kFaultNames)); ++i)
        if (name == QLatin1String(kFaultNames[i])) {
            *fault = Fault(i);
            return true;
        }
    // *fault is left untouched for an unknown name, so a caller's default survives.
    return false;
}

bool ShopServer::refusalFromName(const QString& name, Refusal* refusal)
{
    for (int i = 0; i < int(std::size(kRefusalNames)); ++i)
        if (name == QLatin1String(kRefusalNames[i])) {
            *refusal = Refusal(i);
            return true;
        }
    return false;
}

// The ways the shop can say "logged out". Two of the three carry "success": true, so a client has
// to look inside "data" to notice them.
QByteArray ShopServer::refusalReply() const
{
    switch (m_refusal) {
    case Refusal::FailureReply:
        return failureReply(QLatin1String(kNotLoggedIn));
    case Refusal::ErrorObject:
        return successReply(QJsonObject{{"error", QLatin1String(kNotLoggedIn)}});
    case Refusal::LoginShaped:
        break;
    }
    // Same shape as a failed login: "auth" is false where a successful login holds the key.
    return successReply(QJsonObject{{"auth", false}, {"error", "Session expired, please log in again"}});
}

ShopServer::ShopServer(const ShopCatalogue::Options& catalogue, QObject* parent)
    : TlsTestServer(parent)
    , m_catalogue(catalogue)
{
    connect(this, &TlsTestServer::encryptedConnection, this, &ShopServer::attach);
    installDefaultHandlers();
}

bool ShopServer::configureTls(const TlsOptions& options, QString* error)
{
    // Returns false so that an error path can report and leave in one statement; `error` may be
    // null.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!setCertificateFiles(options.certificateFile, options.keyFile))
        return fail("cannot read " + options.certificateFile + " or " + options.keyFile);
    QList<QSslCertificate> clientCa;
    if (!options.clientCaFile.isEmpty()) {
        clientCa = QSslCertificate::fromData(readFile(options.clientCaFile), QSsl::Pem);
        if (clientCa.isEmpty())
            return fail("cannot read the client CA " + options.clientCaFile);
    }
    // Everything is set explicitly: the process may hold a client's TLS defaults.
    QSslConfiguration conf = sslConfiguration();
    conf.setProtocol(options.tls13Only ? QSsl::TlsV1_3OrLater : QSsl::TlsV1_2OrLater);
    conf.setCaCertificates(clientCa);
    // With a client CA, a client must present a certificate that verifies against it or the
    // handshake fails; without one, no client certificate is requested.
    conf.setPeerVerifyMode(clientCa.isEmpty() ? QSslSocket::VerifyNone : QSslSocket::VerifyPeer);
    setSslConfiguration(conf);
    return true;
}

// Adding an existing name replaces the account, with its balance and owned posts back at their
// starting values. Session keys map to the name, so keys already issued then act for the new
// account.
void ShopServer::addAccount(const QString& user, const QString& password, bool admin)
{
    ShopCatalogue::Account a;
    a.password = password;
    a.admin = admin;
    a.owned = m_catalogue.initiallyOwned();
    m_accounts.insert(user, a);
}

// Points into the account table, so a test's changes show in the next reply; null for an unknown
// name.
ShopCatalogue::Account* ShopServer::account(const QString& user)
{
    auto it = m_accounts.find(user);
    return it == m_accounts.end() ? nullptr : &*it;
}

void ShopServer::setHandler(const QString& command, Handler handler)
{
    m_handlers.insert(command, std::move(handler));
}

// The command is let through even without a valid key, and its handler then gets an empty user
// name and has to decide itself. The mark stays when setHandler later replaces the handler.
void ShopServer::setSelfCheckedHandler(const QString& command, Handler handler)
{
    m_selfCheckedCommands.insert(command);
    setHandler(command, std::move(handler));
}

void ShopServer::scriptFault(const QString& command, Fault fault, int times)
{
    m_scripted.append({command, fault, QByteArray(), false, times});
}

void ShopServer::scriptReply(const QString& command, const QByteArray& bytes, int times)
{
    // Garbage is only a filler here: deliver tests the custom flag first and never looks at the
    // fault of such an entry.
    m_scripted.append({command, Fault::Garbage, bytes, true, times});
}

// Also cancels refusals and handshake stalls still to come; connections already being held stay
// held.
void ShopServer::clearFaults()
{
    m_scripted.clear();
    m_refuse = 0;
    m_stallHandshakes = 0;
}

// Includes commands that were refused for lack of a session, since handle records them first. A
// request without "cmd" appears as an empty string.
QStringList ShopServer::receivedCommands() const
{
    QStringList names;
    for (const QByteArray& raw : m_rawRequests)
        names.append(QJsonDocument::fromJson(raw).object().value("cmd").toString());
    return names;
}

// One table drives the handler registration, the lookup and the preparation of these replies, so a
// new list command needs just a row here.
const ShopServer::CatalogueReply ShopServer::kCatalogueReplies[] = {
    {"lsCategoriesList", &ShopCatalogue::categoriesData},
    {"lsPosts", &ShopCatalogue::postsData},
    {"lsCategoriesRelation", &ShopCatalogue::categoryRelationsData},
    {"lsTagsList", &ShopCatalogue::tagsData},
    {"lsTagsRelation", &ShopCatalogue::tagRelationsData},
    {"lsDetails", &ShopCatalogue::detailsData},
    {"lsFilesGroups", &ShopCatalogue::filesData},
};

QByteArray ShopServer::cachedCatalogueReply(const QString& command)
{
    QByteArray& bytes = m_cachedReplies[command];
    // Empty means not built yet. A built reply has at least its envelope and terminator, so the
    // work is done once per command.
    if (bytes.isEmpty()) {
        for (const CatalogueReply& list : kCatalogueReplies) {
            if (command == QLatin1String(list.command))
                bytes = successReply((m_catalogue.*list.data)());
        }
    }
    return bytes;
}

// Builds the list replies ahead of time, so that the first request for a large catalogue does not
// include the time to serialise it.
void ShopServer::prepareCatalogueReplies()
{
    for (const CatalogueReply& list : kCatalogueReplies)
        cachedCatalogueReply(QString::fromLatin1(list.command));
}

// The blank line ends a reply. Compact JSON escapes line breaks inside strings, so the terminator
// cannot occur within the object.
QByteArray ShopServer::jsonReply(const QJsonObject& envelope)
{
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact) + "\r\n\r\n";
}

QByteArray ShopServer::successReply(const QJsonObject& data)
{
    return jsonReply(QJsonObject{{"success", true}, {"data", data}});
}

QByteArray ShopServer::failureReply(const QString& error)
{
    return jsonReply(QJsonObject{{"success", false}, {"data", QJsonObject{{"error", error}}}});
}

void ShopServer::incomingConnection(qintptr handle)
{
    // Counts refused and stalled connections too. Refusals are used up before stalls when both are
    // pending.
    ++m_accepted;
    if (m_refuse > 0) {
        --m_refuse;
        ++m_refused;
        QTcpSocket refused;
        refused.setSocketDescriptor(handle);
        refused.abort();
        emit clientRefused();
        return;
    }
    if (m_stallHandshakes > 0) {
        --m_stallHandshakes;
        ++m_stalled;
        // Held open and never answered; the socket goes with the shop or the peer.
        auto* held = new QTcpSocket(this);
        held->setSocketDescriptor(handle);
        // Discards what the client sends, so its handshake bytes do not pile up in the buffer.
        connect(held, &QIODevice::readyRead, held, [held] { held->readAll(); });
        connect(held, &QAbstractSocket::disconnected, held, &QObject::deleteLater);
        return;
    }
    TlsTestServer::incomingConnection(handle);
}

void ShopServer::attach(QSslSocket* socket)
{
    ++m_encrypted;
    ++m_open;
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        --m_open;
        // Drops any half-received command; a later socket at the same address would otherwise
        // continue it.
        m_framers.remove(socket);
        emit clientDisconnected();
    });
    emit clientEncrypted();
    // A command may have come in with the end of the handshake.
    if (socket->bytesAvailable() > 0)
        onReadyRead(socket);
}

// One read may hold several commands or part of one, so the loop runs until the framer needs more;
// the remainder waits in the connection's framer for the next read.
void ShopServer::onReadyRead(QSslSocket* socket)
{
    ShopCommandFramer& framer = m_framers[socket];
    framer.append(socket->readAll());
    QByteArray raw;
    for (;;) {
        const ShopCommandFramer::Result r = framer.next(&raw);
        if (r == ShopCommandFramer::NeedMore)
            return;
        if (r == ShopCommandFramer::Malformed) {
            socket->abort();
            return;
        }
        handle(socket, raw);
        // A handler or fault may have closed the connection, and the disconnected lambda then
        // removes the framer. This check must come before the loop uses `framer` again.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void ShopServer::handle(QSslSocket* socket, const QByteArray& raw)
{
    m_rawRequests.append(raw);
    const QJsonObject request = QJsonDocument::fromJson(raw).object();
    const QString command = request.value("cmd").toString();
    // Emitted before the command is answered, so a directly connected slot can still script a
    // fault for this very request.
    emit requestReceived(command, request);

    QString user;
    if (command != QLatin1String("login")) {
        // A missing or unknown key gives an empty name, which counts as not logged in.
        user = m_sessions.value(request.value("auth").toString());
        if (user.isEmpty() && !m_selfCheckedCommands.contains(command)) {
            // What the shop says to a command without a valid key: you are logged out.
            deliver(socket, command, refusalReply(), request, user);
            return;
        }
    }
    // The handler runs before deliver looks for a fault: a purchase whose reply is silenced or cut
    // has still been made.
    deliver(socket, command, answer(socket, command, request, user), request, user);
}

QByteArray ShopServer::answer(QSslSocket* socket, const QString& command, const QJsonObject& request,
                              const QString& user)
{
    const auto it = m_handlers.constFind(command);
    if (it == m_handlers.constEnd())
        return failureReply(QStringLiteral("Unknown command"));
    return (*it)(socket, request, user);
}

// Takes the first entry, in scripting order, for this command or for "*". An entry with times 3
// serves three matches and is then removed; 0 or less still serves one.
bool ShopServer::takeScripted(const QString& command, Scripted* out)
{
    for (int i = 0; i < m_scripted.size(); ++i) {
        Scripted& s = m_scripted[i];
        if (s.command != command && s.command != QLatin1String("*"))
            continue;
        *out = s;
        if (--s.times <= 0)
            m_scripted.removeAt(i);
        return true;
    }
    return false;
}

void ShopServer::deliver(QSslSocket* socket, const QString& command, const QByteArray& reply,
                         const QJsonObject& request, const QString& user)
{
    Scripted s;
    if (!takeScripted(command, &s)) {
        // An empty reply writes nothing, which leaves a handler free to write to the socket
        // itself.
        socket->write(reply);
        return;
    }
    if (s.custom) {
        socket->write(s.bytes);
        return;
    }
    switch (s.fault) {
    case Fault::SplitReply: {
        const int parts = qMax(2, m_splitParts);
        // The last piece takes the remainder: 103 bytes in 4 parts give a step of 25 and pieces of
        // 25, 25, 25 and 28.
        const int step = qMax(1, reply.size() / parts);
        for (int k = 0; k < parts; ++k) {
            const QByteArray piece = k == parts - 1 ? reply.mid(k * step) : reply.mid(k * step, step);
            // The socket is the timer's context, so pieces still waiting are dropped if it is
            // destroyed. The flush pushes each piece out separately.
            QTimer::singleShot(k * m_splitGapMs, socket, [socket, piece] {
                socket->write(piece);
                socket->flush();
            });
        }
        break;
    }
    case Fault::CoalesceReplies:
        socket->write(reply + reply);
        break;
    case Fault::Garbage:
        // The JSON is cut short but the terminator is there, so a client sees a finished reply
        // that it cannot parse.
        socket->write("\x01<html>502 Bad Gateway</html>{\"success\":tr\r\n\r\n");
        break;
    case Fault::WrongKind: {
        const QString other = command == QLatin1String("getBalance") ? "lsOwnedAssets" : "getBalance";
        socket->write(answer(socket, other, request, user));
        break;
    }
    case Fault::Silent:
        break;
    case Fault::DropMidReply:
        socket->write(reply.left(qMax(1, reply.size() / 2)));
        socket->flush();
        // The half reply is flushed and given 20 ms before the close, so the client gets data
        // first and then the disconnect.
        QTimer::singleShot(20, socket, [socket] { socket->disconnectFromHost(); });
        break;
    case Fault::ServerFailure:
        socket->write(failureReply(QStringLiteral("Internal server error")));
        break;
    case Fault::StructureError:
        // Valid JSON with plausible data, but the envelope lacks "success".
        socket->write(jsonReply(QJsonObject{{"data", QJsonObject{{"balance", "1.00"}}}}));
        break;
    case Fault::UnknownData:
        socket->write(successReply(QJsonObject{{"somethingNew", QJsonArray{1, 2}}}));
        break;
    case Fault::ErrorObject:
        socket->write(successReply(QJsonObject{{"error", "Temporarily unavailable"}}));
        break;
    }
}

void ShopServer::installDefaultHandlers()
{
    setHandler("login", [this](QSslSocket*, const QJsonObject& request, const QString&) {
        const QString user = request.value("user").toString();
        const auto it = m_accounts.constFind(user);
        // An unknown user and a wrong password get the same reply.
        if (it == m_accounts.constEnd() || it->password != request.value("password").toString())
            return successReply(QJsonObject{{"auth", false}, {"error", "Wrong user name or password"}});
        const QString key = newSessionKey();
        // Earlier keys of the user stay valid, so several clients can be logged in to one account.
        m_sessions.insert(key, user);
        return successReply(QJsonObject{{"auth", key}, {"user_role", it->admin ? "admin" : "customer"}});
    });

    // The catalogue lists do not change while the shop runs: serialise each once.
    for (const CatalogueReply& list : kCatalogueReplies) {
        const QString command = QString::fromLatin1(list.command);
        setHandler(command, [this, command](QSslSocket*, const QJsonObject&, const QString&) {
            return cachedCatalogueReply(command);
        });
    }

    setHandler("getBalance", [this](QSslSocket*, const QJsonObject&, const QString& user) {
        return successReply(ShopCatalogue::balanceData(m_accounts[user]));
    });
    setHandler("lsOwnedAssets", [this](QSslSocket*, const QJsonObject&, const QString& user) {
        return successReply(ShopCatalogue::ownedData(m_accounts[user]));
    });
    setHandler("lsImages", [this](QSslSocket*, const QJsonObject& request, const QString&) {
        // Going through a variant accepts the id as a number or as decimal text.
        return successReply(m_catalogue.imagesData(request.value("postid").toVariant().toLongLong()));
    });
    setHandler("buyAsset", [this](QSslSocket*, const QJsonObject& request, const QString& user) {
        ShopCatalogue::Account& a = m_accounts[user];
        const ShopCatalogue::Post* p = m_catalogue.postByMongoId(request.value("asset_id").toString());
        if (!p)
            return failureReply(QStringLiteral("Unknown asset"));
        // Buying an owned post again succeeds without a charge. At a price of 40 a balance of 250
        // becomes 210, and a repeat leaves it at 210. Subscribed accounts are not charged, and a
        // price equal to the balance is accepted.
        if (!a.owned.contains(p->postId)) {
            const double price = p->price.toDouble();
            if (!a.subscribed && price > a.balance)
                return failureReply(QStringLiteral("Balance too low"));
            if (!a.subscribed)
                a.balance -= price;
            a.owned.insert(p->postId);
        }
        QJsonObject data = ShopCatalogue::balanceData(a);
        data.insert("asset_id", p->mongoId);
        return successReply(data);
    });
}
