// A stand-in for the host application's side of an importer plug-in: it loads the
// plug-in library, finds its one export, queries the importer and runs a conversion
// with a recording progress dialog, then describes the saved model.
//
//   SketchUpImportHost PLUGIN query
//   SketchUpImportHost PLUGIN convert INPUT OUTPUT [--cancel-at N] [--fail OPERATION[:K]]
//
// Exit code: 0 when the conversion (or query) succeeded, 1 when the conversion answered
// false, 2 for a usage, loading or reading error.
#include "JsonText.h"
#include "RecordingProgressCallback.h"
#include "SketchUpApi.h"
#include "SketchUpImporterInterface.h"
#include "SkpDocument.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace {

int usage() {
  std::cerr << "usage: SketchUpImportHost PLUGIN query\n"
               "       SketchUpImportHost PLUGIN convert INPUT OUTPUT [--cancel-at N] [--fail OPERATION[:K]]\n";
  return 2;
}

std::string quoted(const std::string& text) {
  std::string out;
  skp::json::appendQuoted(out, text);
  return out;
}

void printQuery(SketchUpModelImporterInterface& importer) {
  std::cout << "identifier " << quoted(importer.GetIdentifier()) << '\n';
  const int extensions = importer.GetFileExtensionCount();
  std::cout << "extension count " << extensions << '\n';
  for (int i = 0; i < extensions; ++i)
    std::cout << "extension " << i << ' ' << quoted(importer.GetFileExtension(i)) << '\n';
  std::cout << "description " << quoted(importer.GetDescription()) << '\n';
  std::cout << "supports options " << (importer.SupportsOptions() ? "yes" : "no") << '\n';
  std::cout << "option count " << importer.GetOptionCount() << '\n';
  std::cout << "supports progress " << (importer.SupportsProgress() ? "yes" : "no") << '\n';
  std::cout << "interface version " << importer.GetInterfaceVersion() << '\n';
}

// Identity of the file at a path (0 when there is none). A save replaces the file by a
// rename, so a written model is a different file even where an old one stood.
std::pair<dev_t, ino_t> fileIdentity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

int convert(SketchUpModelImporterInterface& importer, int argc, char** argv) {
  if (argc < 5) return usage();
  const std::string input = argv[3], output = argv[4];
  int cancelAt = 0;
  for (int i = 5; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--cancel-at" && i + 1 < argc) {
      cancelAt = std::atoi(argv[++i]);
    } else if (option == "--fail" && i + 1 < argc) {
      const std::string spec = argv[++i];
      const size_t colon = spec.find(':');
      const std::string operation = spec.substr(0, colon);
      const size_t nth = colon == std::string::npos ? 1 : std::strtoul(spec.c_str() + colon + 1, nullptr, 10);
      SUTestFailCall(operation.c_str(), nth);
    } else {
      return usage();
    }
  }

  const auto before = fileIdentity(output);
  RecordingProgressCallback progress(cancelAt);
  const bool result = importer.ConvertToSkp(input, output, &progress, nullptr);
  for (size_t i = 0; i < progress.calls().size(); ++i)
    std::cout << "progress " << (i + 1) << ' ' << progress.calls()[i] << '\n';
  std::cout << "cancellation queries " << progress.cancellationQueries() << '\n';
  std::cout << "result " << (result ? "true" : "false") << '\n';
  std::cout << "live objects " << SUTestLiveObjectCount() << '\n';
  std::cout << "initialize depth " << SUTestInitializeDepth() << '\n';
  std::cout << "calls " << SUTestCallSummary() << '\n';
  const auto after = fileIdentity(output);
  const bool written = after.second != 0 && after != before;
  std::cout << "written " << (written ? "yes" : "no") << '\n';
  if (written) {
    const skp::LoadResult loaded = skp::loadDocument(output);
    if (!loaded.ok) {
      std::cout << "load error " << loaded.error << '\n';
      return 2;
    }
    std::cout << "summary\n" << skp::canonicalSummary(loaded.document);
  }
  return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::cerr << "cannot load " << argv[1] << ": " << dlerror() << '\n';
    return 2;
  }
  auto entry = reinterpret_cast<GetSketchUpModelImporterInterfaceFunction>(dlsym(library, SKP_IMPORTER_EXPORT_NAME));
  if (!entry) {
    std::cerr << "no " << SKP_IMPORTER_EXPORT_NAME << " in " << argv[1] << '\n';
    dlclose(library);
    return 2;
  }
  SketchUpModelImporterInterface* importer = entry();
  if (!importer) {
    std::cerr << "the plug-in gave no importer\n";
    dlclose(library);
    return 2;
  }
  const std::string command = argv[2];
  int code = 0;
  if (command == "query") {
    printQuery(*importer);
  } else if (command == "convert") {
    code = convert(*importer, argc, argv);
  } else {
    code = usage();
  }
  std::cout.flush();
  dlclose(library);
  return code;
}
