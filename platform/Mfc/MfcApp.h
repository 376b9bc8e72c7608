// The pieces of the host framework's application object that a plug-in library uses: the
// per-library module state, the application class with its start and exit operations,
// and the library entry that runs them when the library is loaded and unloaded.
#pragma once

#include <string>
#include <vector>

#define MFC_EXPORT __attribute__((visibility("default")))

// Which library's resources and settings framework calls act for; each library keeps its
// own and switches to it while the host calls into it.
struct AfxModuleState {
  const char* moduleName;
};

MFC_EXPORT AfxModuleState* AfxGetModuleState();

// Makes `state` current for the scope and restores the previous one on exit.
class MFC_EXPORT AfxModuleStateScope {
 public:
  explicit AfxModuleStateScope(AfxModuleState* state);
  ~AfxModuleStateScope();
  AfxModuleStateScope(const AfxModuleStateScope&) = delete;
  AfxModuleStateScope& operator=(const AfxModuleStateScope&) = delete;

 private:
  AfxModuleState* previous_;
};

class MFC_EXPORT CWinApp {
 public:
  explicit CWinApp(AfxModuleState* moduleState);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Start of the application instance; true lets the library load.
  virtual bool InitInstance();
  // End of the instance; the answer is the instance's exit code.
  virtual int ExitInstance();

  AfxModuleState* moduleState() const { return moduleState_; }

 private:
  AfxModuleState* moduleState_;
};

// The library entry: defined as a static object right after the library's application
// object (same source file, so it is built after and destroyed before it), it starts the
// instance when the library is loaded and ends it when the library is unloaded, the way
// the loader's entry call does on process attach and detach.
class MFC_EXPORT AfxDllProcess {
 public:
  explicit AfxDllProcess(CWinApp& app);
  ~AfxDllProcess();
  AfxDllProcess(const AfxDllProcess&) = delete;
  AfxDllProcess& operator=(const AfxDllProcess&) = delete;

 private:
  CWinApp& app_;
  bool started_ = false;
};

// What the framework saw of application objects in this process, oldest first:
// "attach <module>", "InitInstance in <current module>", "InitInstance -> <answer>",
// "detach <module>", "ExitInstance -> <answer>". For tests of a library's lifecycle.
MFC_EXPORT std::vector<std::string> AfxLifecycleEvents();
MFC_EXPORT void AfxClearLifecycleEvents();
