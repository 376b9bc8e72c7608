#ifndef TESTFILESIZELIMIT_H
#define TESTFILESIZELIMIT_H

// While it lives, no file of this process, nor of a child it starts meanwhile,
// grows past the given size: a write that would pass it stops short, and the
// next one fails with EFBIG (its signal ignored, so nobody is killed). A full
// disk, as a write sees it, without filling one.

#include <csignal>
#include <sys/resource.h>

class TestFileSizeLimit
{
public:
    explicit TestFileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TestFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_previousHandler);
    }
    TestFileSizeLimit(const TestFileSizeLimit&) = delete;
    TestFileSizeLimit& operator=(const TestFileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

#endif // TESTFILESIZELIMIT_H
