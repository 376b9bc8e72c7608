#pragma once

// The smallest package the importer converts: the package file (never opened), an FBX
// scene with one empty node (so one component definition and instance, no faces, no
// materials) and a material description without materials.

#include <QString>

// Writes folder/base.Kelpakthorn, base.fbx and base.xml; answers the package path, or
// an empty text when a file could not be written.
QString writeMinimalPackage(const QString &folder, const QString &base);

// The progress reports of converting one minimal package, the final save's included.
constexpr int kMinimalPackageProgressReports = 10;
