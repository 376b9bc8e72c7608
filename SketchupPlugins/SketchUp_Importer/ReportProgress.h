#pragma once

#include <string>

class SketchUpPluginProgressCallback;

// The importer's only way to report: sets the host's overall percent and message, then
// asks whether the user cancelled. True means go on; false means the user cancelled and
// the caller's step fails. Without a callback it answers true at once.
bool ReportProgress(SketchUpPluginProgressCallback* progress, double percent, const std::string& message);

// Asks only whether the user cancelled, for long work between two reports. True: go on.
bool ProgressGoesOn(SketchUpPluginProgressCallback* progress);
