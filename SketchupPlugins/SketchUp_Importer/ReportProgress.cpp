/*
 * Both functions hand the host's cancel flag back inverted, so a missing callback, which cannot
 * cancel, answers true.
 */
#include "ReportProgress.h"

#include "SketchUpImporterInterface.h"

bool ReportProgress(SketchUpPluginProgressCallback* progress, double percent, const std::string& message) {
  if (!progress) return true;
  progress->SetPercentDone(percent);
  progress->SetProgressMessage(message);
  return !progress->HasBeenCancelled();
}

bool ProgressGoesOn(SketchUpPluginProgressCallback* progress) {
  return !progress || !progress->HasBeenCancelled();
}
