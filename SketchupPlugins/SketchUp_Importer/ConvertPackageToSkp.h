#pragma once

#include <string>

class SketchUpPluginProgressCallback;

// Turns one package file or one bundle list into one saved model at `output`. True only
// when the model was written; a failed or cancelled conversion writes nothing.
bool ConvertPackageToSkp(const std::string& input, const std::string& output,
                         SketchUpPluginProgressCallback* progress);

// True when `input` names a bundle list: its last 11 characters are the bundle
// extension, compared byte for byte (the point before it is not compared).
bool IsBundleListPath(const std::string& input);
