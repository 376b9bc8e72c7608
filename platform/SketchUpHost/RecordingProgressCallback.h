// A progress callback that records every call the plug-in makes and, like a user
// pressing cancel, answers "cancelled" from the Nth cancellation query on.
#pragma once

#include "SketchUpImporterInterface.h"

#include <string>
#include <vector>

class RecordingProgressCallback final : public SketchUpPluginProgressCallback {
 public:
  // cancelAtQuery 0: never cancel.
  explicit RecordingProgressCallback(int cancelAtQuery = 0) : cancelAtQuery_(cancelAtQuery) {}

  bool HasBeenCancelled() override;
  void SetPercentDone(double percent) override;
  void SetStepPercentDone(double percent) override;
  void SetStepCount(int count) override;
  void SetProgressMessage(const std::string& message) override;

  // One line per call, e.g. `percent 3`, `message "Zembrait ..."`, `cancelled? no`.
  const std::vector<std::string>& calls() const { return calls_; }
  int cancellationQueries() const { return queries_; }

 private:
  int cancelAtQuery_;
  int queries_ = 0;
  std::vector<std::string> calls_;
};
