// The library's application object: it owns the plug-in object's lifetime, which ends
// with the instance when the library is unloaded.
#pragma once

#include "MfcApp.h"

class NimraImporterApp : public CWinApp {
 public:
  NimraImporterApp();
  bool InitInstance() override;
  int ExitInstance() override;
};
