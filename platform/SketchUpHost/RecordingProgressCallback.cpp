/*
 * Turns each progress call into a line of text in one shared list, so cancellation answers keep
 * their place among the updates around them.
 */
#include "RecordingProgressCallback.h"

#include "JsonText.h"

bool RecordingProgressCallback::HasBeenCancelled() {
  // Counting comes before the comparison, so queries number from 1: with cancelAtQuery_ at 2, the
  // first answers no and the second yes.
  ++queries_;
  // Once the user has cancelled, the dialog stays cancelled.
  const bool cancelled = cancelAtQuery_ > 0 && queries_ >= cancelAtQuery_;
  calls_.push_back(cancelled ? "cancelled? yes" : "cancelled? no");
  return cancelled;
}

void RecordingProgressCallback::SetPercentDone(double percent) {
  std::string line = "percent ";
  skp::json::appendNumber(line, percent);
  calls_.push_back(line);
}

void RecordingProgressCallback::SetStepPercentDone(double percent) {
  // Both percent methods format numbers alike, so only this prefix tells their lines apart.
  std::string line = "step percent ";
  skp::json::appendNumber(line, percent);
  calls_.push_back(line);
}

void RecordingProgressCallback::SetStepCount(int count) { calls_.push_back("step count " + std::to_string(count)); }

void RecordingProgressCallback::SetProgressMessage(const std::string& message) {
  std::string line = "message ";
  skp::json::appendQuoted(line, message);
  calls_.push_back(line);
}
