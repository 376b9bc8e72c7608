// The plug-in object the host queries and drives. It holds no conversion state: every
// convert call is self-contained (see ConvertPackageToSkp).
#pragma once

#include "NimraImporterPluginInterface.h"

class NimraImporterPluginWin final : public NimraImporterPluginInterface {
 public:
  // The process-wide object, created on the first call; later calls return the same one.
  static NimraImporterPluginWin* processInstance();
  // Deletes the process-wide object, if any, and forgets it (the library's exit).
  static void releaseProcessInstance();

  std::string GetIdentifier() const override;
  int GetFileExtensionCount() const override;
  std::string GetFileExtension(int index) const override;
  std::string GetDescription() const override;
  bool SupportsOptions() const override;
  int GetOptionCount() const override;
  bool SupportsProgress() const override;
  bool ConvertToSkp(const std::string& input, const std::string& output,
                    SketchUpPluginProgressCallback* progress, void* reserved) override;
  void ShowOptionsDialog() override;
  int GetInterfaceVersion() const override;
  ~NimraImporterPluginWin() override;

 private:
  NimraImporterPluginWin() = default;
};
