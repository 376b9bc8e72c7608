/*
 * Tracks the current module state through one process-wide pointer and logs the start and end of
 * application objects. AfxDllProcess drives CWinApp: its constructor runs InitInstance, and its
 * destructor runs ExitInstance if that succeeded.
 */
#include "MfcApp.h"

namespace {

AfxModuleState hostModuleState{"host"};
AfxModuleState* currentModuleState = &hostModuleState;

// Built on first use, so static objects in other source files can log before this file's own
// statics are set up.
std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

AfxModuleState* AfxGetModuleState() { return currentModuleState; }

// A null state leaves the current one in force; the destructor's restore then changes nothing.
AfxModuleStateScope::AfxModuleStateScope(AfxModuleState* state) : previous_(currentModuleState) {
  if (state) currentModuleState = state;
}

AfxModuleStateScope::~AfxModuleStateScope() { currentModuleState = previous_; }

CWinApp::CWinApp(AfxModuleState* moduleState) : moduleState_(moduleState ? moduleState : &hostModuleState) {}

CWinApp::~CWinApp() = default;

bool CWinApp::InitInstance() {
  events().push_back(std::string("InitInstance in ") + AfxGetModuleState()->moduleName);
  return true;
}

int CWinApp::ExitInstance() { return 0; }

AfxDllProcess::AfxDllProcess(CWinApp& app) : app_(app) {
  events().push_back(std::string("attach ") + app_.moduleState()->moduleName);
  started_ = app_.InitInstance();
  events().push_back(std::string("InitInstance -> ") + (started_ ? "1" : "0"));
}

AfxDllProcess::~AfxDllProcess() {
  events().push_back(std::string("detach ") + app_.moduleState()->moduleName);
  // An instance that never started is not ended, as a library that failed to load is
  // never detached.
  if (started_) events().push_back("ExitInstance -> " + std::to_string(app_.ExitInstance()));
}

std::vector<std::string> AfxLifecycleEvents() { return events(); }

void AfxClearLifecycleEvents() { events().clear(); }
