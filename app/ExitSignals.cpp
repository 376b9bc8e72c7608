/*
 * Turns termination signals into event-loop events through a pipe: the handler writes the signal's
 * number as one byte, the notifier wakes on the read end, and readPipe emits the number. The pipe
 * is process-wide because a plain signal handler has no object to reach. Construction opens the
 * pipe before the handlers that write to it go in; destruction takes them out before closing it.
 */
#include "ExitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// [0] read by the notifier, [1] written by the handler.
int g_pipe[2] = {-1, -1};

extern "C" void onExitSignal(int number)
{
    // Only async-signal-safe work here: one byte into the pipe.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t written = ::write(g_pipe[1], &byte, 1);
    static_cast<void>(written); // a full pipe already holds a wake-up
    errno = savedErrno;
}

void closePipe()
{
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
} // namespace

ExitSignals::ExitSignals(QObject* parent)
    : QObject(parent)
{
    // An open read end means another object is already active; this one then stays without a
    // notifier, so its destructor leaves the pipe and the handlers alone.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            for (int installed : kSignals)
                std::signal(installed, SIG_DFL);
            closePipe();
            return;
        }
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::readPipe);
}

ExitSignals::~ExitSignals()
{
    if (!m_notifier)
        return;
    for (int number : kSignals)
        std::signal(number, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    closePipe();
}

void ExitSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t count;
    // The read end is non-blocking, so the loop drains what is queued and ends when read returns
    // -1 on an empty pipe.
    while ((count = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            emit received(int(bytes[i]));
}
