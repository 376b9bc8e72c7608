// The packages the test shop sells: for each post a zip archive as the shop's
// uploads hold them, with
//   <base>.fbx              an FBX scene (written by the tests' FBX writer): one node
//                           named after the kind of object, a cube mesh with a material
//   <base>.xml              the material description, one material with a diffuse map
//   maps_1/<kind>_diffuse.png  that map, a small picture in the kind's colour
// where <base> is the post's file name without ".zip". The scene, description and
// texture are made once per kind of object; a post only names them.
#pragma once

#include <QByteArray>
#include <QString>

namespace ShopPackages
{
// The archive of a post whose file is `fileName` ("oak_chair_3.zip") and whose
// object is of `kind` ("chair").
QByteArray packageZip(const QString& fileName, const QString& kind);
} // namespace ShopPackages
