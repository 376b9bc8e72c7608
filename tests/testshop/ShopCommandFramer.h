// Cuts the shop's inbound byte stream into commands. Clients send compact JSON
// objects back to back with nothing between them, so the only boundary is the
// closing brace of the top-level object (braces inside strings do not count).
#pragma once

#include <QByteArray>

class ShopCommandFramer
{
public:
    enum Result { NeedMore, Command, Malformed };

    // Commands are small; anything longer is a client gone wrong.
    static constexpr int kMaxCommandBytes = 1 << 20;

    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // Takes the next complete object into *command. Malformed: bytes that cannot
    // start or continue an object; the caller drops the connection.
    Result next(QByteArray* command);

private:
    QByteArray m_buffer;
    int m_scanned = 0; // bytes of m_buffer already scanned for the current object
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
};
