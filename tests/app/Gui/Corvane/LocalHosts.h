// The two host applications as the window's local server meets them: SketchUp
// through the real bridge extension in a real Ruby interpreter, and 3ds Max as a
// bare local socket that says hello and collects what it is sent.
#pragma once

#include "LocalClientClass.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

class RubySketchUp
{
public:
    ~RubySketchUp() { stop(); }

    bool start()
    {
        m_process.setProgram(QStringLiteral(CORVANE_RUBY));
        m_process.setArguments({QStringLiteral(CORVANE_SKETCHUP_CLIENT_SCRIPT), QStringLiteral(CORVANE_BRIDGE_EXTENSION)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted(10000) && nextEvent(QStringLiteral("connected"), 10000).isObject();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // The next path the extension imported; empty when none came in time.
    QString nextImport(int timeoutMs = 5000)
    {
        return nextEvent(QStringLiteral("import"), timeoutMs).toObject().value(QStringLiteral("path")).toString();
    }

    // Collects lines for a while: no import arrives.
    bool importsNothing(int forMs = 700)
    {
        return nextEvent(QStringLiteral("import"), forMs).isUndefined();
    }

private:
    QJsonValue nextEvent(const QString& name, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                const QJsonObject event = QJsonDocument::fromJson(m_process.readLine()).object();
                if (event.value(QStringLiteral("event")).toString() == name)
                    return event;
            }
            // Corvane's side runs on this thread: its events must go on meanwhile.
            QTest::qWait(20);
        }
        return QJsonValue(QJsonValue::Undefined);
    }

    QProcess m_process;
};

class MaxHost
{
public:
    bool connectAndSayHello()
    {
        // An earlier client must be gone first: what it said would read as ours.
        KivLocalServerListener* server = KivLocalServerListener::getInstance();
        QDeadlineTimer gone(3000);
        while (server->isConnected() && !gone.hasExpired())
            QTest::qWait(20);
        m_socket.connectToServer(QString::fromLatin1(KivLocalServerListener::serverPath));
        if (!m_socket.waitForConnected(3000))
            return false;
        m_socket.write(KivLocalServerListener::localMessage(QStringLiteral("plugin_id"), QStringLiteral("3dsmax"))
                       + KivLocalServerListener::terminator);
        m_socket.flush();
        QDeadlineTimer deadline(3000);
        const auto ready = [server] {
            return server->isConnected() && KivLocalServerListener::getClientType(false) == MaxClient;
        };
        while (!ready() && !deadline.hasExpired())
            QTest::qWait(20);
        return ready();
    }

    // The next whole message, parsed; an empty object when none came in time.
    QJsonObject nextMessage(int timeoutMs = 3000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            m_buffer += m_socket.readAll();
            const int end = m_buffer.indexOf(KivLocalServerListener::terminator);
            if (end >= 0) {
                const QByteArray message = m_buffer.left(end);
                m_buffer.remove(0, end + 4);
                return QJsonDocument::fromJson(message).object();
            }
            QTest::qWait(20);
        }
        return QJsonObject();
    }

private:
    QLocalSocket m_socket;
    QByteArray m_buffer;
};
