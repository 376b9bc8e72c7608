#pragma once

#include "LocalPipe.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

// The extension's one connection to Corvane's local server. The reader thread
// fills it, SketchUp's Ruby thread takes the messages out.
class PipeClient
{
public:
    static constexpr std::size_t readBytes = 4096;
    // Nothing may grow without end inside the host: beyond these, the oldest
    // waiting message goes, and a message that never ends drops the connection.
    static constexpr std::size_t maxWaitingMessages = 256;
    static constexpr std::size_t maxMessageBytes = 1 << 20;
    static constexpr const char *terminator = "\r\n\r\n";

    // The reader thread runs until the process ends and is never joined, so the
    // client is created once and never destroyed.
    static PipeClient &instance();

    bool connect();
    bool sendHello();
    bool readOnce();
    bool takeNextMessage(std::string *message);
    std::size_t waitingCount();
    bool isConnected() const { return isConnectedFlag.load(); }

    // The reader thread's life: connect, hello and read once a second, reconnect.
    void run();

private:
    PipeClient() = default;
    PipeClient(const PipeClient &) = delete;
    PipeClient &operator=(const PipeClient &) = delete;

    bool appendReceived(const char *data, std::size_t size);
    void loseConnection();

    std::atomic<bool> connected { false };
    const std::string pipeName = "\\\\.\\pipe\\kivLocalServer_082019";
    LocalPipe::Handle pipe = LocalPipe::invalidHandle;
    std::deque<std::string> messages;
    std::atomic<bool> isConnectedFlag { false };
    std::string receiveBuffer;
    std::mutex lock;
};

// Entry of the reader thread; the argument is the PipeClient.
void PipeReaderThread(void *client);
