/*
 * Reaches a local server over a Unix stream socket whose path comes from a Windows-style pipe
 * name. openExisting turns the name into a connected, blocking descriptor, which the caller passes
 * to serverIsSameUser, write and read, and finally to close. When it answers Busy, waitBusy pauses
 * and tells whether the socket file is there. Nothing here keeps state between calls.
 */
#include "LocalPipe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace LocalPipe {

namespace {

const std::string pipePrefix = "\\\\.\\pipe\\";
const std::string socketFolder = "/tmp/";

#ifdef MSG_NOSIGNAL
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

// Keeps the joined path directly inside socketFolder; an embedded null would also cut the path
// short once it is used as a C string.
bool isSafeComponent(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

bool setBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

struct ThreadStart {
    void (*run)(void *);
    void *argument;
};

void *threadMain(void *start)
{
    // Copied and freed before the job runs, so the heap block is gone even if run never returns.
    const ThreadStart job = *static_cast<ThreadStart *>(start);
    delete static_cast<ThreadStart *>(start);
    job.run(job.argument);
    return nullptr;
}

} // namespace

std::string socketPathFor(const std::string &pipeName)
{
    if (pipeName.compare(0, pipePrefix.size(), pipePrefix) != 0)
        return {};
    const std::string name = pipeName.substr(pipePrefix.size());
    return isSafeComponent(name) ? socketFolder + name : std::string();
}

OpenResult openExisting(const std::string &pipeName, Handle *handle)
{
    *handle = invalidHandle;
    const std::string path = socketPathFor(pipeName);
    sockaddr_un address {};
    // The terminating null must fit too: where sun_path holds 108 bytes, the longest path taken is
    // 107.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return OpenResult::Failed;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return OpenResult::Failed;
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof(on));
#endif
    // Without blocking, a full backlog answers EAGAIN at once: the pipe is busy.
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EWOULDBLOCK)
            return OpenResult::Busy;
        // Either no file has that path, or a socket file remains with no listener behind it.
        if (error == ENOENT || error == ECONNREFUSED)
            return OpenResult::Missing;
        return OpenResult::Failed;
    }
    // write and read rely on blocking; on a non-blocking descriptor they would return false at
    // EAGAIN.
    if (!setBlocking(fd)) {
        ::close(fd);
        return OpenResult::Failed;
    }
    *handle = fd;
    return OpenResult::Opened;
}

// Sleeps for at most 100 ms even when timeoutMs is larger, so a caller that wants a longer wait
// must loop. True means only that a socket file exists, not that the server has room.
bool waitBusy(const std::string &pipeName, int timeoutMs)
{
    sleepMs(std::min(timeoutMs, 100));
    const std::string path = socketPathFor(pipeName);
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool serverIsSameUser(Handle handle)
{
#ifdef SO_PEERCRED
    ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer))
        return false;
    return peer.uid == ::geteuid();
#else
    uid_t uid;
    gid_t gid;
    return ::getpeereid(handle, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

bool write(Handle handle, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::send(handle, data, size, sendFlags);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // send may take only part: if it takes 4 of 10 bytes, the next round sends the last 6.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool read(Handle handle, char *buffer, std::size_t capacity, std::size_t *received)
{
    *received = 0;
    ssize_t count;
    do {
        count = ::recv(handle, buffer, capacity, 0);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return false;
    *received = static_cast<std::size_t>(count);
    return true;
}

void close(Handle handle)
{
    if (handle != invalidHandle)
        ::close(handle);
}

void sleepMs(int milliseconds)
{
    // 1500 ms becomes 1 s and 500,000,000 ns; after a signal, nanosleep leaves the unslept time in
    // remaining and the loop goes on with that.
    timespec remaining { milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool startThread(void (*run)(void *), void *argument)
{
    // The new thread inherits the mask in force while it is created.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // threadMain owns this block once the thread exists; only a failed creation frees it here.
    auto *start = new ThreadStart { run, argument };
    const bool started = pthread_create(&thread, &attributes, threadMain, start) == 0;
    if (!started)
        delete start;
    pthread_attr_destroy(&attributes);

    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

} // namespace LocalPipe
