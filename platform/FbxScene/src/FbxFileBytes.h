// A file as a parser's input, read as the parser goes: the bytes it reads land in
// pages of their own, plain arrays come from the file straight into their vectors,
// and the pages the parser has passed go back to the system. A large file then never
// sits in memory beside all of the scene made from it. Internal to the layer.
#pragma once

#include "FbxDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fbx {
namespace detail {

class FileBytes final : public InputSource
{
public:
    enum class Status { Read, CannotOpen, TooLarge, CannotRead };

    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    // Opens the file as it is now, refusing one of more than `maxBytes`. A file whose
    // size is not known beforehand (not a plain file) is read whole here.
    Status open(const std::string &path, std::uint64_t maxBytes);

    const unsigned char *data() const { return mapped_ ? mapped_ : buffer_.data(); }
    std::size_t size() const { return size_; }

    std::size_t available() const override { return filled_; }
    // Both throw ParseError when the file has been cut short meanwhile.
    void require(std::size_t end) override;
    void copyOut(std::size_t offset, void *out, std::size_t bytes) override;
    // The whole pages before `position` go back to the system; reading them again
    // would find zeros, not a fault.
    void releaseBefore(const void *position) override;

private:
    Status readUnknownSize(std::uint64_t maxBytes);
    void readAt(std::size_t offset, unsigned char *out, std::size_t bytes);

    int fd_ = -1;
    unsigned char *mapped_ = nullptr; // the address space of a plain file, filled as read
    std::size_t mappedBytes_ = 0;
    std::size_t released_ = 0;
    std::size_t releaseUnit_ = 0; // whole huge pages go back, never parts of one
    std::vector<unsigned char> buffer_; // a file read whole
    std::size_t size_ = 0;
    std::size_t filled_ = 0; // the file before this offset is read (or taken out)
};

} // namespace detail
} // namespace fbx
