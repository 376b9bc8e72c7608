/*
 * Turns each material slot into an ordered list of plug-in paths with their JSON texts, plus three
 * info pairs. The builder calls buildEntry once per scene material; that gathers members from the
 * fixed tables and from the slot's maps and extra values, and pluginJson turns them into text
 * through appendJsonString. Plug-ins refer to one another by path text alone, so a path must be
 * spelled the same where it is defined and where it is named. Within an entry a plug-in comes
 * after the ones it names, which puts the material last.
 */
#include "VRayMaterialJson.h"

#include <algorithm>
#include <cstdio>

namespace {

// Values are text even where they look like numbers, because the writer quotes all members alike.
struct FixedMember
{
    const char *key;
    const char *value;
};

using Members = std::vector<TextPair>;

// BRDF params that do not depend on the slot. append does not look for an existing key, so a key
// that appendMapMembers or appendExtraMembers adds to the params must stay out of this table, or
// the JSON object would hold it twice.
constexpr FixedMember kBrdfParams[] = {
    {"anisotropy", "0"}, {"anisotropy_axis", "2"}, {"anisotropy_derivation", "0"},
    {"anisotropy_rotation", "0"}, {"anisotropy_uvwgen", ""}, {"brdf_type", "4"},
    {"dispersion", "50"}, {"dispersion_on", "0"}, {"environment_override", "Color(0,0,0)"},
    {"environment_priority", "0"}, {"gtr_gamma", "2"}, {"gtr_oldGamma", "0"},
    {"hilight_glossiness", "1"}, {"hilight_glossiness_lock", "1"}, {"hilight_soften", "0"},
    {"metalness", "0"}, {"option_cutoff", "0.001"}, {"option_double_sided", "1"},
    {"option_energy_mode", "0"}, {"option_fix_dark_edges", "1"}, {"option_glossy_fresnel", "0"},
    {"option_glossy_rays_as_gi", "1"}, {"option_reflect_on_back", "0"},
    {"option_use_irradiance_map", "1"}, {"option_use_roughness", "0"},
    {"refl_imap_color_thresh", "0.25"}, {"refl_imap_max_rate", "1"}, {"refl_imap_min_rate", "-1"},
    {"refl_imap_norm_thresh", "0.4"}, {"refl_imap_samples", "20"}, {"refl_interpolation_on", "0"},
    {"reflect_affect_alpha", "0"}, {"reflect_depth", "5"}, {"reflect_dim_distance", "100"},
    {"reflect_dim_distance_falloff", "0"}, {"reflect_dim_distance_on", "0"},
    {"reflect_exit_color", "Color(0,0,0)"}, {"reflect_subdivs", "8"}, {"reflect_trace", "1"},
    {"refr_imap_color_thresh", "0.25"}, {"refr_imap_max_rate", "1"}, {"refr_imap_min_rate", "-1"},
    {"refr_imap_norm_thresh", "0.4"}, {"refr_imap_samples", "20"}, {"refr_interpolation_on", "0"},
    {"refract_exit_color", "Color(0,0,0)"}, {"refract_exit_color_on", "0"},
    {"self_illumination", ""}, {"self_illumination_gi", "1"}, {"translucency", "0"},
    {"translucency_light_mult", "1"}, {"translucency_scatter_coeff", "0"},
    {"translucency_scatter_dir", "1"}, {"translucency_thickness", "1000"},
    {"use_environment_override", "0"},
};

// Texture slots start here with an empty path and their switch at "0"; a map kind writes its own
// path with the switch at "1".
constexpr FixedMember kBrdfUserData[] = {
    {"anisotropy_float", "0"}, {"anisotropy_rotation_float", "0"}, {"anisotropy_rotation_tex", ""},
    {"anisotropy_rotation_tex_mult", "1"}, {"anisotropy_rotation_tex_on", "0"},
    {"anisotropy_tex", ""}, {"anisotropy_tex_mult", "1"}, {"anisotropy_tex_on", "0"},
    {"anisotropy_uvwgen_channel", "1"}, {"environment_override_color", "Color(0,0,0)"},
    {"environment_override_tex", ""}, {"environment_override_tex_mult", "1.0"},
    {"environment_override_tex_on", "0"}, {"hilight_glossiness_float", "1"},
    {"hilight_glossiness_tex", ""}, {"hilight_glossiness_tex_mult", "1"},
    {"hilight_glossiness_tex_on", "0"}, {"linear_workflow", "0"}, {"refract_glossiness_float", "1"},
    {"refract_glossiness_tex", ""}, {"refract_glossiness_tex_mult", "1"},
    {"refract_glossiness_tex_on", "0"}, {"roughness_float", "0"}, {"roughness_tex", ""},
    {"roughness_tex_mult", "1"}, {"roughness_tex_on", "0"}, {"texture_multiplier_mode", "0"},
    {"translucency_color_color", "Color(1,1,1)"}, {"translucency_color_tex", ""},
    {"translucency_color_tex_mult", "1"}, {"translucency_color_tex_on", "0"},
};

// The MtlASGVIS params are cut into three tables because "brdfs" and "displace_tex" depend on the
// slot. buildEntry puts those two in the gaps, which keeps the whole list in alphabetical order.
constexpr FixedMember kAsgvisParamsBeforeBrdfs[] = {
    {"alpha", "1"}, {"alpha_tex", ""}, {"alpha_tex_mult", "1"}, {"bg_color", "Color(1,1,1)"},
    {"bg_tex", ""}, {"bg_tex_mult", "1"},
};

constexpr FixedMember kAsgvisParamsBeforeDisplaceTex[] = {
    {"bump_delta_scale", "1"}, {"bump_on", "0"}, {"bump_shadows", "0"}, {"bump_tex", ""},
    {"bump_tex_mult", "1.0"}, {"bump_tex_mult_tex", ""}, {"cast_shadow", "1"}, {"channels", ""},
    {"compute_bump_for_shadows", "1"}, {"disable_volume_fog", "0"}, {"displace_2d", "0"},
    {"displace_2d_filter_blur", "0.001"}, {"displace_2d_filter_texture", "0"},
    {"displace_2d_multi_tile", "0"}, {"displace_2d_precision", "8"},
    {"displace_2d_resolution", "256"}, {"displace_continuity", "1"},
    {"displace_edge_length", "4.0"}, {"displace_max_subdivs", "256"}, {"displace_on", "1"},
    {"displace_shift", "0.0"},
};

constexpr FixedMember kAsgvisParamsAfterDisplaceTex[] = {
    {"displace_tex_mult", "1.0"}, {"displace_use_globals", "0"}, {"displace_view_dependent", "1"},
    {"displace_water_level", "0"}, {"double_sided", "1"}, {"gi_color", "Color(0,0,0)"},
    {"gi_tex", ""}, {"gi_tex_mult", "1"}, {"ignore_objects", "0"}, {"map_type", "0"},
    {"material_id_color", "Color(1.0, 1.0, 1.0)"}, {"normal_uvwgen", ""},
    {"only_visible_in_secondary", "0"}, {"override_bg", "0"}, {"override_gi", "0"},
    {"override_reflect", "0"}, {"override_refract", "0"}, {"reflect_color", "Color(1,1,1)"},
    {"reflect_tex", ""}, {"reflect_tex_mult", "1"}, {"refract_color", "Color(1,1,1)"},
    {"refract_tex", ""}, {"refract_tex_mult", "1"}, {"short_circuit", "0"},
};

// Nothing in the user data of the older material class depends on the slot, so this table is all
// of it.
constexpr FixedMember kAsgvisUserData[] = {
    {"bind_all_on", "1"}, {"bind_color_on", "1"}, {"bind_opacity_on", "1"},
    {"bind_texture_mode", "0"}, {"bind_texture_on", "1"}, {"displace_water_level_cache", "0"},
    {"displace_water_level_on", "0"}, {"effected_by_mtl_override", "1"}, {"map_type_cache", "0"},
    {"material_type", "Generic"}, {"normal_map_type", "1"}, {"reflect_on_backside", "0"},
    {"swatch_type", "generic"}, {"viewport_texture", ""},
};

// Follows "displacement", the one user data member of MtlSingleBRDF that depends on the slot.
constexpr FixedMember kSingleBrdfUserDataAfterDisplacement[] = {
    {"bind_all_on", "1"}, {"bind_color_on", "1"}, {"bind_opacity_on", "1"},
    {"bind_texture_mode", "0"}, {"bind_texture_on", "1"}, {"bump", ""},
    {"effected_by_mtl_override", "1"}, {"materialID", ""}, {"renderStats", ""},
    {"swatch_type", "generic"}, {"viewport_texture", ""},
};

// Continues the list that buildEntry starts with the members up to "bump_tex_color"; the two parts
// together are in alphabetical order.
constexpr FixedMember kBumpParamsAfterBumpTexColor[] = {
    {"bump_tex_float", ""}, {"bump_tex_mult", "1.0"}, {"bump_tex_mult_tex", "1.0"},
    {"compute_bump_for_shadows", "0"}, {"map_type", "0"}, {"maya_compatible", "0"},
    {"normal_map_mult", "1"}, {"normal_uvwgen", ""},
};

// Continues the list that buildEntry starts with the members up to "displacement_tex_color".
constexpr FixedMember kDisplacedMeshParamsAfterTex[] = {
    {"displacement_tex_float", ""}, {"edge_length", "4.0"}, {"filter_blur", "0.001"},
    {"filter_texture", "0"}, {"image_width", "0"}, {"keep_continuity", "0"}, {"map_channel", "1"},
    {"max_subdivs", "256"}, {"mesh", ""}, {"object_space_displacement", "0"}, {"precision", "8"},
    {"resolution", "256"}, {"static_displacement", "0"}, {"tight_bounds", "1"},
    {"use_bounds", "0"}, {"use_globals", "0"}, {"vector_displacement", "0"}, {"view_dep", "1"},
    {"water_level", "-1e+30"},
};

constexpr FixedMember kBitmapBufferParamsAfterFile[] = {
    {"filter_blur", "0.15"}, {"filter_type", "1"}, {"frame_number", "0"}, {"frame_offset", "0"},
    {"frame_sequence", "0"}, {"gamma", "1.0"}, {"ifl_end_condition", "0"},
    {"ifl_playback_rate", "1"}, {"ifl_start_frame", "0"}, {"interpolation", "0"},
    {"load_file", "1"}, {"maya_compatible", "0"}, {"use_data_window", "1"},
};

// Taking the table by array reference lets N be deduced, so a row can be added to a table without
// keeping a count anywhere.
template <std::size_t N>
void append(Members &members, const FixedMember (&fixed)[N])
{
    for (const FixedMember &m : fixed)
        members.emplace_back(m.key, m.value);
}

// For members whose values are made at run time, such as plug-in paths; the pairs are copied in
// the order given.
void append(Members &members, std::initializer_list<TextPair> pairs)
{
    members.insert(members.end(), pairs.begin(), pairs.end());
}

// Members keep their order. The comma goes before each member but the first, so an empty list
// gives "{}", which the UV generator relies on for its params.
void appendJsonObject(std::string &out, const Members &members)
{
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i)
            out += ',';
        appendJsonString(out, members[i].first);
        out += ':';
        appendJsonString(out, members[i].second);
    }
    out += '}';
}

// Only the version is written as a bare number. Name "/Oak", class "BRDFBump", type "BRDF",
// version 16, one param a = "1" and no user data give
// {"name":"/Oak","class":"BRDFBump","type":"BRDF","version":16,"params":{"a":"1"},"userData":{}}.
std::string pluginJson(const std::string &name, const char *pluginClass, const char *type,
                       int version, const Members &params, const Members &userData)
{
    std::string out = "{\"name\":";
    appendJsonString(out, name);
    out += ",\"class\":";
    appendJsonString(out, pluginClass);
    out += ",\"type\":";
    appendJsonString(out, type);
    out += ",\"version\":" + std::to_string(version) + ",\"params\":";
    appendJsonObject(out, params);
    out += ",\"userData\":";
    appendJsonObject(out, userData);
    out += '}';
    return out;
}

// Used for the texture, bitmap and UV plug-ins in both class sets; the BRDF, bump, displacement
// and material plug-ins get 16 or 9 instead.
constexpr int kTextureVersion = 8;

// The members that one map kind adds to the BRDF's params (P) and user data (U).
void appendMapMembers(int32_t kind, const std::string &colorOp, const std::string &bitmap,
                      Members &p, Members &u)
{
    // The params name the colour operation and the user data names the bitmap texture beneath it,
    // so the caller has to append plug-ins under both paths.
    switch (kind) {
    case MapKindDiffuse:
        append(p, {{"diffuse", colorOp}});
        append(u, {{"diffuse_tex", bitmap}, {"diffuse_color", "Color(0.218,0.218,0.218)"},
                   {"diffuse_tex_mult", "1"}, {"diffuse_tex_on", "1"}});
        break;
    case MapKindRoughness:
        append(p, {{"roughness", colorOp}});
        append(u, {{"roughness_tex", bitmap}, {"roughness_float", "0"},
                   {"roughness_tex_mult", "1"}, {"roughness_tex_on", "1"}});
        break;
    case MapKindGlossiness:
        append(p, {{"reflect_glossiness", colorOp}});
        append(u, {{"reflect_glossiness_tex", bitmap}, {"reflect_glossiness_float", "1"},
                   {"reflect_glossiness_tex_mult", "1"}, {"reflect_glossiness_tex_on", "1"}});
        break;
    case MapKindSpecular:
        append(p, {{"reflect", colorOp}});
        append(u, {{"reflect_tex", bitmap}, {"reflect_color", "Color(0,0,0)"},
                   {"reflect_tex_mult", "1"}, {"reflect_tex_on", "1"}});
        break;
    // No "refract_color" is written here: it comes from the slot's extra value, and adding it in
    // both places would repeat the key.
    case MapKindRefraction:
        append(p, {{"refract", colorOp}, {"refract_affect_alpha", "0"},
                   {"refract_affect_shadows", "1"}, {"refract_depth", "5"}});
        append(u, {{"refract_tex", bitmap}, {"refract_tex_mult", "1"}, {"refract_tex_on", "1"}});
        break;
    case MapKindOpacity:
        append(p, {{"opacity", colorOp}, {"opacity_mode", "2"}});
        append(u, {{"opacity_tex", bitmap}, {"opacity_float", "1"}, {"opacity_from_alpha_mode", "0"},
                   {"opacity_from_alpha_on", "1"}, {"opacity_tex_mult", "1"}, {"opacity_tex_on", "1"}});
        break;
    // As with refraction, the plain number "refract_ior_float" is left to the extra values.
    case MapKindIor:
        append(p, {{"refract_ior", colorOp}});
        append(u, {{"refract_ior_tex", bitmap}, {"refract_ior_tex_mult", "1"},
                   {"refract_ior_tex_on", "1"}});
        break;
    // The param itself is called "fog_color_tex", so its user data keys carry the suffix twice, as
    // in "fog_color_tex_tex".
    case MapKindFog:
        append(p, {{"fog_color_tex", colorOp}, {"fog_color", "Color(1,1,1)"}, {"fog_bias", "0"},
                   {"fog_mult", "1"}, {"fog_unit_scale_on", "1"}});
        append(u, {{"fog_color_tex_tex", bitmap}, {"fog_color_tex_color", "Color(1,1,1)"},
                   {"fog_color_tex_tex_mult", "1"}, {"fog_color_tex_tex_on", "1"}});
        break;
    default: // self-illumination and the two light kinds only get their textures
        break;
    }
}

// The two numbers are passed on as the text they came as, without parsing; only the colour is
// converted.
void appendExtraMembers(const ExtraValue &extra, Members &p, Members &u)
{
    switch (extra.nameCode) {
    case ExtraValueIor:
        // The Fresnel switch is written together with its index, so a slot without this extra
        // value has neither member.
        append(p, {{"fresnel_ior", extra.value}, {"fresnel", "1"}, {"fresnel_ior_lock", "0"}});
        append(u, {{"fresnel_ior_float", extra.value}, {"fresnel_ior_tex", ""},
                   {"fresnel_ior_tex_mult", "1.0"}, {"fresnel_ior_tex_on", "0"}});
        break;
    case ExtraValueRefractionColor:
        // A text that is not a hex colour still writes the member, with an empty value.
        append(u, {{"refract_color", HexColorToVRayColor(extra.value).value_or(std::string())}});
        break;
    case ExtraValueRefractionIor:
        append(u, {{"refract_ior_float", extra.value}});
        break;
    default:
        break;
    }
}

// Bitmap, UV generator, no-UV colour and the texture itself, for texture path `t`.
void addTextureSet(std::vector<TextPair> &plugins, const std::string &t, std::string file)
{
    // `file` is a copy, so the slot keeps its own path. "C:\maps\oak.png" is written as
    // "C:/maps/oak.png"; a backslash left in would be doubled by the JSON escaping.
    std::replace(file.begin(), file.end(), '\\', '/');
    Members bitmapParams = {{"allow_negative_colors", "0"}, {"color_space", "2"}, {"file", file}};
    append(bitmapParams, kBitmapBufferParamsAfterFile);
    // The path is both the pair's key and the "name" inside the JSON, here and for the other
    // plug-ins, so the two must change together.
    plugins.emplace_back(t + "/BitmapBuffer",
                         pluginJson(t + "/BitmapBuffer", "BitmapBuffer", "bitmap", kTextureVersion, bitmapParams, {}));
    // This plug-in and the next carry no members of their own; they are written because the
    // texture below names their paths.
    plugins.emplace_back(t + "/UVWGenChannel",
                         pluginJson(t + "/UVWGenChannel", "UVWGenChannel", "uvw", kTextureVersion, {}, {}));
    plugins.emplace_back(t + "/nouvw_color",
                         pluginJson(t + "/nouvw_color", "TexCombineColor", "texture", kTextureVersion, {}, {}));
    const Members bitmapTextureParams = {
        {"bitmap", t + "/BitmapBuffer"}, {"nouvw_color", t + "/nouvw_color"}, {"uvwgen", t + "/UVWGenChannel"}};
    plugins.emplace_back(t, pluginJson(t, "TexBitmap", "texture", kTextureVersion, bitmapTextureParams, {}));
}

// A slot without maps still gives three plug-ins: BRDF, bump and material. An ordinary map adds
// five (four from addTextureSet and its colour operation), a normal map four and a displacement
// map five. A slot with a diffuse and a normal map thus gives 3 + 5 + 4 = 12 pairs.
VRayMaterialEntry buildEntry(const MaterialSlot &slot, bool singleBrdf)
{
    VRayMaterialEntry entry;
    std::vector<TextPair> &plugins = entry.pluginPairs;
    // The material calls further down repeat 16 and 9 as literals, so a new number has to be set
    // there too.
    const int version = singleBrdf ? 16 : 9;

    const std::string &s = slot.sketchupName;
    // For the name "Oak" these are "/Oak", "/Oak/VRayBRDF" and "/Oak/kiv_normal_brdf".
    const std::string m = "/" + s;
    const std::string b = m + "/VRayBRDF";
    const std::string n = m + "/kiv_normal_brdf";

    Members p, u;
    append(p, kBrdfParams);
    append(u, kBrdfUserData);
    // Both point into slot.maps, which stays unchanged during this call. If a slot holds several
    // maps of one of these kinds, the last one is used.
    const MapEntry *normalMap = nullptr;
    const MapEntry *displacementMap = nullptr;

    for (const MapEntry &map : slot.maps) {
        if (map.kindCode == MapKindUndefined)
            continue;
        // Normal and displacement maps do not belong to the BRDF: they are set aside here and get
        // their plug-ins after it.
        if (map.kindCode == MapKindNormal) {
            normalMap = &map;
            continue;
        }
        if (map.kindCode == MapKindDisplacement) {
            displacementMap = &map;
            continue;
        }
        // The path comes from kindName while the members come from kindCode, so the names must
        // differ within a slot to keep the paths distinct. For "Oak" and the name "diffuse" the
        // texture path is "/Oak/VRayBRDF/kiv_diffuse/TexBitmap".
        const std::string a = b + "/kiv_" + map.kindName;
        const std::string t = a + "/TexBitmap";
        appendMapMembers(map.kindCode, a, t, p, u);
        addTextureSet(plugins, t, map.filePath);
        const Members colorOpParams = {{"color_a", t}, {"color_b", "AColor(0,0,0,0)"}, {"mode", "0"},
                                       {"mult_a", "1"}, {"mult_b", "1"}};
        plugins.emplace_back(a, pluginJson(a, "TexAColorOp", "texture", kTextureVersion, colorOpParams, {}));
    }
    for (const ExtraValue &extra : slot.extras)
        appendExtraMembers(extra, p, u);

    // The members become text here, so all maps and extra values must have been added by now.
    plugins.emplace_back(b, pluginJson(b, "BRDFVRayMtl", "BRDF", version, p, u));

    // Stays empty without a normal map; the bump plug-in then names no texture and has its texture
    // switch at "0".
    const std::string tn = normalMap ? n + "/TexBitmap" : std::string();
    if (normalMap)
        addTextureSet(plugins, tn, normalMap->filePath);
    // The bump plug-in is written even without a normal map, because the material names it and
    // reaches the BRDF only through "base_brdf".
    Members bumpParams = {{"additional_bump", ""}, {"base_brdf", b}, {"bump_delta_scale", "1"},
                          {"bump_map_mult", "1"}, {"bump_shadows", "0"}, {"bump_tex", ""},
                          {"bump_tex_color", tn}};
    append(bumpParams, kBumpParamsAfterBumpTexColor);
    const Members bumpUserData = {
        {"bump_map_type", "1"}, {"bump_tex_color_color", "Color(0.5,0.5,1)"}, {"bump_tex_color_tex", tn},
        {"bump_tex_color_tex_mult", "1"}, {"bump_tex_color_tex_on", normalMap ? "1" : "0"},
        {"bump_tex_mult_tex_float", "1.0"}, {"bump_tex_mult_tex_tex", ""},
        {"bump_tex_mult_tex_tex_mult", "1.0"}, {"bump_tex_mult_tex_tex_on", "1"},
        {"normal_map_type", "1"}, {"texture_multiplier_mode", "0"}};
    plugins.emplace_back(n, pluginJson(n, "BRDFBump", "BRDF", version, bumpParams, bumpUserData));

    // Stays empty without a displacement map, and the material then gets an empty displacement
    // reference in either class set.
    std::string d;
    if (displacementMap) {
        d = m + "/kiv_displacement_mesh";
        const std::string td = d + "/TexBitmap";
        addTextureSet(plugins, td, displacementMap->filePath);
        Members displacedParams = {
            {"cache_normals", "0"}, {"displace_2d", "0"}, {"displace_2d_multi_tile", "0"},
            {"displace_2d_transform", "Transform(Matrix(Vector(1,0,0),Vector(0,1,0),Vector(0,0,1)),Vector(0,0,0))"},
            {"displacement_amount", "1.0"}, {"displacement_shift", "0.0"}, {"displacement_tex_color", td}};
        append(displacedParams, kDisplacedMeshParamsAfterTex);
        const Members displacedUserData = {{"enabled", "1"}, {"water_level_cache", "0"}, {"water_level_on", "0"}};
        plugins.emplace_back(d, pluginJson(d, "GeomDisplacedMesh", "geometry", version, displacedParams,
                                           displacedUserData));
    }

    // Goes into both the plug-in's JSON and the info pairs, which have to agree.
    const char *materialClass = singleBrdf ? "MtlSingleBRDF" : "MtlASGVIS";
    if (singleBrdf) {
        // The scene name is the plain material name without the leading slash, as in
        // "ListString(Oak)".
        const Members params = {{"brdf", n}, {"double_sided", "1"}, {"scene_name", "ListString(" + s + ")"}};
        Members userData = {{"displacement", d}};
        append(userData, kSingleBrdfUserDataAfterDisplacement);
        plugins.emplace_back(m, pluginJson(m, materialClass, "material", 16, params, userData));
    } else {
        Members params;
        append(params, kAsgvisParamsBeforeBrdfs);
        // The older class takes a list of BRDFs, here with one item: "List(/Oak/kiv_normal_brdf)".
        append(params, {{"brdfs", "List(" + n + ")"}});
        append(params, kAsgvisParamsBeforeDisplaceTex);
        append(params, {{"displace_tex", d}});
        append(params, kAsgvisParamsAfterDisplaceTex);
        Members userData;
        append(userData, kAsgvisUserData);
        plugins.emplace_back(m, pluginJson(m, materialClass, "material", 9, params, userData));
    }

    // "main_plugin" holds the key of the material's own pair in pluginPairs, the root from which
    // the other paths are followed.
    entry.infoPairs = {{"class", materialClass}, {"main_plugin", m}, {"type", "material"}};
    return entry;
}

// Gives 0 to 15, or -1 for any other character, which HexColorToVRayColor takes as a reason to
// give no colour.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// Entry i belongs to scene material i. Five slots with a count of three give three entries, and
// the last two slots are ignored.
void VRayMaterialJsonBuilder::build(const std::vector<MaterialSlot> &materialSlots, std::size_t sceneMaterialCount,
                                    bool versionAtLeast40000)
{
    // A second build replaces the earlier entries instead of adding to them.
    m_entries.clear();
    m_entries.reserve(sceneMaterialCount);
    // Declared const so that both sides of the conditional below have the same type and the chosen
    // slot is passed by reference, not copied.
    const MaterialSlot empty;
    for (std::size_t i = 0; i < sceneMaterialCount; ++i)
        m_entries.push_back(buildEntry(i < materialSlots.size() ? materialSlots[i] : empty, versionAtLeast40000));
}

void VRayMaterialJsonBuilder::clear()
{
    m_entries.clear();
    // Clearing alone would keep the vector's capacity; this asks for that memory to be given back
    // as well.
    m_entries.shrink_to_fit();
}

std::optional<std::string> HexColorToVRayColor(std::string_view text)
{
    // The lengths count the leading sign: six digits or three.
    if (text.size() != 7 && text.size() != 4)
        return std::nullopt;
    const std::string_view digits = text.substr(1);
    int d[6];
    for (std::size_t i = 0; i < 6; ++i) {
        // The short form stands for each digit written twice: "#abc" is "#aabbcc".
        const char c = digits.size() == 3 ? digits[i / 2] : digits[i];
        d[i] = hexDigit(c);
        if (d[i] < 0)
            return std::nullopt;
    }
    // Each pair of digits is a byte scaled to 0..1. "#3366cc" gives 51, 102 and 204, hence "Color(
    // 0.200000, 0.400000, 0.800000 )".
    const float red = static_cast<float>(d[0] * 16 + d[1]) / 255.0f;
    const float green = static_cast<float>(d[2] * 16 + d[3]) / 255.0f;
    const float blue = static_cast<float>(d[4] * 16 + d[5]) / 255.0f;
    // Ample room: each component lies in 0..1 and prints as eight characters, so the text is 37
    // characters long.
    char out[96];
    std::snprintf(out, sizeof out, "Color( %f, %f, %f )", static_cast<double>(red), static_cast<double>(green),
                  static_cast<double>(blue));
    return std::string(out);
}

// Adds to `out` without clearing it, so callers can build a larger text piece by piece.
void appendJsonString(std::string &out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Where plain char is signed, bytes from 0x80 up would be negative and pass the ASCII test
        // below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF)
        // is copied as it is.
        std::size_t length = 0;
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form. The bytes C0 80 decode to 0, which is less than 0x80, and are refused.
        unsigned int lowest = 0;
        if ((c & 0xe0) == 0xc0) { length = 2; lowest = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; lowest = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; lowest = 0x10000; }
        // The length is checked before any following byte is read, so a sequence cut off at the
        // end of the text is not read past it. A stray continuation byte matches no lead pattern
        // and leaves the length at 0.
        bool valid = length != 0 && i + length <= text.size();
        // The shift leaves the lead byte's payload bits: 0x1f, 0x0f or 0x07 for two, three or four
        // bytes. For C3 A9 that is 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
        unsigned int codePoint = valid ? (c & (0x7f >> length)) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        valid = valid && codePoint >= lowest && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
        if (valid) {
            out.append(text.data() + i, length);
            i += length;
        } else {
            // Only one byte is skipped, so that a valid character right after a bad byte is still
            // found. A three-byte sequence cut off after E2 82 therefore gives two replacements.
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}
