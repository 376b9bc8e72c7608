#include "NimraImporterPluginWin.h"

#include "ConvertPackageToSkp.h"
#include "ImporterFileTypes.h"

namespace {
NimraImporterPluginWin* processPlugin = nullptr;
}

NimraImporterPluginWin* NimraImporterPluginWin::processInstance() {
  if (!processPlugin) processPlugin = new NimraImporterPluginWin;
  return processPlugin;
}

void NimraImporterPluginWin::releaseProcessInstance() {
  delete processPlugin;  // the destructor forgets it
  processPlugin = nullptr;
}

NimraImporterPluginWin::~NimraImporterPluginWin() {
  // The host may release the object itself (its destructor is an operation of the
  // interface); the library's exit must then not delete it a second time.
  if (processPlugin == this) processPlugin = nullptr;
}

std::string NimraImporterPluginWin::GetIdentifier() const { return "com.zembrait.corvane.kelpakthorn"; }

int NimraImporterPluginWin::GetFileExtensionCount() const { return 2; }

std::string NimraImporterPluginWin::GetFileExtension(int index) const {
  return index == 0 ? kPackageExtension : kBundleListExtension;
}

std::string NimraImporterPluginWin::GetDescription() const { return "Zembrait File type (*.Kelpakthorn)"; }

bool NimraImporterPluginWin::SupportsOptions() const { return false; }

int NimraImporterPluginWin::GetOptionCount() const { return 0; }

bool NimraImporterPluginWin::SupportsProgress() const { return true; }

bool NimraImporterPluginWin::ConvertToSkp(const std::string& input, const std::string& output,
                                          SketchUpPluginProgressCallback* progress, void*) {
  // Nothing may be thrown into the host.
  try {
    return ConvertPackageToSkp(input, output, progress);
  } catch (...) {
    return false;
  }
}

void NimraImporterPluginWin::ShowOptionsDialog() {}

int NimraImporterPluginWin::GetInterfaceVersion() const { return 1; }
