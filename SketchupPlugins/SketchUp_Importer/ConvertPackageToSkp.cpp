#include "ConvertPackageToSkp.h"

#include "ImporterFileTypes.h"
#include "PackageImporter.h"
#include "ReportProgress.h"
#include "SketchUpApi.h"

#include <filesystem>
#include <fstream>

namespace {

// One conversion's use of the model library: initialised for the whole call and
// terminated on every way out, exceptions included.
class SketchUpApiSession {
 public:
  SketchUpApiSession() { SUInitialize(); }
  ~SketchUpApiSession() { SUTerminate(); }
  SketchUpApiSession(const SketchUpApiSession&) = delete;
  SketchUpApiSession& operator=(const SketchUpApiSession&) = delete;
};

// The conversion's model, released on every way out (before the session ends).
class ConversionModel {
 public:
  ConversionModel() = default;
  ~ConversionModel() {
    if (ref.ptr) SUModelRelease(&ref);
  }
  ConversionModel(const ConversionModel&) = delete;
  ConversionModel& operator=(const ConversionModel&) = delete;
  SUModelRef ref{nullptr};
};

bool importPackage(SUModelRef model, const std::string& packagePath, const std::string& output,
                   SketchUpPluginProgressCallback* progress) {
  PackageImporter importer(model);
  return importer.ImportPackage(packagePath, output, progress);
}

// Imports every member of the list into the one model, stopping at the end of the file,
// at the first line of 11 characters or fewer, or after the first member that failed.
// Lines end at LF only; a CR before it stays part of the member's path.
bool importBundleList(SUModelRef model, const std::string& listPath, const std::string& output,
                      SketchUpPluginProgressCallback* progress) {
  // A list that cannot be read says nothing about what to import: converting it into an
  // empty model and answering success would hide the failure from the user. (A folder
  // opens as a stream here but reads as an empty one.)
  std::error_code error;
  if (std::filesystem::is_directory(listPath, error)) return false;
  std::ifstream list(listPath, std::ios::binary);
  if (!list.is_open()) return false;
  bool success = true;
  std::string line;
  while (success && std::getline(list, line) && line.size() > kExtensionLength)
    success = importPackage(model, line, output, progress);
  return success;
}

}  // namespace

bool IsBundleListPath(const std::string& input) {
  return input.size() >= kExtensionLength &&
         input.compare(input.size() - kExtensionLength, kExtensionLength, kBundleListExtension) == 0;
}

bool ConvertPackageToSkp(const std::string& input, const std::string& output,
                         SketchUpPluginProgressCallback* progress) {
  const SketchUpApiSession session;
  ConversionModel model;
  if (SUModelCreate(&model.ref) != SU_ERROR_NONE) return false;

  const bool imported = IsBundleListPath(input) ? importBundleList(model.ref, input, output, progress)
                                                : importPackage(model.ref, input, output, progress);

  if (!ReportProgress(progress, 95, "Zembrait saving result.")) return false;
  if (!imported) return false;
  return SUModelSaveToFile(model.ref, output.c_str()) == SU_ERROR_NONE;
}
