#ifndef REMOTESOCKETCLASS_H
#define REMOTESOCKETCLASS_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTimer>

// One TLS connection to the shop's server, kept up: it connects when started and
// again every 5000 ms while it is down, writes requests, reports its state and its
// log texts by signals, and holds the session key of the logged-in user (which
// survives reconnections). It sends nothing of its own; the command client derives
// from it and overrides the two virtual slots.
class RemoteSocketClass : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReconnectIntervalMs = 5000;

    RemoteSocketClass(QObject* parent, const QString& host, const quint16& port, const QString& objectName);
    ~RemoteSocketClass() override;

    void start();
    bool writeTo(const QByteArray& data);

    void setSessionKey(const QString& key);
    QString getSessionKey() const;
    bool isUserLoggedIn();

    bool IsConnected(QAbstractSocket::SocketState state);
    bool IsEncrypted();

    bool SetServerAddress(const QString& address);
    bool SetServerPort(const quint16& port);

    // Test seam, never called by the product: shortens the reconnect interval so
    // that tests see reconnections without waiting 5 s each.
    void setReconnectIntervalForTesting(int ms) { m_reconnectIntervalMs = ms; }

    // The request as the log may show it: the value of "auth" emptied.
    static QByteArray requestForLog(const QByteArray& request);

signals:
    void appendText(QByteArray text);
    void debugText(QString text);
    void changedState();
    void encryptedLoggedIn();

protected slots:
    virtual void encryptedConnection();
    virtual void readyRead();
    void connected();
    void disconnected();
    void bytesWritten(qlonglong bytes);
    void socketError(QAbstractSocket::SocketError socketError);
    void sslError(QList<QSslError> sslErrors);
    void tryConnect();

protected:
    // Log texts carry the object name for %1 and the values for %2 and %3, put in
    // at once so that a value holding "%" cannot take another's place.
    QString logText(const char* text) const;
    QString logText(const char* text, const QString& second) const;
    QString logText(const char* text, const QString& second, const QString& third) const;

    QString m_objectName;
    QSslSocket m_socket;
    QTimer m_reconnectTimer;
    QHostAddress m_serverAddress;
    quint16 m_serverPort = 0;
    QString m_sessionKey;
    int m_reconnectIntervalMs = kReconnectIntervalMs;
    QString m_tlsProblem; // why the client key could not be used; logged at start
};

#endif // REMOTESOCKETCLASS_H
