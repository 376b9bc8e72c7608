#ifndef LOGFILE_H
#define LOGFILE_H

#include <QByteArray>
#include <QFile>
#include <QString>

// One of the window's log files. Whatever an entry holds, the file stays
// bounded: a long entry keeps its head and says how long it was, and a file
// that reaches kMaxFileBytes moves aside to its older name (one older file is
// kept, the one before it goes) and starts afresh.
class LogFile
{
public:
    static constexpr int kMaxEntryBytes = 8 * 1024;
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    void setFileName(const QString& path) { m_file.setFileName(path); }
    QString fileName() const { return m_file.fileName(); }
    // The name the file moves to when it rolls over.
    static QString olderFileName(const QString& path) { return path + QStringLiteral(".1"); }

    // Opens the file empty.
    bool open();
    bool isOpen() const { return m_file.isOpen(); }
    void close() { m_file.close(); }

    // Writes prefix, then text (cut to its head when long), and flushes. A text
    // that ends in a line end keeps it after the cut.
    void write(const QByteArray& prefix, const QByteArray& text);

    // text, or its first kMaxEntryBytes (never cutting a UTF-8 sequence) with
    // the note "[... cut: %1 bytes in all]".
    static QByteArray boundedEntry(const QByteArray& text);

private:
    void rollOver();

    QFile m_file;
};

#endif // LOGFILE_H
