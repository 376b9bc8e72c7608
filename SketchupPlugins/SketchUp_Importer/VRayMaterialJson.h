#pragma once

// The V-Ray for SketchUp material data of a package: per material a small graph of
// renderer plug-ins (material, BRDF, bump, displacement, bitmap textures), each described
// by one JSON text, which the import writes into the materials' "VRayInfo" and
// "VRayPlugins" attribute dictionaries.

#include "MaterialDescription.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TextPair = std::pair<std::string, std::string>;

struct VRayMaterialEntry
{
    std::vector<TextPair> infoPairs;   // key, text value; "version" is added by the writer
    std::vector<TextPair> pluginPairs; // plug-in path, JSON text
};

// Below this renderer version materials are written in the older class set.
constexpr double kVRaySingleBrdfVersion = 40000;

class VRayMaterialJsonBuilder
{
public:
    // One entry per material position below `sceneMaterialCount` (slots beyond the
    // given ones count as empty).
    void build(const std::vector<MaterialSlot> &materialSlots, std::size_t sceneMaterialCount,
               bool versionAtLeast40000);
    void clear();
    const std::vector<VRayMaterialEntry> &entries() const { return m_entries; }

private:
    std::vector<VRayMaterialEntry> m_entries;
};

// "#rrggbb" or "#rgb" (each digit doubled) as a V-Ray colour text such as
// "Color( 1.000000, 0.501961, 0.000000 )"; nothing for any other text.
std::optional<std::string> HexColorToVRayColor(std::string_view text);

// The one JSON string writer of the plug-in: quotes, backslashes and control characters
// escaped, byte sequences that are not UTF-8 replaced by U+FFFD.
void appendJsonString(std::string &out, std::string_view text);
