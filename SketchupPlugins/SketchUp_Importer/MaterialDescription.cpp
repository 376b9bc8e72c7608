#include "MaterialDescription.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// A name's position is its code, so the order must match MaterialTypeCode: "two_sided" at index 2
// is MaterialTypeTwoSided.
constexpr std::array<std::string_view, 5> kMaterialTypeNames = {
    "unknown", "regular", "two_sided", "multimaterial", "other"};

constexpr std::array<std::string_view, 14> kMapKindNames = {
    "undefined", "diffuse", "roughness", "glossiness", "specular", "refraction", "normal",
    "displacement", "opacity", "self_illumination", "IOR", "fog", "lightColor", "lightOpacity"};

// The enum names only some of these positions, such as 15 for "refractionColor" and 17 for
// "refractionIOR"; inserting a name before them would shift their codes.
constexpr std::array<std::string_view, 22> kExtraValueNames = {
    "undefined", "IOR", "anisotropy", "bump_amount", "diffuseColor", "displacement_amount",
    "emitOnBothSides", "exitColor", "fogBias", "fogColor", "fogMultiplier", "lightColor",
    "lightDirectionality", "lightIntensity", "lvl_max", "refractionColor",
    "refractionGlossines", "refractionIOR", "refractionLevel", "rotation", "roughnessWorkflow",
    "specularColor"};

template <std::size_t N>
int32_t codeIn(const std::array<std::string_view, N> &table, std::string_view name, int32_t none)
{
    const auto it = std::find(table.begin(), table.end(), name);
    return it == table.end() ? none : static_cast<int32_t>(it - table.begin());
}

std::string cut(const char *text, std::size_t maxLength)
{
    return std::string(text, strnlen(text, maxLength));
}

// Slot of an "id": 1 to slotCount select their slot, anything else (0, no number, too
// large) the first one.
std::size_t slotIndexOf(std::string_view id, std::size_t slotCount)
{
    // Signs and spaces count as non-digits, so "-1" and " 2" select the first slot.
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // The sum cannot overflow because the caller skips ids of more than three characters. With 10
    // slots, "3" gives index 2, while "12" is too large and gives 0.
    std::size_t n = 0;
    for (char c : id)
        n = n * 10 + static_cast<std::size_t>(c - '0');
    return (n >= 1 && n <= slotCount) ? n - 1 : 0;
}

// Where the maps of one material lie: the folder of its maps, and the package folder
// with every symbolic link resolved (empty when it cannot be resolved).
struct MapFolder
{
    std::string base;
    std::filesystem::path realPackage;
};

// True when `path` is, through symbolic links of its own or of its folders, a file
// outside the package. A path that resolves to nothing is no such file: a missing
// texture stays what it is.
bool leavesPackage(const std::string &path, const std::filesystem::path &realPackage)
{
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    if (error)
        return false;
    // The file exists but there is no resolved folder to compare it with, so it counts as outside.
    if (realPackage.empty())
        return true;
    // Paths are compared component by component, not as text: "/a/pkg2/x.png" is outside "/a/pkg",
    // though the strings begin alike. The file is inside only when every component of the folder
    // was matched.
    const auto mismatch = std::mismatch(realPackage.begin(), realPackage.end(), real.begin(), real.end());
    return mismatch.first != realPackage.end();
}

void addMap(MaterialSlot &slot, const MapFolder &folder, const char *kindName, const char *fileName, bool first)
{
    const std::string component = safePathComponent(fileName);
    if (component.empty())
        return;
    MapEntry map;
    map.kindName = cut(kindName, kMaterialNameMaxLength);
    map.kindCode = mapKindCode(map.kindName);
    map.filePath = folder.base + component;
    // A path that is too long drops the map, since a cut path would name another file.
    if (map.filePath.size() > kMaterialPathMaxLength || leavesPackage(map.filePath, folder.realPackage))
        return;
    // The importer textures a SketchUp material from the front map, so diffuse goes there. Of two
    // diffuse maps, the later one ends up first.
    if (first)
        slot.maps.insert(slot.maps.begin(), std::move(map));
    else
        slot.maps.push_back(std::move(map));
}

void addExtras(MaterialSlot &slot, const tinyxml2::XMLElement &element)
{
    for (const tinyxml2::XMLAttribute *a = element.FirstAttribute(); a; a = a->Next()) {
        // A cut name or value would be another parameter or another number: skip it.
        if (std::strlen(a->Name()) > kMaterialNameMaxLength || std::strlen(a->Value()) > kMaterialNameMaxLength)
            continue;
        ExtraValue extra;
        extra.name = a->Name();
        extra.nameCode = extraValueCode(extra.name);
        extra.value = a->Value();
        slot.extras.push_back(std::move(extra));
    }
}

// Layout A: the maps are elements named after their kind, beside "extra_values".
void readLayoutA(MaterialSlot &slot, const tinyxml2::XMLElement &material, const MapFolder &mapBase)
{
    slot.type = "regular";
    for (const tinyxml2::XMLElement *child = material.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        if (std::strcmp(child->Name(), "extra_values") == 0) {
            addExtras(slot, *child);
            continue;
        }
        const char *type = child->Attribute("type");
        const char *name = child->Attribute("name");
        if (!type || !name)
            continue;
        // The kind comes from the element's name, but the place at the front depends on its "type"
        // attribute.
        addMap(slot, mapBase, child->Name(), name, std::strcmp(type, "diffuse") == 0);
    }
}

// Layout B, the common one: "map" elements with "type" and "name", one "extra_values".
void readLayoutB(MaterialSlot &slot, const tinyxml2::XMLElement &material, const MapFolder &mapBase)
{
    const char *type = material.Attribute("type");
    slot.type = type ? cut(type, kMaterialTypeMaxLength) : std::string("unknown");
    for (const tinyxml2::XMLElement *map = material.FirstChildElement("map"); map;
         map = map->NextSiblingElement("map")) {
        const char *kind = map->Attribute("type");
        const char *name = map->Attribute("name");
        if (!kind || !name || std::strcmp(name, "null") == 0)
            continue;
        addMap(slot, mapBase, kind, name, std::strcmp(kind, "diffuse") == 0);
    }
    // Only the first "extra_values" is read here, while layout A adds the attributes of each one.
    if (const tinyxml2::XMLElement *extras = material.FirstChildElement("extra_values"))
        addExtras(slot, *extras);
}

} // namespace

int32_t materialTypeCode(std::string_view name)
{
    // A name not in the table gives 4 (other), not 0 (unknown); layout B gets 0 when the "type"
    // attribute is absent, because it then stores "unknown".
    return codeIn(kMaterialTypeNames, name, MaterialTypeOther);
}

int32_t mapKindCode(std::string_view name)
{
    return codeIn(kMapKindNames, name, MapKindUndefined);
}

int32_t extraValueCode(std::string_view name)
{
    return codeIn(kExtraValueNames, name, ExtraValueUndefined);
}

std::string safePathComponent(std::string_view text)
{
    std::string component(text);
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative and all become "_". For example, "a/../b.png" becomes "a_.._b.png".
    for (char &c : component) {
        // Backslash counts too: the package may have come from a Windows archive.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    }
    if (component == "." || component == "..")
        return std::string();
    return component;
}

std::string materialDescriptionPath(const std::string &fbxPath)
{
    std::string path = fbxPath.substr(0, fbxPath.size() - std::min<std::size_t>(3, fbxPath.size())) + "xml";
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

bool readMaterialDescription(const std::string &path, std::size_t slotCount,
                             MaterialDescription &description, std::string *whyNot)
{
    auto fail = [whyNot](std::string reason) {
        if (whyNot)
            *whyNot = std::move(reason);
        return false;
    };

    // At least one slot must exist because slotIndexOf() falls back to index 0. Earlier contents
    // are lost even when the read then fails.
    description.materialSlots.assign(std::max<std::size_t>(slotCount, 1), MaterialSlot());
    description.twoSided = false;

    const std::size_t lastSlash = path.rfind('/');
    if (lastSlash == std::string::npos)
        return fail("material description path without folder: " + path);
    const std::string folder = path.substr(0, lastSlash);

    std::error_code error;
    // A file directly under the root, such as "/x.xml", has an empty folder text, hence the "/".
    // An error here does not end the read: it leaves realPackage empty, and maps whose files exist
    // are then left out.
    const std::filesystem::path realFolder = std::filesystem::canonical(folder.empty() ? "/" : folder, error);

    // With entities decoded at parsing, a separator written as a character reference is already a
    // plain "/" when safePathComponent() sees the name.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
        return fail("material description " + path + ": " + document.ErrorStr());
    const tinyxml2::XMLElement *root = document.RootElement();
    if (!root)
        return fail("material description " + path + " has no root element");

    for (const tinyxml2::XMLElement *material = root->FirstChildElement(); material;
         material = material->NextSiblingElement()) {
        const char *id = material->Attribute("id");
        // A cut id could select another material's slot, so a long one skips the whole material.
        if (!id || std::strlen(id) > kMaterialIdMaxLength)
            continue;

        MaterialSlot &slot = description.materialSlots[slotIndexOf(id, description.materialSlots.size())];
        // Several ids can share a slot, as "0" and "1" do; the last material in the file replaces
        // the earlier one entirely instead of adding to its maps.
        slot = MaterialSlot();
        slot.id = id;
        // "maps_" + id is one component: its separators are replaced like a file name's.
        const MapFolder mapBase{folder + "/" + safePathComponent(std::string("maps_") + id) + "/",
                                error ? std::filesystem::path() : realFolder};
        // A child element named "diffuse" is what marks layout A.
        if (material->FirstChildElement("diffuse"))
            readLayoutA(slot, *material, mapBase);
        else
            readLayoutB(slot, *material, mapBase);
        slot.typeCode = materialTypeCode(slot.type);
        // One such material sets the flag for the whole description, and it stays set even if a
        // later material replaces that slot. The importer then gives back faces their material
        // too.
        if (slot.typeCode == MaterialTypeTwoSided || slot.typeCode == MaterialTypeMultimaterial)
            description.twoSided = true;
    }
    return true;
}
