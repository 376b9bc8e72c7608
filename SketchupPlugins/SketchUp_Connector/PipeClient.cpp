/*
 * Keeps one client connection to a local server and cuts its byte stream into whole messages. On
 * the reader thread, run() connects, then once a second sends the hello and reads at most one
 * buffer, until a failure drops the connection and it starts again. readOnce() passes the bytes to
 * appendReceived(), which queues finished messages for takeNextMessage() on the other thread. The
 * mutex guards only the queue; the pipe handle and receive buffer are used by the reader thread
 * alone.
 */
#include "PipeClient.h"

namespace {

constexpr int pauseMs = 1000;
// Must equal the length of PipeClient::terminator: a smaller value leaves its last bytes in the
// buffer, a larger one eats into the next message.
constexpr std::size_t terminatorLength = 4;
const std::string hello = std::string("{\"cmd\":\"plugin_id\",\"data\":\"sketchup\"}") + PipeClient::terminator;

} // namespace

PipeClient &PipeClient::instance()
{
    static PipeClient *client = new PipeClient;
    return *client;
}

bool PipeClient::connect()
{
    loseConnection();
    LocalPipe::Handle handle;
    for (;;) {
        const LocalPipe::OpenResult result = LocalPipe::openExisting(pipeName, &handle);
        if (result == LocalPipe::OpenResult::Opened)
            break;
        // Only a busy server is retried here; other failures return to run(), which pauses first.
        if (result != LocalPipe::OpenResult::Busy)
            return false;
        if (!LocalPipe::waitBusy(pipeName, pauseMs))
            LocalPipe::sleepMs(pauseMs);
    }
    // Anyone may create a socket under /tmp: a server of another user is not
    // Corvane, and nothing it says is ever imported or evaluated.
    if (!LocalPipe::serverIsSameUser(handle)) {
        LocalPipe::close(handle);
        return false;
    }
    pipe = handle;
    connected = true;
    isConnectedFlag = true;
    return true;
}

bool PipeClient::sendHello()
{
    return connected && LocalPipe::write(pipe, hello.data(), hello.size());
}

bool PipeClient::readOnce()
{
    if (!connected)
        return false;
    char buffer[readBytes];
    std::size_t received = 0;
    return LocalPipe::read(pipe, buffer, sizeof(buffer), &received) && appendReceived(buffer, received);
}

bool PipeClient::appendReceived(const char *data, std::size_t size)
{
    receiveBuffer.append(data, size);
    std::size_t end;
    // One read may end several messages or none: "A\r\n\r\nB" queues "A" and keeps "B" for the
    // next read. Searching the whole buffer also finds a terminator split between two reads.
    while ((end = receiveBuffer.find(terminator)) != std::string::npos) {
        std::string message = receiveBuffer.substr(0, end);
        receiveBuffer.erase(0, end + terminatorLength);
        std::lock_guard<std::mutex> guard(lock);
        if (messages.size() >= maxWaitingMessages)
            messages.pop_front();
        messages.push_back(std::move(message));
    }
    // Finished messages are already out, so only the unfinished rest counts against the limit.
    return receiveBuffer.size() <= maxMessageBytes;
}

bool PipeClient::takeNextMessage(std::string *message)
{
    std::lock_guard<std::mutex> guard(lock);
    if (messages.empty())
        return false;
    *message = std::move(messages.front());
    messages.pop_front();
    return true;
}

std::size_t PipeClient::waitingCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return messages.size();
}

// The rest of a message cut off by the lost connection would be glued to the
// first message of the next one, so it goes with the connection.
void PipeClient::loseConnection()
{
    connected = false;
    isConnectedFlag = false;
    LocalPipe::close(pipe);
    pipe = LocalPipe::invalidHandle;
    receiveBuffer.clear();
}

void PipeClient::run()
{
    for (;;) {
        if (connect()) {
            while (connected) {
                if (!sendHello() || !readOnce())
                    loseConnection();
                LocalPipe::sleepMs(pauseMs);
            }
        }
        LocalPipe::sleepMs(pauseMs);
    }
}

void PipeReaderThread(void *client)
{
    static_cast<PipeClient *>(client)->run();
}
