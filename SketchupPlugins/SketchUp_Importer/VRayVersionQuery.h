#pragma once

// The V-Ray for SketchUp version that the host's embedded Ruby knows of.

constexpr double kVRayVersionLegacy = 36000;  // V-Ray for SketchUp 3.6 or older
constexpr double kVRayVersionCurrent = 42002; // anything newer, or no V-Ray at all

// Starts the interpreter when the host has not, then asks SketchUp's extension list.
// Any Ruby error (no "sketchup" library, no extension list) gives kVRayVersionCurrent.
double queryVRayVersion();
