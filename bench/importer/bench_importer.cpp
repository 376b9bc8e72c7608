// Imports N-quad grids (ASCII, binary, zlib-compressed binary) and, in the same run,
// loads the same files with assimp. Each measurement runs in a child process of its
// own, so its peak memory is its own. Prints times, ratios against assimp's load, and
// peak memory against the raw size of the file's arrays.
//
//   bench_importer [N ...]      (default: 10000 100000 1000000)

#include "FbxScene/FbxScene.h"
#include "FbxTestWriter.h"
#include "SketchUpImporterInterface.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Measurement
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs `work` in a child; the child reports its time through a pipe, the kernel its
// peak resident size.
Measurement measure(const std::function<bool()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double message[2] = {ok ? 1.0 : 0.0, seconds};
        (void)!write(fds[1], message, sizeof message);
        _exit(0);
    }
    close(fds[1]);
    double message[2] = {0, 0};
    const bool got = read(fds[0], message, sizeof message) == static_cast<ssize_t>(sizeof message);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measurement m;
    m.ok = got && message[0] == 1.0 && WIFEXITED(status);
    m.seconds = message[1];
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return m;
}

double baselinePeakMiB()
{
    return measure([] { return true; }).peakMiB;
}

struct Grid
{
    fbxtest::Scene scene;
    double rawArrayBytes = 0;
};

// A square-ish grid of `quads` quads with one UV set by polygon vertex (indexed) and
// one material for all.
Grid makeGrid(std::size_t quads)
{
    const std::size_t w = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(quads))));
    const std::size_t h = (quads + w - 1) / w;
    fbxtest::Mesh mesh;
    mesh.name = "Grid";
    mesh.controlPoints.reserve((w + 1) * (h + 1));
    for (std::size_t y = 0; y <= h; ++y)
        for (std::size_t x = 0; x <= w; ++x)
            mesh.controlPoints.push_back({double(x), double(y), 0.0});
    fbxtest::UvSet uv;
    uv.uvs.reserve((w + 1) * (h + 1));
    for (std::size_t y = 0; y <= h; ++y)
        for (std::size_t x = 0; x <= w; ++x)
            uv.uvs.push_back({double(x) / double(w), double(y) / double(h)});
    mesh.polygons.reserve(quads);
    uv.indices.reserve(quads * 4);
    for (std::size_t q = 0; q < quads; ++q) {
        const int x = int(q % w), y = int(q / w), row = int(w + 1);
        const std::vector<int> corners = {y * row + x, y * row + x + 1, (y + 1) * row + x + 1, (y + 1) * row + x};
        mesh.polygons.push_back(corners);
        uv.indices.insert(uv.indices.end(), corners.begin(), corners.end());
    }
    mesh.uvSets = {uv};
    mesh.materials = fbxtest::MaterialAssignment();

    Grid grid;
    fbxtest::Material material;
    material.name = "Ground";
    grid.scene.materials = {material};
    fbxtest::Node node;
    node.name = "Grid";
    node.mesh = std::move(mesh);
    node.materials = {0};
    grid.scene.nodes = {node};
    const double points = double((w + 1) * (h + 1));
    // Vertices (3 doubles), polygon vertex indices (int32), UVs (2 doubles), UV indices.
    grid.rawArrayBytes = points * 24 + double(quads) * 4 * 4 + points * 16 + double(quads) * 4 * 4;
    return grid;
}

bool writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};

    const char *tmp = std::getenv("TMPDIR");
    std::string folderTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-bench-importer.XXXXXX";
    const char *folder = mkdtemp(&folderTemplate[0]);
    if (!folder) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string base = std::string(folder) + "/grid";
    writeText(base + ".xml", "<asset type=\"model\"><Material id=\"1\" type=\"regular\"/></asset>");
    writeText(base + ".Kelpakthorn", "");

    void *plugin = dlopen(CORVANE_IMPORTER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    auto entry = plugin ? reinterpret_cast<GetSketchUpModelImporterInterfaceFunction>(
                              dlsym(plugin, SKP_IMPORTER_EXPORT_NAME))
                        : nullptr;
    if (!entry) {
        std::fprintf(stderr, "cannot load the plug-in %s\n", CORVANE_IMPORTER_PLUGIN);
        return 2;
    }
    SketchUpModelImporterInterface *importer = entry();

    std::printf("peak memory: the measuring child's peak above an idle child's at the same moment\n\n");
    std::printf("%-9s %-8s %9s %9s %9s %9s %8s %8s %8s %9s %9s %9s\n", "quads", "format", "file MiB", "parse s",
                "convert s", "assimp s", "parse/as", "conv/as", "raw MiB", "parse MiB", "conv MiB", "assimp MiB");

    struct Format
    {
        const char *name;
        fbxtest::WriteOptions options;
        std::string path;
        double mib = 0;
    };
    std::vector<Format> formats(3);
    formats[0].name = "ascii";
    formats[0].options.encoding = fbxtest::Encoding::Ascii;
    formats[1].name = "binary";
    formats[2].name = "binary-z";
    formats[2].options.compressArrays = true;
    const double mib = 1024.0 * 1024.0;

    for (std::size_t quads : sizes) {
        double rawMiB = 0;
        {
            // The grid and its texts are gone before anything is measured.
            const Grid grid = makeGrid(quads);
            rawMiB = grid.rawArrayBytes / mib;
            for (Format &format : formats) {
                format.path = base + "-" + format.name + ".fbx";
                const std::string bytes = fbxtest::writeScene(grid.scene, format.options);
                format.mib = double(bytes.size()) / mib;
                if (!writeText(format.path, bytes)) {
                    std::fprintf(stderr, "cannot write %s\n", format.path.c_str());
                    return 2;
                }
            }
        }
        const double baseline = baselinePeakMiB();
        for (const Format &format : formats) {
            // The plug-in reads the FBX file beside the package: put this format there.
            std::remove((base + ".fbx").c_str());
            if (link(format.path.c_str(), (base + ".fbx").c_str()) != 0) {
                std::perror("link");
                return 2;
            }
            const std::string fbxPath = format.path;
            const Measurement parse = measure([&] { return fbx::loadFile(fbxPath).ok(); });
            const Measurement convert = measure([&] {
                return importer->ConvertToSkp(base + ".Kelpakthorn", base + ".skp", nullptr, nullptr);
            });
            const Measurement assimp = measure([&] {
                Assimp::Importer reader;
                const aiScene *scene = reader.ReadFile(fbxPath, 0);
                return scene != nullptr && scene->mNumMeshes > 0;
            });
            std::printf("%-9zu %-8s %9.1f %9.3f %9.3f %9.3f %8.2f %8.2f %8.1f %9.1f %9.1f %9.1f%s\n", quads,
                        format.name, format.mib, parse.seconds, convert.seconds, assimp.seconds,
                        parse.seconds / assimp.seconds, convert.seconds / assimp.seconds, rawMiB,
                        parse.peakMiB - baseline, convert.peakMiB - baseline, assimp.peakMiB - baseline,
                        parse.ok && convert.ok && assimp.ok ? "" : "  (a step failed)");
            std::fflush(stdout);
        }
        for (const Format &format : formats)
            std::remove(format.path.c_str());
    }
    std::remove((base + ".fbx").c_str());
    std::remove((base + ".xml").c_str());
    std::remove((base + ".skp").c_str());
    std::remove((base + ".Kelpakthorn").c_str());
    rmdir(folder);
    return 0;
}
