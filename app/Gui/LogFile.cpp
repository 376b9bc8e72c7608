#include "LogFile.h"

bool LogFile::open()
{
    return m_file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
}

QByteArray LogFile::boundedEntry(const QByteArray& text)
{
    if (text.size() <= kMaxEntryBytes)
        return text;
    int end = kMaxEntryBytes;
    // Back to the first byte of the sequence that the cut would split.
    while (end > 0 && (uchar(text.at(end)) & 0xC0) == 0x80)
        --end;
    QByteArray entry = text.left(end);
    entry += QStringLiteral("[... cut: %1 bytes in all]").arg(text.size()).toUtf8();
    if (text.endsWith('\n'))
        entry += '\n';
    return entry;
}

void LogFile::write(const QByteArray& prefix, const QByteArray& text)
{
    if (!m_file.isOpen())
        return;
    const QByteArray entry = boundedEntry(text);
    if (m_file.size() > 0 && m_file.size() + prefix.size() + entry.size() > kMaxFileBytes)
        rollOver();
    if (!m_file.isOpen())
        return;
    m_file.write(prefix);
    m_file.write(entry);
    m_file.flush();
}

void LogFile::rollOver()
{
    const QString path = m_file.fileName();
    const QString older = olderFileName(path);
    m_file.close();
    QFile::remove(older);
    if (!QFile::rename(path, older))
        QFile::remove(path); // kept bounded even where the name cannot move
    open();
}
