#ifndef KIVREMOTEBINARYSOCKET_H
#define KIVREMOTEBINARYSOCKET_H

#include "KivRemoteSocket.h"

#include <QJsonObject>

// The transfer of one row over a download connection: opens the asset file for
// appending, sends the "dlFile" request for the bytes from the file's size to
// its catalogue size, appends the raw reply to the file and reports progress.
class KivRemoteBinarySocket : public KivRemoteSocket
{
    Q_OBJECT
public:
    KivRemoteBinarySocket(QObject* parent, quint16 callerNumber, const QString& socketName);

    void KivStart(QModelIndex index) override;
    int KivUpdateSpeedData() override;

    // The download request for the row, with the session key; its members in
    // Qt's key order.
    static QJsonObject downloadRequest(const QModelIndex& row, qint64 start, qint64 end, const QString& sessionKey);

public slots:
    bool SendRequest() override;
    void ReadBinary() override;

private:
    // What one read took from the socket.
    struct ReadResult
    {
        qint64 dropped = 0;       // bytes beyond the file's end
        bool complete = false;    // the file has all its bytes
        bool writeFailed = false; // the disk refused some
    };
    // Moves what the socket holds to the file, in batches, clamped to the file's
    // end, and counts it.
    ReadResult takeAvailableBytes();

    bool m_extraBytesReported = false;
};

#endif // KIVREMOTEBINARYSOCKET_H
