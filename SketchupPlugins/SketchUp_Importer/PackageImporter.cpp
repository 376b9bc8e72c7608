#include "PackageImporter.h"

#include "ImporterFileTypes.h"
#include "ReportProgress.h"

#include <fstream>

PackageImporter::PackageImporter(SUModelRef model) : model_(model) {}

PackageImporter::~PackageImporter() = default;

bool PackageImporter::ImportPackage(const std::string& packagePath, const std::string&,
                                    SketchUpPluginProgressCallback* progress) {
  progress_ = progress;
  try {
    return ImportSteps(packagePath);
  } catch (...) {
    return false;
  }
}

bool PackageImporter::Report(double percent, const char* message) {
  return ReportProgress(progress_, percent, message);
}

bool PackageImporter::ImportSteps(const std::string& packagePath) {
  if (!Report(0, "Zembrait begin importing file.")) return false;
  // The package file's 11-letter extension becomes "fbx"; the point before it stays.
  if (packagePath.size() < kExtensionLength) return false;
  fbxPath_ = packagePath.substr(0, packagePath.size() - kExtensionLength) + "fbx";
  if (!OpenFbxScene()) return false;
  if (!Report(3, "Zembrait scene importer loaded.")) return false;
  if (!Report(10, "Zembrait getting extended material info.")) return false;
  ResetModelState();
  // The scene walk (root check, material description, unit scale, one component per
  // root child) and the V-Ray dictionaries come here with the FBX scene layer.
  return Report(95, "Zembrait finished file import.");
}

bool PackageImporter::OpenFbxScene() {
  // Until the FBX scene layer is in, opening the scene means finding the file readable.
  std::ifstream fbx(fbxPath_, std::ios::binary);
  return fbx.is_open();
}

bool PackageImporter::ResetModelState() {
  modelEntities_.ptr = nullptr;
  firstLayer_.ptr = nullptr;
  size_t count = 0;
  return SUModelGetLayers(model_, 1, &firstLayer_, &count) == SU_ERROR_NONE && count == 1;
}
