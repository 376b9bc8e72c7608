#include "RemoteClientCommunication.h"

#include "AssetClass.h"
#include "DataClass.h"
#include "RegistryHelperClass.h"
#include "RemoteClientJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace
{
const QByteArray kTerminator = QByteArrayLiteral("\r\n\r\n");
const QString kLoader = QStringLiteral("Loader");

// The first parameter as a base-10 integer; 0 when it is not one.
qint64 firstParamAsNumber(const ClientJsonCommandStr& entry)
{
    bool ok = false;
    const qint64 value = entry.params.value(0).toLongLong(&ok, 10);
    return ok ? value : 0;
}
} // namespace

RemoteClientClass::RemoteClientClass(QObject* parent, const QString& host, const quint16& port,
                                     const QString& objectName, DataModel* model)
    : RemoteSocketClass(parent, host, port, objectName)
    , m_model(model)
    , m_responseTimer(this)
{
    m_responseTimer.setObjectName(QStringLiteral("responseTimer"));
    m_responseTimer.setSingleShot(true);
    m_responseTimer.setInterval(m_responseTimeoutMs);
    connect(&m_responseTimer, &QTimer::timeout, this, &RemoteClientClass::responseTimeout);
    m_replyParserRelease.setSingleShot(true);
    m_replyParserRelease.setInterval(2000);
    connect(&m_replyParserRelease, &QTimer::timeout, this, [this] { m_replyParser.release(); });

    DataClass* store = DataClass::getSingleInstance();
    connect(store, &DataClass::needForImageList, this,
            [this](int assetPostId) { addCommand(CmdLsImages, {QString::number(assetPostId)}, 3); });
    connect(store, &DataClass::buyRequest, this, &RemoteClientClass::tryToBuyTheAsset);
}

QString RemoteClientClass::commandName(ClientJsonCommand command)
{
    switch (command) {
    case CmdLsCategoriesList: return QStringLiteral("lsCategoriesList");
    case CmdLsFilesGroups: return QStringLiteral("lsFilesGroups");
    case CmdLsPosts: return QStringLiteral("lsPosts");
    case CmdLsDetails: return QStringLiteral("lsDetails");
    case CmdLsImages: return QStringLiteral("lsImages");
    case CmdLogin: return QStringLiteral("login");
    case CmdLsCategoriesRelation: return QStringLiteral("lsCategoriesRelation");
    case CmdLsTagsList: return QStringLiteral("lsTagsList");
    case CmdLsTagsRelation: return QStringLiteral("lsTagsRelation");
    // No wire name is needed: sendHead carries this step out and removes it before buildRequest is
    // called.
    case CmdSaveCache: return QString();
    case CmdGetBalance: return QStringLiteral("getBalance");
    case CmdBuyAsset: return QStringLiteral("buyAsset");
    case CmdLsOwnedAssets: return QStringLiteral("lsOwnedAssets");
    }
    return QString();
}

void RemoteClientClass::addCommand(ClientJsonCommand theCommand, const QStringList& theParams, qint64 theRetries)
{
    const QStringList params = theParams.isEmpty() ? QStringList{QString()} : theParams;
    // Only the command and its first text decide what is a duplicate; further texts and the tries
    // are not compared. With lsImages "42" still queued, a second request for "42" is ignored and
    // the waiting entry keeps its own count.
    for (const ClientJsonCommandStr& queued : qAsConst(m_queue))
        if (queued.command == theCommand && queued.params.first().compare(params.first(), Qt::CaseInsensitive) == 0)
            return;
    m_queue.append({theCommand, params, theRetries});
    // A login is all that may go out while the session is ended: it goes ahead of
    // the waiting commands unless one is in flight already.
    if (m_queue.size() == 1 || (m_sessionEnded && theCommand == CmdLogin && !m_responseTimer.isActive()))
        processCommands();
}

// Unlike resetAfterError this also forgets the queue and the session key, so nothing is left to
// send again after a reconnection.
void RemoteClientClass::resetClass()
{
    m_responseTimer.stop();
    m_socket.abort();
    m_buffer.clear();
    m_queue.clear();
    m_sessionEnded = false;
    setSessionKey(QString());
}

void RemoteClientClass::tryToBuyTheAsset(AssetClass* pt, bool addToQuee)
{
    if (!pt)
        return;
    // buildRequest reads these texts by position, so their order is fixed. The first also serves
    // as the duplicate key in addCommand and finds the asset again when the reply arrives.
    QStringList params{pt->getMongoId(), pt->getPostTitle(), pt->getFileFullName(), QString::number(pt->getPostId())};
    if (addToQuee)
        params << QStringLiteral("true");
    addCommand(CmdBuyAsset, params, 3);
}

void RemoteClientClass::encryptedConnection()
{
    m_reconnectTimer.stop();
    // Bytes of a reply cut off with the previous connection must not become the start of the next
    // reply. The head still in the queue is then sent again from its beginning.
    m_buffer.clear();
    emit changedState();
    emit debugText(logText("%1: Encrypted connection established\n"));
    processCommands();
}

QByteArray RemoteClientClass::buildRequest(const ClientJsonCommandStr& entry) const
{
    // The JSON types differ by command: postid of lsImages goes out as a number, post_id of
    // buyAsset as text.
    QJsonObject request{{QStringLiteral("cmd"), commandName(entry.command)}};
    switch (entry.command) {
    case CmdLsImages:
        request.insert(QStringLiteral("postid"), firstParamAsNumber(entry));
        break;
    case CmdLogin:
        request.insert(QStringLiteral("user"), entry.params.value(0));
        request.insert(QStringLiteral("password"), entry.params.value(1));
        break;
    case CmdBuyAsset:
        request.insert(QStringLiteral("asset_id"), entry.params.value(0));
        request.insert(QStringLiteral("asset_name"), entry.params.value(1));
        request.insert(QStringLiteral("file_name"), entry.params.value(2));
        request.insert(QStringLiteral("post_id"), entry.params.value(3));
        break;
    default:
        break;
    }
    // A login goes out without the old key even when one is still held; before the first login no
    // command has one to add.
    if (!m_sessionKey.isEmpty() && entry.command != CmdLogin)
        request.insert(QStringLiteral("auth"), m_sessionKey);
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

void RemoteClientClass::processCommands()
{
    ClientJsonCommandStr exhausted{};
    const bool gaveUp = sendHead(&exhausted);
    // Reported after the send: a receiver may queue a command at once (the login
    // dialog its next try), and that must not overtake the head that just went out.
    if (gaveUp)
        reportExhausted(exhausted);
}

bool RemoteClientClass::sendHead(ClientJsonCommandStr* exhausted)
{
    // Requiring encryption keeps queued texts, a login's password among them, from leaving before
    // TLS stands. The return comes before the count is touched, so waiting for a connection costs
    // no try.
    if (!m_socket.isEncrypted() || !m_socket.isWritable()) {
        emit debugText(QStringLiteral("ERROR:: Socket not ready for encr. data write!\n"));
        // An attempt under way sends the head the moment TLS stands; aborting it
        // would cost a whole reconnect interval.
        if (m_socket.state() == QAbstractSocket::UnconnectedState || m_socket.isEncrypted())
            resetAfterError();
        return false;
    }
    if (m_sessionEnded) {
        // Nothing goes out with a key the server has refused; a login goes first.
        int login = 0;
        // Finds the first login wherever it waits. Without one the queue stays as it is and no try
        // is spent; with one, the order of the other commands is kept.
        while (login < m_queue.size() && m_queue[login].command != CmdLogin)
            ++login;
        if (login == m_queue.size())
            return false;
        m_queue.move(login, 0);
    }
    bool gaveUp = false;
    // The old value is tested and then lowered: a head queued with 3 goes out at 3, 2 and 1, and a
    // fourth pass finds 0 and takes it off the queue.
    if (!m_queue.isEmpty() && m_queue.first().retries-- <= 0) {
        *exhausted = m_queue.takeFirst();
        gaveUp = true;
        if (m_sessionEnded)
            return true; // the commands behind it wait for a login
    }
    // Local steps run in turn until a command goes out or the queue is empty.
    while (!m_queue.isEmpty() && m_queue.first().command == CmdSaveCache) {
        // The step stays at the head until its work is done. A command added from inside these
        // calls therefore finds more than one entry and waits, instead of starting a second send
        // within this one.
        DataClass* store = DataClass::getSingleInstance();
        store->saveWrappedModel(QString());
        store->setLoadStatus(true);
        HelperClass::chacheSaved(true);
        m_queue.removeFirst();
    }
    if (m_queue.isEmpty())
        return gaveUp;

    // The entry stays queued after a successful write, since only its reply may remove it. After a
    // failed write it stays too, with the try spent, and goes out again on the next encrypted
    // connection.
    if (writeTo(buildRequest(m_queue.first()))) {
        m_responseTimer.start(m_responseTimeoutMs);
    } else {
        emit debugText(QStringLiteral("ERROR:: Could not write to socket!\n"));
        resetAfterError();
    }
    return gaveUp;
}

void RemoteClientClass::reportExhausted(const ClientJsonCommandStr& entry)
{
    const QString name = commandName(entry.command);
    emit debugText(logText("%1:ERROR:: No answer to %2 after its last try. Command dropped\n", name));
    if (entry.command == CmdLogin) {
        // Whoever waits for the login learns that it failed.
        emit loginResult(false, QString());
        return;
    }
    emit DataClass::getSingleInstance()->statusMessage(QStringLiteral("No answer from the server to %1").arg(name));
}

void RemoteClientClass::endSession()
{
    // A check has done its work. The refused command (the one before the check, when
    // a failure led to it) was not at fault: it keeps its try for the next session.
    bool headWasSent = true;
    if (!m_queue.isEmpty() && m_queue.first().sessionCheck) {
        m_queue.removeFirst();
        headWasSent = m_checkAfterFailure;
    }
    if (headWasSent && !m_queue.isEmpty())
        ++m_queue.first().retries;
    m_sessionEnded = true;
    setSessionKey(QString());
    emit debugText(logText("%1:WARNING: The server refused the session key. Logged out; the queue waits for a "
                           "new login\n"));
    emit sessionEnded();
    emit loginResult(false, QString());
}

bool RemoteClientClass::sessionCheckQueued() const
{
    for (const ClientJsonCommandStr& entry : m_queue)
        if (entry.sessionCheck)
            return true;
    return false;
}

void RemoteClientClass::checkSession()
{
    if (m_sessionKey.isEmpty() || m_sessionEnded || sessionCheckQueued())
        return;
    // Behind a command that is out and waits for its answer, otherwise first.
    const bool inFlight = !m_queue.isEmpty() && m_responseTimer.isActive();
    queueSessionCheck(inFlight ? 1 : 0);
    m_checkAfterFailure = false;
    if (m_queue.size() == 1)
        processCommands();
}

void RemoteClientClass::queueSessionCheck(int position)
{
    for (int i = 0; i < m_queue.size(); ++i)
        if (m_queue[i].sessionCheck) {
            m_queue.move(i, position);
            return;
        }
    emit debugText(logText("%1:INFO: Checking whether the server still knows the session\n"));
    ClientJsonCommandStr check{CmdGetBalance, {QString()}, 3};
    check.sessionCheck = true;
    m_queue.insert(position, check);
}

bool RemoteClientClass::handleRefusal(int kind, const ClientJsonCommandStr& head, const QString& errorText)
{
    if ((kind != -4 && kind != -6) || head.command == CmdLogin || m_sessionKey.isEmpty() || m_sessionEnded)
        return false;
    emit debugText(m_objectName + QStringLiteral(":JsonDebug:") + errorText + QStringLiteral("\n"));
    if (head.sessionCheck) {
        // The cheap command was refused as well: the server no longer knows the key.
        endSession();
        return true;
    }
    // A failure to a command that carried the key: one cheap command tells a refused
    // key from a refusal of this command, which waits behind the check.
    queueSessionCheck(0);
    m_checkAfterFailure = true;
    processCommands();
    return true;
}

void RemoteClientClass::resetAfterError()
{
    // A timer left running could fire during the next connection and abort it. The queue and the
    // session key are kept.
    m_responseTimer.stop();
    m_socket.abort();
    m_buffer.clear();
}

void RemoteClientClass::responseTimeout()
{
    emit debugText(logText("%1:ERROR:: Wait for response got timeouted (15 s)!\n"));
    // Dropping the connection also discards a late answer, which could otherwise be taken for the
    // reply to the repeated command.
    resetAfterError();
}

void RemoteClientClass::status(const char* text)
{
    emit statusMsg(QString::fromLatin1(text), kLoader);
}

void RemoteClientClass::readyRead()
{
    while (m_socket.isReadable() && m_socket.bytesAvailable() > 0)
        m_buffer.append(m_socket.readAll());
    // A reply may arrive in pieces, even with the terminator split: "}\r\n" waits in the buffer
    // until the second "\r\n" joins it. Only the end is tested, which relies on a single command
    // being outstanding.
    if (!m_buffer.endsWith(kTerminator)) {
        emit debugText(logText("%1:INFO:: waiting for next part\n"));
        return;
    }
    m_buffer.chop(kTerminator.size());
    handleReply();
}

QByteArray RemoteClientClass::replyForLog(const QByteArray& reply, bool carriesSessionKey)
{
    if (!carriesSessionKey)
        return reply;
    // A login's answer: small, and read again here with its key blanked.
    static const QString kData = QStringLiteral("data");
    static const QString kAuth = QStringLiteral("auth");
    QJsonObject envelope = QJsonDocument::fromJson(reply).object();
    QJsonObject data = envelope.value(kData).toObject();
    data.insert(kAuth, QString());
    envelope.insert(kData, data);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

void RemoteClientClass::handleReply()
{
    status("Socket data downloaded.");
    m_responseTimer.stop();
    RemoteClientJson parser(m_buffer, m_model, &m_replyParser);
    m_replyParserRelease.start();
    emit debugText(logText("%1:STACK:%2:INFO:: All parts readed\n", QString::number(m_queue.size())));
    if (parser.isOk()) {
        QByteArray logged = replyForLog(m_buffer, parser.carriesSessionKey());
        // Then the log copy is the only holder of the bytes: the newline goes
        // on without copying a reply of many megabytes.
        m_buffer.clear();
        logged.append('\n');
        emit appendText(logged);
    }
    m_buffer.clear();

    if (!parser.isOk()) {
        emit debugText(m_objectName + QStringLiteral(":ERROR:: String to Json error! \n\n"));
        resetAfterError();
        return;
    }
    if (m_queue.isEmpty())
        return;

    status("Socket data parsed.");
    const ClientJsonCommandStr head = m_queue.first();
    const int kind = parser.Start();
    if (handleRefusal(kind, head, parser.getErrorString()))
        return;
    DataClass* store = DataClass::getSingleInstance();
    switch (kind) {
    case CmdLsCategoriesList:
        status("Categories tree loaded.");
        store->categoriesListLoaded();
        break;
    case CmdLsFilesGroups:
        status("Assets file list loaded.");
        emit fileNamesLoaded(getSessionKey());
        break;
    case CmdLsPosts:
        status("Assets list loaded.");
        break;
    case CmdLsDetails:
        status("JsonGotDetailsList list loaded.");
        store->assetsListLoaded();
        break;
    case CmdLsImages:
        status("Asset images list loaded.");
        store->imagesListLoaded(quint64(firstParamAsNumber(head)));
        break;
    case CmdLogin: {
        store->socketAuthorisationFinished();
        const QString key = store->getAuthorisationKey();
        if (key.isEmpty() && head.command != CmdLogin) {
            // The shop's answer to a key it does not know (it was restarted, or the
            // session expired): the session ends once, and the queue waits.
            endSession();
            return;
        }
        if (key.isEmpty()) {
            setSessionKey(QString());
            emit loginResult(false, QString());
        } else {
            m_sessionEnded = false;
            setSessionKey(key);
            emit loginResult(true, key);
        }
        break;
    }
    case CmdLsCategoriesRelation:
        status("Categories tree relations loaded.");
        break;
    case CmdLsTagsList:
        status("Tags list loaded.");
        store->tagsListLoaded();
        break;
    case CmdLsTagsRelation:
        status("Tags relations loaded.");
        break;
    case CmdGetBalance:
        status("Balance updated.");
        break;
    case CmdBuyAsset:
        status("Buy result.");
        store->tryAddingAssetToQuee(store->getAssetByMongoId(head.params.first()));
        break;
    case CmdLsOwnedAssets:
        status("Owned assets list loaded.");
        break;
    case -5:
        emit debugText(logText("%1:ERROR:: Got unknown type of JSON objects in data struct from server! Resending "
                               "command\n"));
        processCommands();
        return;
    case -3:
        emit debugText(logText("%1:ERROR:: Got JSON structure error (like missing field)! Resending command for "
                               "data reaquiring\n"));
        processCommands();
        return;
    default:
        break;
    }

    if (kind != head.command) {
        emit debugText(m_objectName + QStringLiteral(":JsonDebug:") + parser.getErrorString() + QStringLiteral("\n"));
        resetAfterError();
        return;
    }
    if (head.sessionCheck && !m_queue.isEmpty() && m_queue.first().sessionCheck) {
        // The key stands. A failure before the check was the command's own, and it is
        // answered as such a failure is: by a reset and a resend.
        m_queue.removeFirst();
        if (m_checkAfterFailure) {
            resetAfterError();
            return;
        }
        processCommands();
        return;
    }
    // The receivers above run at once and may have emptied the queue (a log-out
    // resets the client): only the entry that was answered is removed.
    if (!m_queue.isEmpty() && m_queue.first().command == head.command) {
        m_queue.removeFirst();
        processCommands();
    }
}
