#ifndef KIVFILETRANSFER_H
#define KIVFILETRANSFER_H

#include <QMetaType>
#include <QtGlobal>

// The counters of one running download, as a download connection reports them to
// the queue model (through TransferRole). A plain value: it is copied into a
// QVariant on every report, so it stays small and has no behaviour of its own.
struct kivFileTransfer
{
    qint64 receivedBytes = 0; // bytes of the file on disk, grown by every read
    qint64 totalBytes = 0;    // size the file must reach
    qint64 tickBytes = 0;     // bytes since the last one-second tick
    qint32 speed = 0;         // bytes received during the last tick
    qint32 percent = 0;       // receivedBytes * 100 / totalBytes (100 when totalBytes < 1)
    qint64 readBytes = 0;     // bytes written during the current read call
};

Q_DECLARE_METATYPE(kivFileTransfer)

// Registers the record under its own name, so that it can also cross queued
// connections and be named in signal signatures; safe to call any number of times.
inline int registerKivFileTransferMetaType()
{
    static const int id = qRegisterMetaType<kivFileTransfer>("kivFileTransfer");
    return id;
}

#endif // KIVFILETRANSFER_H
