#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

// Which host plug-in holds the local connection; the hand-off flows build their
// message for it.
enum KivLocalClientType {
    MaxClient = 1,
    SketchUpClient = 2
};

// The process-wide local server to which one host plug-in connects at a time.
// Messages in both directions are compact UTF-8 JSON objects, each followed by
// the terminator "\r\n\r\n".
class KivLocalServerListener : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *serverPath = "/tmp/kivLocalServer_082019";
    static constexpr const char *terminator = "\r\n\r\n";
    // A client that sends more than this without a terminator is not one of
    // ours; it is dropped before it can grow the buffer without end.
    static constexpr int maxInboundBytes = 1 << 20;

    static KivLocalServerListener *getInstance();
    static KivLocalClientType getClientType(bool store, KivLocalClientType type = SketchUpClient);

    // The one builder of local messages: every text is escaped by the JSON writer,
    // and the members come out in the order "cmd", "data", "script". An undefined
    // script leaves the member out. The terminator is added by send().
    static QByteArray localMessage(const QString &cmd, const QJsonValue &data,
                                   const QJsonValue &script = QJsonValue(QJsonValue::Undefined));

    void startServer();
    bool isConnected() const;
    void send(const QString &message);
    void send(const QByteArray &message);
    void addToImport(const QString &script, const QString &path);

signals:
    void debugText(QString text);
    void changedState();

private slots:
    void newPendingConnection();
    void stateChanged(QLocalSocket::LocalSocketState socketState);
    void readyToRead();
    void displayError(QLocalSocket::LocalSocketError socketError);

private:
    KivLocalServerListener();
    ~KivLocalServerListener() override;
    Q_DISABLE_COPY(KivLocalServerListener)

    void handleMessage(const QByteArray &message);
    void dropClient();

    QLocalServer server;
    QLocalSocket *client = nullptr;
    QByteArray inboundBuffer;
    int connectionCount = 0;
};
