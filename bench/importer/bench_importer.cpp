// The importer's costs on generated scenes, each measured in a fresh process of its own
// (this program started again with --measure), so that each peak resident size is its
// own:
//
//  - N-quad grids (ASCII, binary, zlib-compressed binary): our FBX parse against
//    assimp's load of the same file, and the whole conversion against our parse, with
//    the conversion's time split into the parse, the plug-in's own work, the model
//    layer's calls and the model's save;
//  - a scene of many small nodes, which stresses the per-node transform;
//  - one polygon of many corners, which stresses the triangulation.
//
// The model layer stands in for SketchUp's and is not what this measures; its share is
// shown so that the plug-in's own share can be read.
//
//   bench_importer [N ...]      grid sizes in quads (default: 10000 100000 1000000)

#include "FbxScene/FbxScene.h"
#include "FbxTestWriter.h"
#include "SketchUpApi.h"
#include "SketchUpImporterInterface.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- the measuring process ------------------------------------------------------------

// One measurement in this process; prints "ok seconds callSeconds saveSeconds".
int measureHere(const std::string &kind, const std::string &path)
{
    double seconds = 0, calls = 0, save = 0;
    bool ok = false;
    if (kind == "parse") {
        // Like assimp's load below, timed until the scene is in hand; freeing it is not
        // part of the load.
        const auto start = std::chrono::steady_clock::now();
        const fbx::LoadResult result = fbx::loadFile(path);
        seconds = secondsSince(start);
        ok = result.ok();
    } else if (kind == "assimp") {
        const auto start = std::chrono::steady_clock::now();
        Assimp::Importer reader;
        const aiScene *scene = reader.ReadFile(path, 0);
        ok = scene != nullptr && scene->mRootNode != nullptr;
        seconds = secondsSince(start);
    } else if (kind == "convert") {
        void *plugin = dlopen(CORVANE_IMPORTER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        auto entry = plugin ? reinterpret_cast<GetSketchUpModelImporterInterfaceFunction>(
                                  dlsym(plugin, SKP_IMPORTER_EXPORT_NAME))
                            : nullptr;
        if (!entry) {
            std::fprintf(stderr, "cannot load the plug-in %s\n", CORVANE_IMPORTER_PLUGIN);
            return 2;
        }
        SketchUpModelImporterInterface *importer = entry();
        SUTestTimeCalls(true);
        const auto start = std::chrono::steady_clock::now();
        ok = importer->ConvertToSkp(path, path + ".skp", nullptr, nullptr);
        seconds = secondsSince(start);
        calls = SUTestCallSeconds();
        save = SUTestSaveSeconds();
        std::remove((path + ".skp").c_str());
    } else if (kind != "idle") {
        return 2;
    }
    std::printf("%d %.9f %.9f %.9f\n", ok ? 1 : 0, seconds, calls, save);
    return 0;
}

// ---- the orchestrating process --------------------------------------------------------

struct Measurement
{
    bool ok = false;
    double seconds = 0, callSeconds = 0, saveSeconds = 0;
    double peakMiB = 0;
};

std::string selfPath;

Measurement measure(const char *kind, const std::string &path)
{
    Measurement m;
    int fds[2];
    if (pipe(fds) != 0)
        return m;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {selfPath, "--measure", kind, path};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, selfPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return m;
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    int ok = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(text.c_str(), "%d %lf %lf %lf", &ok, &m.seconds, &m.callSeconds, &m.saveSeconds) == 4)
        m.ok = ok == 1;
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return m;
}

// The fastest of `runs` measurements: the machine's other work only ever adds time.
Measurement best(const char *kind, const std::string &path, int runs)
{
    Measurement fastest = measure(kind, path);
    for (int i = 1; i < runs; ++i) {
        const Measurement m = measure(kind, path);
        if (m.ok && m.seconds < fastest.seconds)
            fastest = m;
    }
    return fastest;
}

bool writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

fbxtest::Material groundMaterial()
{
    fbxtest::Material material;
    material.name = "Ground";
    return material;
}

// One node of that name showing the mesh, all of it in one material.
fbxtest::Scene oneMeshScene(const std::string &name, fbxtest::Mesh mesh)
{
    mesh.materials = fbxtest::MaterialAssignment();
    fbxtest::Scene scene;
    scene.materials = {groundMaterial()};
    fbxtest::Node node;
    node.name = name;
    node.mesh = std::move(mesh);
    node.materials = {0};
    scene.nodes = {node};
    return scene;
}

// A square-ish grid of `quads` quads with one UV set by polygon vertex (indexed) and
// one material for all.
fbxtest::Scene gridScene(std::size_t quads)
{
    const std::size_t w = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(quads))));
    const std::size_t h = (quads + w - 1) / w;
    fbxtest::Mesh mesh;
    mesh.name = "Grid";
    mesh.controlPoints.reserve((w + 1) * (h + 1));
    fbxtest::UvSet uv;
    uv.uvs.reserve((w + 1) * (h + 1));
    for (std::size_t y = 0; y <= h; ++y)
        for (std::size_t x = 0; x <= w; ++x) {
            mesh.controlPoints.push_back({double(x), double(y), 0.0});
            uv.uvs.push_back({double(x) / double(w), double(y) / double(h)});
        }
    mesh.polygons.reserve(quads);
    uv.indices.reserve(quads * 4);
    for (std::size_t q = 0; q < quads; ++q) {
        const int x = int(q % w), y = int(q / w), row = int(w + 1);
        const std::vector<int> corners = {y * row + x, y * row + x + 1, (y + 1) * row + x + 1, (y + 1) * row + x};
        mesh.polygons.push_back(corners);
        uv.indices.insert(uv.indices.end(), corners.begin(), corners.end());
    }
    mesh.uvSets = {uv};
    return oneMeshScene("Grid", std::move(mesh));
}

// `count` nodes in groups of ten, a parent and its nine children, each with a transform of
// translation, rotation and scaling, every tenth with a triangle of its own.
fbxtest::Scene manyNodesScene(std::size_t count)
{
    fbxtest::Scene scene;
    scene.materials = {groundMaterial()};
    fbxtest::Mesh triangle;
    triangle.name = "Triangle";
    triangle.controlPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    triangle.polygons = {{0, 1, 2}};
    triangle.materials = fbxtest::MaterialAssignment();
    for (std::size_t group = 0; group * 10 < count; ++group) {
        fbxtest::Node parent;
        parent.name = "Group" + std::to_string(group);
        parent.type = "Null";
        parent.nullAttribute = true;
        parent.translation = {double(group), 0, 0};
        for (std::size_t i = 1; i < 10 && group * 10 + i < count; ++i) {
            fbxtest::Node n;
            n.name = "Node" + std::to_string(group * 10 + i);
            n.translation = {0, double(i), 0};
            n.rotation = {10.0 * double(i), 5, 0};
            n.scaling = {1, 1.5, 1};
            if (i == 1) {
                n.mesh = triangle;
                n.materials = {0};
            } else {
                n.type = "Null";
                n.nullAttribute = true;
            }
            parent.children.push_back(n);
        }
        scene.nodes.push_back(parent);
    }
    return scene;
}

// One polygon of `corners` corners around a circle, every other one pulled in, so that
// half of its corners are concave.
fbxtest::Scene largePolygonScene(std::size_t corners)
{
    fbxtest::Mesh mesh;
    mesh.name = "Cap";
    std::vector<int> polygon;
    for (std::size_t i = 0; i < corners; ++i) {
        const double angle = 2 * M_PI * double(i) / double(corners), radius = i % 2 ? 0.8 : 1.0;
        mesh.controlPoints.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
        polygon.push_back(int(i));
    }
    mesh.polygons = {polygon};
    return oneMeshScene("Cap", std::move(mesh));
}

struct Case
{
    std::string name;
    std::function<fbxtest::Scene()> scene;
    fbxtest::WriteOptions options;
};

// Writes the case's package in a child process, so that the scene's memory never
// counts towards the peaks of the processes started later.
bool writePackage(const Case &c, const std::string &base, double &fileMiB)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string bytes = fbxtest::writeScene(c.scene(), c.options);
        const bool ok = writeText(base + ".fbx", bytes) && writeText(base + ".Kelpakthorn", "") &&
                        writeText(base + ".xml", "<asset type=\"model\"><Material id=\"1\" type=\"regular\"/></asset>");
        const double mib = double(bytes.size()) / (1024.0 * 1024.0);
        (void)!write(fds[1], &mib, sizeof mib);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    const bool got = read(fds[0], &fileMiB, sizeof fileMiB) == static_cast<ssize_t>(sizeof fileMiB);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double share(double part, double whole)
{
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

// Writes the case as a package in `folder`, measures it, prints one line.
bool runCase(const Case &c, const std::string &folder, double idlePeakMiB)
{
    const std::string base = folder + "/package";
    double fileMiB = 0;
    if (!writePackage(c, base, fileMiB)) {
        std::fprintf(stderr, "cannot write the package in %s\n", folder.c_str());
        return false;
    }
    const Measurement parse = best("parse", base + ".fbx", 5);
    const Measurement assimp = best("assimp", base + ".fbx", 5);
    const Measurement convert = best("convert", base + ".Kelpakthorn", 2);
    // The conversion's own parse is the parse measured alone.
    const double own = convert.seconds - parse.seconds - convert.callSeconds - convert.saveSeconds;
    std::printf("%-22s %8.1f %8.3f %8.3f %8.2f %9.3f %8.2f %6.0f %6.0f %6.0f %6.0f %8.1f %8.1f %8.1f%s\n",
                c.name.c_str(), fileMiB, parse.seconds, assimp.seconds,
                parse.seconds / assimp.seconds, convert.seconds, convert.seconds / parse.seconds,
                share(parse.seconds, convert.seconds), share(own, convert.seconds),
                share(convert.callSeconds, convert.seconds), share(convert.saveSeconds, convert.seconds),
                parse.peakMiB - idlePeakMiB, convert.peakMiB - idlePeakMiB, assimp.peakMiB - idlePeakMiB,
                parse.ok && assimp.ok && convert.ok ? "" : "  (a step failed)");
    std::fflush(stdout);
    for (const char *suffix : {".fbx", ".Kelpakthorn", ".xml"})
        std::remove((base + suffix).c_str());
    return parse.ok && assimp.ok && convert.ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0)
        return measureHere(argv[2], argv[3]);

    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("readlink");
        return 2;
    }
    selfPath.assign(self, static_cast<std::size_t>(n));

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
    const double idle = measure("idle", "-").peakMiB;

    std::printf("Each step in a fresh process, the fastest of five runs (of two for the conversion).\n"
                "parse/as: our parse against assimp's load of the same file; conv/par: the whole\n"
                "conversion against our parse; then the conversion's time in shares: the parse, the\n"
                "plug-in's own work, the model layer's calls, the model's save. Peak resident memory\n"
                "above an idle process's.\n\n");
    std::printf("%-22s %8s %8s %8s %8s %9s %8s %6s %6s %6s %6s %8s %8s %8s\n", "case", "file MiB", "parse s",
                "assimp s", "parse/as", "convert s", "conv/par", "parse%", "own%", "model%", "save%", "parse MiB",
                "conv MiB", "as MiB");

    bool ok = true;
    for (std::size_t quads : sizes) {
        const auto grid = [quads] { return gridScene(quads); };
        const struct
        {
            const char *name;
            fbxtest::WriteOptions options;
        } formats[] = {{"ascii", {fbxtest::Encoding::Ascii, 7400, false}},
                       {"binary", {fbxtest::Encoding::Binary, 7400, false}},
                       {"binary-z", {fbxtest::Encoding::Binary, 7400, true}}};
        for (const auto &format : formats)
            ok = runCase({std::to_string(quads) + " quads " + format.name, grid, format.options}, folder, idle) && ok;
    }
    ok = runCase({"10000 nodes binary", [] { return manyNodesScene(10000); }, {fbxtest::Encoding::Binary, 7400, false}},
                 folder, idle) &&
         ok;
    ok = runCase({"100000-corner polygon", [] { return largePolygonScene(100000); },
                  {fbxtest::Encoding::Binary, 7400, true}},
                 folder, idle) &&
         ok;
    rmdir(folder);
    return ok ? 0 : 1;
}
