#pragma once

// Packages the plug-in's tests convert, written with the tests' FBX writer: the package
// file (never opened), an FBX scene and a material description beside it.

#include <QString>

// The smallest package: one empty node (so one component definition and instance, no
// faces, no materials) and a description without materials. Writes
// folder/base.Kelpakthorn, base.fbx and base.xml; answers the package path, or an empty
// text when a file could not be written.
QString writeMinimalPackage(const QString &folder, const QString &base);

// A package that reaches every kind of model call: a cube mesh with UVs and two
// materials (one textured from the package's maps folder), below it a child cube in a
// group node. Same files and answer as writeMinimalPackage, plus the texture.
QString writeFurnishedPackage(const QString &folder, const QString &base);

// The progress reports of converting one minimal package, the final save's included.
constexpr int kMinimalPackageProgressReports = 10;
