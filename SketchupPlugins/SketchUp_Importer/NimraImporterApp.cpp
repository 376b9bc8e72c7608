#include "NimraImporterApp.h"

#include "NimraImporterPluginWin.h"

#include <new>

namespace {
AfxModuleState libraryModuleState{"NimraSkpImporterX64"};
}

NimraImporterApp::NimraImporterApp() : CWinApp(&libraryModuleState) {}

bool NimraImporterApp::InitInstance() {
  const AfxModuleStateScope scope(&libraryModuleState);
  CWinApp::InitInstance();
  return true;
}

int NimraImporterApp::ExitInstance() {
  const AfxModuleStateScope scope(&libraryModuleState);
  NimraImporterPluginWin::releaseProcessInstance();
  return 0;
}

// The one application object, then the entry that starts and ends it with the library
// (defined after it in this file, so it starts after and ends before the object).
static NimraImporterApp theApp;
static AfxDllProcess theLibraryEntry(theApp);

extern "C" __attribute__((visibility("default"))) SketchUpModelImporterInterface*
GetSketchUpModelImporterInterface() {
  try {
    return NimraImporterPluginWin::processInstance();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
