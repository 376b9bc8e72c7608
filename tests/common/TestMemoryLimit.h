#ifndef TESTMEMORYLIMIT_H
#define TESTMEMORYLIMIT_H

// While it lives, this process may map at most `extra` bytes beyond what it has
// mapped now: an allocation past that fails (a QImage comes out null) instead
// of taking the machine's memory. Under the address sanitizer, whose shadow
// memory is mapped up front, no limit is set (active() is false).

#include <QFile>
#include <QList>
#include <QByteArray>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_TEST_ASAN 1
#endif
#endif

class TestMemoryLimit
{
public:
    explicit TestMemoryLimit(rlim_t extra)
    {
#ifndef CORVANE_TEST_ASAN
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &m_previous) != 0)
            return;
        const rlim_t mapped = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit limit = m_previous;
        limit.rlim_cur = mapped + extra;
        m_active = setrlimit(RLIMIT_AS, &limit) == 0;
#else
        Q_UNUSED(extra);
#endif
    }
    ~TestMemoryLimit()
    {
        if (m_active)
            setrlimit(RLIMIT_AS, &m_previous);
    }
    bool active() const { return m_active; }
    TestMemoryLimit(const TestMemoryLimit&) = delete;
    TestMemoryLimit& operator=(const TestMemoryLimit&) = delete;

private:
    rlimit m_previous{};
    bool m_active = false;
};

#endif // TESTMEMORYLIMIT_H
