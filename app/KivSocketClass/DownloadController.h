#ifndef DOWNLOADCONTROLLER_H
#define DOWNLOADCONTROLLER_H

#include "KivRemoteSocket.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class DataFilterPeriphery;

// Turns the download queue into transfers: owns a fixed number of download
// connections (created when the first session key arrives), gives each idle one
// the next queued row that is neither paused nor already transferring, takes
// each finished transfer back (flags, MD5 check, unpacking) and reports the mean
// progress of the running transfers once a second. It knows rows; the
// connections know bytes.
class DownloadController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickIntervalMs = 1000;

    // The connections are created with this parent (the main window) as theirs.
    // The queue filter is the window's; once it is released the controller finds
    // no more rows (it never calls a filter that is gone).
    DownloadController(QObject* parent, quint16 connectionCount, const QString& host, quint16 port,
                       DataFilterPeriphery* queueFilter);

    const QList<KivRemoteSocket*>& getConnections() const { return m_connections; }
    QString getSocketToken() const { return m_sessionKey; }
    bool isTicking() const { return m_tickTimer != -1; }

    // Test seam, never called by the product: shorter connection timers (for the
    // connections still to be created) and tick.
    void setTimingsForTesting(const KivRemoteSocket::Timings& timings, int tickMs)
    {
        m_connectionTimings = timings;
        m_tickIntervalMs = tickMs;
    }

public slots:
    void setSocketToken(QString newToken);
    // The server refused the session key: every transfer stops where it stands, its
    // row stays queued, and nothing is asked for until the next key arrives.
    void endSession();
    void downloaderDataChanged(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles);
    void downloaderSocketUpdate(ushort callerNumber, QModelIndex index, bool errors);
    void ControllerSocketText(QString text);

signals:
    void progress(short dl);
    // Every running transfer is refused by the server: the session key may be gone
    // (RemoteClientClass::checkSession tells). Sent once until a transfer gets bytes
    // again or a new key arrives.
    void downloadsRefused();
    void ControllerDebugText(QString text);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // The queued rows that may start now, in queue order, as indexes of the table
    // model: neither paused nor in progress, and with a file record (a row whose
    // file list has not come yet waits for it).
    QList<QModelIndex> waitingRows() const;
    int getNextIdleSocketNumber() const;
    void startRow(int number, const QModelIndex& row);
    void createConnections();
    // Each idle connection takes the next waiting row, in one pass over the queue
    // with one re-filter; rows that cannot start are passed over, not recursed into.
    void fillIdleConnections();
    // A finished transfer's row: its flags, the MD5 check and unpacking.
    // fileProblem: the connection's reason why the row's file could not be written.
    void takeBack(const QModelIndex& index, bool errors, const QString& fileProblem);
    // A connection that waits to retry a row the user paused or unqueued lets it go.
    void releaseRowsThatLeftTheQueue();
    void log(const QString& text);
    // At each tick: downloadsRefused when every running transfer is refused.
    void watchForRefusals(const QList<int>& busy);

    int m_tickTimer = -1;
    QString m_sessionKey;
    QString m_serverHost;
    quint16 m_serverPort = 0;
    quint16 m_connectionCount = 0;
    QList<KivRemoteSocket*> m_connections;
    QList<bool> m_idle;
    QPointer<DataFilterPeriphery> m_queueFilter;
    KivRemoteSocket::Timings m_connectionTimings;
    bool m_filling = false; // inside a pass: completions and row changes wait for its end
    int m_tickIntervalMs = kTickIntervalMs;
    bool m_refusalReported = false;
};

#endif // DOWNLOADCONTROLLER_H
