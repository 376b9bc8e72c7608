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
    for (const ClientJsonCommandStr& queued : qAsConst(m_queue))
        if (queued.command == theCommand && queued.params.first().compare(params.first(), Qt::CaseInsensitive) == 0)
            return;
    m_queue.append({theCommand, params, theRetries});
    if (m_queue.size() == 1)
        processCommands();
}

void RemoteClientClass::resetClass()
{
    m_responseTimer.stop();
    m_socket.abort();
    m_buffer.clear();
    m_queue.clear();
    setSessionKey(QString());
}

void RemoteClientClass::tryToBuyTheAsset(AssetClass* pt, bool addToQuee)
{
    if (!pt)
        return;
    QStringList params{pt->getMongoId(), pt->getPostTitle(), pt->getFileFullName(), QString::number(pt->getPostId())};
    if (addToQuee)
        params << QStringLiteral("true");
    addCommand(CmdBuyAsset, params, 3);
}

void RemoteClientClass::encryptedConnection()
{
    m_reconnectTimer.stop();
    m_buffer.clear();
    emit changedState();
    emit debugText(logText("%1: Encrypted connection established\n"));
    processCommands();
}

QByteArray RemoteClientClass::buildRequest(const ClientJsonCommandStr& entry) const
{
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
    if (!m_sessionKey.isEmpty() && entry.command != CmdLogin)
        request.insert(QStringLiteral("auth"), m_sessionKey);
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

void RemoteClientClass::processCommands()
{
    if (!m_socket.isEncrypted() || !m_socket.isWritable()) {
        emit debugText(QStringLiteral("ERROR:: Socket not ready for encr. data write!\n"));
        resetAfterError();
        return;
    }
    if (!m_queue.isEmpty() && m_queue.first().retries-- <= 0)
        m_queue.removeFirst();
    if (m_queue.isEmpty())
        return;

    if (m_queue.first().command == CmdSaveCache) {
        DataClass* store = DataClass::getSingleInstance();
        store->saveWrappedModel(QString());
        store->setLoadStatus(true);
        HelperClass::chacheSaved(true);
        m_queue.removeFirst();
        processCommands();
        return;
    }

    if (writeTo(buildRequest(m_queue.first()))) {
        m_responseTimer.start(m_responseTimeoutMs);
    } else {
        emit debugText(QStringLiteral("ERROR:: Could not write to socket!\n"));
        resetAfterError();
    }
}

void RemoteClientClass::resetAfterError()
{
    m_responseTimer.stop();
    m_socket.abort();
    m_buffer.clear();
}

void RemoteClientClass::responseTimeout()
{
    emit debugText(logText("%1:ERROR:: Wait for response got timeouted (15 s)!\n"));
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
    if (!m_buffer.endsWith(kTerminator)) {
        emit debugText(logText("%1:INFO:: waiting for next part\n"));
        return;
    }
    m_buffer.chop(kTerminator.size());
    handleReply();
}

QByteArray RemoteClientClass::replyForLog(const QByteArray& reply, const QJsonDocument& parsed)
{
    static const QString kData = QStringLiteral("data");
    static const QString kAuth = QStringLiteral("auth");
    QJsonObject envelope = parsed.object();
    QJsonObject data = envelope.value(kData).toObject();
    if (!data.contains(kAuth))
        return reply;
    data.insert(kAuth, QString());
    envelope.insert(kData, data);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

void RemoteClientClass::handleReply()
{
    status("Socket data downloaded.");
    m_responseTimer.stop();
    RemoteClientJson parser(m_buffer, m_model);
    emit debugText(logText("%1:STACK:%2:INFO:: All parts readed\n", QString::number(m_queue.size())));
    if (parser.isOk()) {
        QByteArray logged = replyForLog(m_buffer, parser.document());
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
        if (key.isEmpty()) {
            setSessionKey(QString());
            emit loginResult(false, QString());
        } else {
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
    // The receivers above run at once and may have emptied the queue (a log-out
    // resets the client): only the entry that was answered is removed.
    if (!m_queue.isEmpty() && m_queue.first().command == head.command) {
        m_queue.removeFirst();
        processCommands();
    }
}
