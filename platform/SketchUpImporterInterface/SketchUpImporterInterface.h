// The host side of a model importer plug-in: the object the plug-in hands out through its
// single export, and the progress callback the host passes to a conversion. The order of
// the virtual operations is the order in which the host calls them by position; a
// plug-in overrides every one of them.
#pragma once

#include <string>

#define SKP_IMPORTER_INTERFACE_EXPORT __attribute__((visibility("default")))

// What the host lets a running conversion do with its progress dialog.
class SKP_IMPORTER_INTERFACE_EXPORT SketchUpPluginProgressCallback {
 public:
  virtual bool HasBeenCancelled() = 0;                               // 0: the user pressed cancel
  virtual void SetPercentDone(double percent) = 0;                   // 1: overall percent
  virtual void SetStepPercentDone(double percent) = 0;               // 2: percent of the current step
  virtual void SetStepCount(int count) = 0;                          // 3: number of steps
  virtual void SetProgressMessage(const std::string& message) = 0;   // 4: the text shown

 protected:
  ~SketchUpPluginProgressCallback() = default;  // the host owns it; a plug-in never deletes it
};

class SKP_IMPORTER_INTERFACE_EXPORT SketchUpModelImporterInterface {
 public:
  SketchUpModelImporterInterface();
  SketchUpModelImporterInterface(const SketchUpModelImporterInterface&);
  SketchUpModelImporterInterface& operator=(const SketchUpModelImporterInterface&) = default;

  virtual std::string GetIdentifier() const = 0;                 // 0
  virtual int GetFileExtensionCount() const = 0;                 // 1
  virtual std::string GetFileExtension(int index) const = 0;     // 2
  virtual std::string GetDescription() const = 0;                // 3
  virtual bool SupportsOptions() const = 0;                      // 4
  virtual int GetOptionCount() const = 0;                        // 5
  virtual bool SupportsProgress() const = 0;                     // 6
  // 7: writes the model built from `input` to `output`; `reserved` is for the host.
  virtual bool ConvertToSkp(const std::string& input, const std::string& output,
                            SketchUpPluginProgressCallback* progress, void* reserved) = 0;
  virtual void ShowOptionsDialog() = 0;                          // 8
  virtual int GetInterfaceVersion() const = 0;                   // 9
  virtual ~SketchUpModelImporterInterface();                     // 10

  // Importer objects alive in this process, so the host (and its tests) can tell whether
  // a plug-in released the one it handed out.
  static int liveInstanceCount();
};

// The plug-in library's one export, looked up by this name.
#define SKP_IMPORTER_EXPORT_NAME "GetSketchUpModelImporterInterface"
using GetSketchUpModelImporterInterfaceFunction = SketchUpModelImporterInterface* (*)();
