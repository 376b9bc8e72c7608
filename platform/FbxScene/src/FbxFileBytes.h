// The bytes of a file, read whole for a parser, in memory that the parser may give
// back as it goes: a large file then never sits in memory beside all of the scene
// made from it. Internal to the layer.
#pragma once

#include "FbxDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fbx {
namespace detail {

class FileBytes final : public InputRelease
{
public:
    enum class Status { Read, CannotOpen, TooLarge, CannotRead };

    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    // Reads the file as it is when opened, refusing one of more than `maxBytes`.
    Status read(const std::string &path, std::uint64_t maxBytes);

    const unsigned char *data() const { return mapped_ ? mapped_ : buffer_.data(); }
    std::size_t size() const { return size_; }

    // The whole pages before `position` go back to the system; reading them again
    // would find zeros, not a fault.
    void releaseBefore(const void *position) override;

private:
    Status readUnknownSize(int fd, std::uint64_t maxBytes);

    unsigned char *mapped_ = nullptr; // a file of known size, in pages of its own
    std::size_t mappedBytes_ = 0;
    std::size_t released_ = 0;
    std::vector<unsigned char> buffer_; // a file whose size is known only once read
    std::size_t size_ = 0;
};

} // namespace detail
} // namespace fbx
