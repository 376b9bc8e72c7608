/*
 * Brings a file into memory piece by piece for a parser that moves forward through it. open()
 * reserves address space for the file, require() fills it up to a given offset, copyOut() hands
 * over a run of bytes, and releaseBefore() gives passed pages back. They share filled_, the offset
 * up to which the file counts as read. Input of unknown size is read whole into buffer_ instead,
 * after which require() finds nothing to do.
 */
#include "FbxFileBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fbx {
namespace detail {

namespace {

// Small reads come in runs of this much, so that walking the records of a file
// costs few system calls.
constexpr std::size_t kReadAhead = 256u << 10;

std::size_t pageSize()
{
    static const std::size_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t(4096);
    }();
    return size;
}

constexpr std::size_t kHugePage = 2u << 20;

// Files from this size on are read into huge pages: a partly used last page costs less
// than the page faults of 4 KiB pages.
constexpr std::size_t kHugeFileBytes = 1u << 20;

} // namespace

void adviseHugePages(const void *begin, std::size_t bytes)
{
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    // A block that starts less than a page past a huge page boundary keeps that first huge page:
    // with 4 KiB pages an offset of 16 bytes rounds down, while one of 8192 moves on to the next
    // boundary.
    std::uintptr_t first = b & ~std::uintptr_t(kHugePage - 1);
    if (b - first >= pageSize())
        first += kHugePage;
    const std::uintptr_t last = (b + bytes) & ~std::uintptr_t(kHugePage - 1);
    if (begin && last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

void populatePages(const void *begin, std::size_t bytes)
{
    const std::size_t page = pageSize();
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    // Rounds inwards, so that just the pages wholly inside the block are touched.
    const std::uintptr_t first = (b + page - 1) & ~std::uintptr_t(page - 1);
    const std::uintptr_t last = (b + bytes) & ~std::uintptr_t(page - 1);
    // Worth a system call only for more than a few pages.
    if (begin && last >= first + 16 * page)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
}

FileBytes::~FileBytes()
{
    if (mapped_)
        ::munmap(mapped_, mappedBytes_);
    if (fd_ >= 0)
        ::close(fd_);
}

FileBytes::Status FileBytes::open(const std::string &path, std::uint64_t maxBytes)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return Status::CannotOpen;
    // A size of 0 also goes to the reading loop, since no mapping can be sized from it.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return readUnknownSize(maxBytes);
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    if (fileBytes > maxBytes)
        return Status::TooLarge;

    // Address space only: a page costs memory once a read lands in it.
    const std::size_t page = pageSize();
    size_ = static_cast<std::size_t>(fileBytes);
    const std::size_t unit = size_ >= kHugeFileBytes ? kHugePage : page;
    // Rounds up to whole units: 5000 bytes with 4096-byte pages reserve 8192.
    mappedBytes_ = (size_ + unit - 1) / unit * unit;
    void *memory = ::mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        mappedBytes_ = 0;
        throw std::bad_alloc();
    }
    mapped_ = static_cast<unsigned char *>(memory);
    if (unit == kHugePage) {
        adviseHugePages(mapped_, mappedBytes_);
        releaseUnit_ = kHugePage;
    }
    return Status::Read;
}

FileBytes::Status FileBytes::readUnknownSize(std::uint64_t maxBytes)
{
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::CannotRead;
        if (n == 0)
            break;
        // Tested before the insert, so buffer_ does not grow past maxBytes however long the input
        // runs on.
        if (buffer_.size() + static_cast<std::size_t>(n) > maxBytes)
            return Status::TooLarge;
        buffer_.insert(buffer_.end(), chunk, chunk + n);
    }
    size_ = buffer_.size();
    filled_ = size_;
    return Status::Read;
}

void FileBytes::readAt(std::size_t offset, unsigned char *out, std::size_t bytes)
{
    // pread may return fewer bytes than asked, hence the loop; a result of 0 means the file ends
    // before the expected bytes and counts as a failure.
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(fd_, out + got, bytes - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ParseError("the file became shorter or unreadable while it was read",
                             "byte " + std::to_string(offset + got));
        got += static_cast<std::size_t>(n);
    }
}

void FileBytes::require(std::size_t end)
{
    if (end <= filled_)
        return;
    // Reads at least kReadAhead more but stops at the end of the file: with nothing read yet, a
    // request for 64 bytes of a 1 MiB file brings in 262144. A request beyond size_ is cut to it
    // without an error.
    end = std::min(size_, std::max(end, filled_ + kReadAhead));
    readAt(filled_, mapped_ + filled_, end - filled_);
    filled_ = end;
}

void FileBytes::copyOut(std::size_t offset, void *out, std::size_t bytes)
{
    require(offset);
    auto *to = static_cast<unsigned char *>(out);
    // With filled_ at 1000, 500 bytes from offset 900 split into 100 copied from memory and 400
    // read from the file.
    const std::size_t inBuffer = std::min(bytes, filled_ - std::min(filled_, offset));
    if (inBuffer != 0)
        std::memcpy(to, mapped_ ? mapped_ + offset : buffer_.data() + offset, inBuffer);
    if (inBuffer < bytes) {
        // Past what is read: from the file straight to `out`, never into the buffer.
        readAt(offset + inBuffer, to + inBuffer, bytes - inBuffer);
        // These bytes count as read although the mapping holds no copy of them, so the caller must
        // not look for them through data() later.
        filled_ = offset + bytes;
    }
}

void FileBytes::releaseBefore(const void *position)
{
    if (!mapped_)
        return;
    const auto *p = static_cast<const unsigned char *>(position);
    if (p < mapped_ || p > mapped_ + size_)
        return;
    const std::size_t unit = std::max(releaseUnit_, pageSize());
    // Rounds down, so the page that holds the position stays: position 10000 with 4096-byte units
    // releases up to 8192.
    const std::size_t end = static_cast<std::size_t>(p - mapped_) / unit * unit;
    if (end <= released_)
        return;
    ::madvise(mapped_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

} // namespace detail
} // namespace fbx
