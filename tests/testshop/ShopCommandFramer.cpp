/*
 * Scans the buffer byte by byte and keeps the position, nesting depth and string state in members,
 * so a call that ends in NeedMore resumes where it stopped once more bytes are appended. One call
 * yields at most one command, so the caller repeats it while the result is Command.
 */
#include "ShopCommandFramer.h"

ShopCommandFramer::Result ShopCommandFramer::next(QByteArray* command)
{
    while (m_scanned < m_buffer.size()) {
        const char c = m_buffer.at(m_scanned++);
        if (m_depth == 0) {
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                // Whitespace before an object is dropped at once, so that a command starts at byte
                // 0 of the buffer.
                m_buffer.remove(0, m_scanned);
                m_scanned = 0;
                continue;
            }
            if (c != '{')
                return Malformed;
            m_depth = 1;
            continue;
        }
        if (m_inString) {
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"')
            m_inString = true;
        else if (c == '{' || c == '[')
            ++m_depth;
        else if (c == '}' || c == ']')
            --m_depth;
        if (m_depth == 0) {
            *command = m_buffer.left(m_scanned);
            m_buffer.remove(0, m_scanned);
            m_scanned = 0;
            return Command;
        }
    }
    return m_buffer.size() > kMaxCommandBytes ? Malformed : NeedMore;
}
