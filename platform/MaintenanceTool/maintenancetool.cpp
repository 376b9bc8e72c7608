// Stand-in for the installer's maintenance tool: logs every run beside itself and
// answers by the mode file beside itself (see README.md).
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The folder of the running program, from the kernel rather than argv[0].
std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    const std::string file(path, size_t(length));
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

std::string readMode(const std::string& folder)
{
    std::ifstream in(folder + "/maintenancetool.mode");
    std::string mode;
    in >> mode;
    return mode.empty() ? "none" : mode;
}

void writeFlood(std::FILE* stream)
{
    const std::string line(1023, 'x');
    for (int i = 0; i < 4096; ++i) // 4 MiB, far beyond any pipe's buffer
        std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = ownFolder();
    {
        std::ofstream log(folder + "/maintenancetool.log", std::ios::app);
        for (int i = 1; i < argc; ++i)
            log << (i > 1 ? " " : "") << argv[i];
        log << '\n';
    }
    bool check = false;
    for (int i = 1; i < argc; ++i)
        check = check || std::string(argv[i]) == "--checkupdates";
    if (!check)
        return 0; // "--updater" (with or without "--setTempRepository URL") and anything else

    const std::string mode = readMode(folder);
    if (mode == "updates")
        return 0;
    if (mode == "flood") {
        writeFlood(stdout);
        writeFlood(stderr);
        return 1;
    }
    if (mode == "hang") {
        // Bounded, so that a forgotten run never outlives a test session by much.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 1;
    }
    return 1; // "none", and any mode it does not know
}
