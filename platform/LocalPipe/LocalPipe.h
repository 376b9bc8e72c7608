#pragma once

#include <cstddef>
#include <string>

// Client side of a local pipe, over a Unix socket (README.md).
namespace LocalPipe {

using Handle = int;
constexpr Handle invalidHandle = -1;

enum class OpenResult {
    Opened,
    Busy,    // the server exists but takes no further connection now
    Missing, // nothing listens under that name
    Failed
};

// "\\.\pipe\<name>" -> "/tmp/<name>"; empty unless <name> is one safe path component.
std::string socketPathFor(const std::string &pipeName);

OpenResult openExisting(const std::string &pipeName, Handle *handle);
bool waitBusy(const std::string &pipeName, int timeoutMs);
bool serverIsSameUser(Handle handle);
bool write(Handle handle, const char *data, std::size_t size);
// One blocking read of up to capacity bytes; false on an error and at end of file.
bool read(Handle handle, char *buffer, std::size_t capacity, std::size_t *received);
void close(Handle handle);
void sleepMs(int milliseconds);
// Starts a detached thread running run(argument) with every signal blocked.
bool startThread(void (*run)(void *), void *argument);

} // namespace LocalPipe
