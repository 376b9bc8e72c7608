#include "FbxFileBytes.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fbx {
namespace detail {

namespace {

struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads up to `bytes` bytes; answers how many came, or -1 after a read error.
long long readFully(int fd, unsigned char *out, std::size_t bytes)
{
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::read(fd, out + got, bytes - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(got);
}

std::size_t pageSize()
{
    static const std::size_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t(4096);
    }();
    return size;
}

} // namespace

FileBytes::~FileBytes()
{
    if (mapped_)
        ::munmap(mapped_, mappedBytes_);
}

FileBytes::Status FileBytes::read(const std::string &path, std::uint64_t maxBytes)
{
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return Status::CannotOpen;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return readUnknownSize(file.fd, maxBytes);
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    if (fileBytes > maxBytes)
        return Status::TooLarge;

    const std::size_t page = pageSize();
    const std::size_t length = static_cast<std::size_t>(fileBytes);
    mappedBytes_ = (length + page - 1) / page * page;
    void *memory = ::mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        mappedBytes_ = 0;
        throw std::bad_alloc();
    }
    mapped_ = static_cast<unsigned char *>(memory);
    const long long got = readFully(file.fd, mapped_, length);
    if (got < 0)
        return Status::CannotRead;
    size_ = static_cast<std::size_t>(got); // a file cut short meanwhile reads as what is left
    return Status::Read;
}

FileBytes::Status FileBytes::readUnknownSize(int fd, std::uint64_t maxBytes)
{
    unsigned char chunk[65536];
    for (;;) {
        const long long n = readFully(fd, chunk, sizeof chunk);
        if (n < 0)
            return Status::CannotRead;
        if (n == 0)
            break;
        if (buffer_.size() + static_cast<std::size_t>(n) > maxBytes)
            return Status::TooLarge;
        buffer_.insert(buffer_.end(), chunk, chunk + n);
        if (static_cast<std::size_t>(n) < sizeof chunk)
            break;
    }
    size_ = buffer_.size();
    return Status::Read;
}

void FileBytes::releaseBefore(const void *position)
{
    if (!mapped_)
        return;
    const auto *p = static_cast<const unsigned char *>(position);
    if (p < mapped_ || p > mapped_ + size_)
        return;
    const std::size_t page = pageSize();
    const std::size_t end = static_cast<std::size_t>(p - mapped_) / page * page;
    if (end <= released_)
        return;
    ::madvise(mapped_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

} // namespace detail
} // namespace fbx
