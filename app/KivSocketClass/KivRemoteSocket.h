#ifndef KIVREMOTESOCKET_H
#define KIVREMOTESOCKET_H

#include "SocketLogText.h"
#include "kivFileTransfer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QVariant>

class AssetClass;
class QAbstractItemModel;

// One download connection: a TLS socket of its own that fetches the file of one
// queued asset at a time, always asking for the bytes from the file's size on
// disk to its catalogue size, so that any interruption resumes where the file
// ends. This base keeps the identity, session key, state, timers, row, file and
// transfer counters, connects, retries and watches for stalls; the concrete kind
// (KivRemoteBinarySocket) carries the transfer itself.
//
// The connection knows bytes and its row; which row runs where is the download
// controller's business. It follows its asset, not a row number: the row is a
// persistent index, checked against the asset it was started with, and the
// transfer ends (with an invalid index) when that asset leaves the table.
class KivRemoteSocket : public QSslSocket
{
    Q_OBJECT
public:
    enum KivRemoteSocketState : qint32
    {
        KivUnconnectedState = 0,
        KivConnectingState = 1, // host lookup, connecting, closing
        KivConnectedState = 2,  // TCP up, TLS not yet
        KivEncryptedState = 3,  // TLS up, no session key
        KivLoggedState = 4,     // TLS up with a session key: the request goes out on entering it
    };
    Q_ENUM(KivRemoteSocketState)

    // The connection's timers. The product always runs with the defaults; tests
    // shorten them through setTimingsForTesting instead of waiting seconds.
    struct Timings
    {
        int connectRetryMs = 7500;   // repeating while no TLS connection stands
        int firstByteMs = 5000;      // from the request to the first bytes
        int betweenReadsMs = 7500;   // from one read to the next
        // Attempts that bring no byte wait longer each time (doubling from
        // connectRetryMs), up to this.
        int longestWaitMs = 240000;
    };

    // Reply bytes the socket holds at most before the next read takes them.
    static constexpr qint64 kReadBufferBytes = 1 << 20;
    // Reply bytes written to the file at once.
    static constexpr int kWriteBatchBytes = 256 * 1024;

    KivRemoteSocket(QObject* parent, quint16 callerNumber, const QString& socketName);
    ~KivRemoteSocket() override;

    // Refuses a port below 1025 and a null or empty host; the host must be a
    // numeric address (no name lookup is made).
    bool SetTargetServer(const QString& host, quint16 port);

    void KivSetSocketToken(const QString& token);
    QString KivGetSocketToken() const { return m_sessionKey; }
    bool KivIsLoggedIn() const { return !m_sessionKey.isEmpty(); }
    KivRemoteSocketState KivGetSocketState() const { return m_state; }
    void KivSetSocketState(KivRemoteSocketState newState) { m_state = newState; }
    QString KivGetSocketName() const { return m_socketName; }
    quint16 getCallerNumber() const { return m_callerNumber; }
    // The row of the current (or last) transfer; invalid once its asset is gone.
    QModelIndex getCurrentRow() const { return m_currentRow; }
    const kivFileTransfer& getTransfer() const { return m_transfer; }
    // True from a start that opened the file until the transfer's end.
    bool isTransferring() const { return m_active; }
    // Transferring, but holding back after attempts that brought no byte.
    bool isWaitingToRetry() const { return m_active && m_retry.holdMs > 0; }
    // The wait before the next attempt; 0 when it follows at once.
    int retryWaitMs() const { return m_retry.holdMs; }
    // The server took the request and sent nothing back, on the last attempt and
    // those before it since the last byte: it refuses this transfer.
    bool isRefused() const { return m_active && m_retry.quietAttempts > 0; }
    // Why the last row could not start or its file took no more bytes, in the
    // system's words ("No space left on device"); empty otherwise.
    QString fileProblem() const { return m_fileProblem; }
    // Ends a wait at once with a fresh count (a new login, the user's resume).
    void retryNow();
    // Stops the transfer without a word to the controller, which takes the row back
    // itself: socket aborted, file closed, timers stopped. The bytes stay on disk.
    void abandonTransfer();

    // Test seam, never called by the product.
    void setTimingsForTesting(const Timings& timings) { m_timings = timings; }

    // Start or restart the transfer of a row (an index of the table model).
    virtual void KivStart(QModelIndex index) = 0;
    // The one-second progress tick: reports the counters to the row, returns the percent.
    virtual int KivUpdateSpeedData() = 0;

    // receivedBytes * 100 / totalBytes in [0, 100]; 100 when totalBytes is below 1.
    static qint32 percentOf(qint64 receivedBytes, qint64 totalBytes);
    // The bytes of one tick as a speed: clamped to the 32-bit range, never wrapped.
    static qint32 speedOf(qint64 tickBytes);

public slots:
    void KivConnect();
    void KivStateChanged();
    void KivReset();
    void KivRemoteSocketError(QAbstractSocket::SocketError socketError);
    void KivSslError(QList<QSslError> sslErrors);
    virtual bool SendRequest() = 0;
    virtual void ReadBinary() = 0;

signals:
    void KivSignalConnect();
    void KivEmitComplete(ushort callerNumber, QModelIndex index, bool errors);
    bool KivEmitSetData(QModelIndex index, QVariant value, int role);
    void KivDebugText(QString text);

protected:
    void timerEvent(QTimerEvent* event) override;

    // A line for the debug log with the socket name for %1 (socketLogText).
    template <typename... Values>
    void emitLog(const char* text, const Values&... values)
    {
        emit KivDebugText(socketLogText(m_socketName, text, values...));
    }

    // Takes the row for a new start: remembers the asset it holds.
    void takeRow(const QModelIndex& index);
    // The row still shows the asset the transfer was started for.
    bool rowHoldsItsAsset() const;
    AssetClass* rowAsset() const { return m_rowAsset; }
    // Opens the row's file for appending; false (with a log line) when it cannot be.
    bool openRowFile();
    // Writes the reply bytes taken but not yet written; false when the disk refused some.
    bool writePendingBytes();
    // Pending bytes written, the file flushed and closed: its size on disk is the
    // resume point of the next request.
    void closeRowFile();
    // (Re)starts the connect timer and asks for a connection (at once, or at the
    // timer's first tick when the previous attempt brought nothing).
    void beginConnecting();

    // Watches for the server's next bytes: KivReset when none come within ms.
    void startResponseTimer(int ms);
    void stopResponseTimer();
    void stopConnectTimer();

    // Aborts the socket: the state is unconnected at once.
    void dropConnection();

    // Ends the transfer: socket aborted, file closed, timers stopped, then
    // KivEmitComplete with the row (or an invalid index when its asset is gone).
    // Always the last thing a caller does.
    void finishTransfer(bool errors);
    void finishBecauseAssetGone();

    // What the current connection attempt brought, and the wait before the next.
    struct RetryState
    {
        bool connected = false; // TCP stood on this attempt
        qint64 bytes = 0;       // reply bytes on this attempt
        int quietAttempts = 0;  // attempts in a row that brought no byte
        int holdMs = 0;         // the wait before the next attempt; 0: at once
    };
    // A reply byte arrived: the waits start again from the shortest.
    void countReplyBytes(qint64 bytes);
    RetryState m_retry;

    QString m_socketName;
    QString m_sessionKey;
    KivRemoteSocketState m_state = KivUnconnectedState;
    int m_connectTimer = -1;
    int m_responseTimer = -1;
    QElapsedTimer m_watchClock; // since the request or the last read
    qint64 m_watchMs = 0;
    QHostAddress m_serverAddress;
    quint16 m_serverPort = 0;
    quint16 m_callerNumber = 0;
    QPersistentModelIndex m_currentRow;
    QFile m_file;
    // Reply bytes on their way to the file. The socket hands them over 4 KiB at a
    // time; they go to the disk in batches (kWriteBatchBytes), and always before
    // the file's size is read again or the transfer ends.
    QByteArray m_pendingBytes;
    kivFileTransfer m_transfer;
    Timings m_timings;

private:
    // Timers stopped, socket aborted, file closed, retry count and note cleared.
    void stopTransfer();
    void resetAfterPeerClosed(quint64 generation);
    // An attempt that brought no byte: the next one waits, longer each time.
    void holdBackAfterQuietAttempt();
    void showRowNote(const QString& note);
    void watchModel(const QAbstractItemModel* model);
    void checkRowAfterModelChange();

    AssetClass* m_rowAsset = nullptr;
    QString m_rowMongoId;
    QPointer<const QAbstractItemModel> m_watchedModel;
    bool m_active = false;
    bool m_restarting = false; // inside KivReset: the row goes on with its retry count
    bool m_noteShown = false;
    quint64 m_generation = 0; // counts starts, so a deferred reset knows when it is stale
    QString m_tlsProblem;     // why the client key cannot be used; logged at the first start
    QString m_fileProblem;    // see fileProblem()
};

#endif // KIVREMOTESOCKET_H
