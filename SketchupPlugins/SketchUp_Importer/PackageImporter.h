// The import of one package into the conversion's model. The conversion creates one per
// package on its open model, runs ImportPackage once and destroys it.
#pragma once

#include "SketchUpApi.h"

#include <string>

class SketchUpPluginProgressCallback;

class PackageImporter {
 public:
  explicit PackageImporter(SUModelRef model);
  ~PackageImporter();
  PackageImporter(const PackageImporter&) = delete;
  PackageImporter& operator=(const PackageImporter&) = delete;

  // Imports the package whose file is `packagePath` (never opened itself: the FBX file
  // beside it has the same base name) into the model; `outputPath` is not needed by the
  // import. Any exception inside makes the answer false.
  bool ImportPackage(const std::string& packagePath, const std::string& outputPath,
                     SketchUpPluginProgressCallback* progress);

 private:
  bool ImportSteps(const std::string& packagePath);
  bool OpenFbxScene();
  bool ResetModelState();
  bool Report(double percent, const char* message);

  SUModelRef model_;
  SUEntitiesRef modelEntities_{nullptr};
  SULayerRef firstLayer_{nullptr};
  std::string fbxPath_;
  SketchUpPluginProgressCallback* progress_ = nullptr;
};
