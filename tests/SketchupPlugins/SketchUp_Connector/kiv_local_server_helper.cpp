// Corvane's real local server, driven line by line for the extension's tests.
//
//   kiv_local_server_helper [--as-nobody] [--send-on-connect PATH]
//
// stdin, one JSON object per line:
//   {"op":"file","path":P,"script":S}  addToImport(S, P)
//   {"op":"raw","base64":B}            the decoded bytes, as they are, to the client
//   {"op":"type"}                      answers {"event":"type","type":N}
//   {"op":"quit"}                      ends the server (so does the end of stdin)
// stdout, one JSON object per line: {"event":"ready","listening":bool}, state
// changes, every debug text, answers.
//
// --as-nobody (root only) runs the server as user "nobody": a server of another
// user. --send-on-connect hands PATH to every client as soon as it connects.

#include "LocalClientClass.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

void report(const QJsonObject &event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

bool becomeNobody()
{
    const passwd *nobody = ::getpwnam("nobody");
    return ::geteuid() == 0 && nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0
        && ::setuid(nobody->pw_uid) == 0 && ::geteuid() == nobody->pw_uid;
}

// The client socket the listener holds; raw bytes bypass its framing.
QLocalSocket *heldClient(KivLocalServerListener *listener)
{
    QLocalSocket *held = nullptr;
    for (QLocalSocket *socket : listener->findChildren<QLocalSocket *>()) {
        if (socket->state() == QLocalSocket::ConnectedState)
            held = socket;
    }
    return held;
}

void handle(const QJsonObject &command, KivLocalServerListener *listener)
{
    const QString op = command.value("op").toString();
    if (op == "file") {
        listener->addToImport(command.value("script").toString(), command.value("path").toString());
    } else if (op == "raw") {
        QLocalSocket *client = heldClient(listener);
        const QByteArray bytes = QByteArray::fromBase64(command.value("base64").toString().toLatin1());
        bool written = false;
        if (client && client->write(bytes) == bytes.size()) {
            client->flush();
            while (client->bytesToWrite() > 0 && client->waitForBytesWritten(1000)) {
            }
            written = client->bytesToWrite() == 0;
        }
        report({{"event", "raw"}, {"written", written}});
    } else if (op == "type") {
        report({{"event", "type"}, {"type", int(KivLocalServerListener::getClientType(false))}});
    } else if (op == "quit") {
        QCoreApplication::quit();
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool asNobody = false;
    QString sendOnConnect;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "--as-nobody")
            asNobody = true;
        else if (argument == "--send-on-connect" && i + 1 < argc)
            sendOnConnect = QString::fromLocal8Bit(argv[++i]);
    }
    // Before the server listens: the socket's peer credentials are taken then.
    if (asNobody && !becomeNobody()) {
        report({{"event", "error"}, {"text", "cannot run as nobody"}});
        return 2;
    }

    QCoreApplication app(argc, argv);
    KivLocalServerListener *listener = KivLocalServerListener::getInstance();
    QObject::connect(listener, &KivLocalServerListener::debugText, [](const QString &text) {
        report({{"event", "debug"}, {"text", text}});
    });
    QObject::connect(listener, &KivLocalServerListener::changedState, [listener, sendOnConnect] {
        report({{"event", "state"}, {"connected", listener->isConnected()}});
        if (listener->isConnected() && !sendOnConnect.isEmpty())
            listener->addToImport(QString(), sendOnConnect);
    });

    QByteArray input;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (count <= 0) {
            stdinNotifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        input.append(buffer, int(count));
        int end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            handle(QJsonDocument::fromJson(line).object(), listener);
        }
    });

    listener->startServer();
    report({{"event", "ready"},
            {"listening", QFileInfo(QString::fromLatin1(KivLocalServerListener::serverPath)).exists()}});
    return app.exec();
}
