#pragma once

// The records of a package's material description file and its reader. The reader
// returns plain, sanitised data: every text fits its field, every texture path stays
// inside the package folder (also through symbolic links: a map whose file really lies
// elsewhere is left out), so the import and the V-Ray builder never re-check.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Longest texts a record keeps; a longer one is cut (names that are only looked up)
// or makes its element be skipped (texts whose meaning a cut would change).
constexpr std::size_t kMaterialIdMaxLength = 3;
constexpr std::size_t kMaterialTypeMaxLength = 31;
constexpr std::size_t kMaterialNameMaxLength = 63;
constexpr std::size_t kMaterialPathMaxLength = 259;

struct MapEntry
{
    std::string kindName;
    int32_t kindCode = 0; // code in MapKindNames
    std::string filePath;
};

struct ExtraValue
{
    std::string name;
    int32_t nameCode = 0; // code in ExtraValueNames
    std::string value;
};

struct MaterialSlot
{
    std::string id;
    std::string type;
    int32_t typeCode = 0; // code in MaterialTypeNames
    // The SketchUp material name of the node material of the same position; the scene
    // walk writes it, the V-Ray builder reads it.
    std::string sketchupName;
    std::vector<MapEntry> maps;     // "diffuse" maps first
    std::vector<ExtraValue> extras; // in attribute order
};

enum MaterialTypeCode : int32_t {
    MaterialTypeUnknown = 0,
    MaterialTypeRegular = 1,
    MaterialTypeTwoSided = 2,
    MaterialTypeMultimaterial = 3,
    MaterialTypeOther = 4,
};

enum MapKindCode : int32_t {
    MapKindUndefined = 0,
    MapKindDiffuse = 1,
    MapKindRoughness = 2,
    MapKindGlossiness = 3,
    MapKindSpecular = 4,
    MapKindRefraction = 5,
    MapKindNormal = 6,
    MapKindDisplacement = 7,
    MapKindOpacity = 8,
    MapKindSelfIllumination = 9,
    MapKindIor = 10,
    MapKindFog = 11,
    MapKindLightColor = 12,
    MapKindLightOpacity = 13,
};

enum ExtraValueCode : int32_t {
    ExtraValueUndefined = 0,
    ExtraValueIor = 1,
    ExtraValueRefractionColor = 15,
    ExtraValueRefractionIor = 17,
};

// Exact, case-sensitive lookups in the name tables; no match gives the table's default.
int32_t materialTypeCode(std::string_view name);
int32_t mapKindCode(std::string_view name);
int32_t extraValueCode(std::string_view name);

// The one rule for turning a text of a downloaded file into one path component:
// separators and control characters become "_", and "", "." and ".." are refused
// (empty result). Corvane's own copy of the rule (Qt) behaves alike.
std::string safePathComponent(std::string_view text);

struct MaterialDescription
{
    std::vector<MaterialSlot> materialSlots;
    bool twoSided = false; // some material is "two_sided" or "multimaterial"
};

// The description file that belongs to an FBX file: its last three characters replaced
// by "xml"; on Windows every "\" made "/".
std::string materialDescriptionPath(const std::string &fbxPath);

// Reads the description at `path` into `slotCount` materialSlots. False (with a readable reason
// in `whyNot`) when the path has no folder or the file is missing or not well-formed.
bool readMaterialDescription(const std::string &path, std::size_t slotCount,
                             MaterialDescription &description, std::string *whyNot = nullptr);
