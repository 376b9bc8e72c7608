/*
 * Turns a host run's output and the model it saved into one text that can be compared with an
 * expected one. importSummary first filters the host's lines, then loads the model if one was
 * written, rounds its numbers, replaces each V-Ray text by a digest and appends the canonical
 * form. These changes are made in the loaded document and have to come before canonicalSummary,
 * which prints what it finds there. Each early return still gives a finished summary that ends in
 * a newline.
 */
#include "ImportSummary.h"

#include "OrderedJson.h"
#include "SkpDocument.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace {

// Keeps nine decimals: 0.30000000000000004 becomes 0.3. A value such as -1e-10 rounds to -0.0,
// which compares equal to 0.0 and is replaced by it.
double rounded(double v)
{
    const double r = std::round(v * 1e9) / 1e9;
    return r == 0.0 ? 0.0 : r; // no "-0"
}

// Changes one entity set in place and does not follow instances into their definitions, so the
// caller runs it for the model and for each definition.
void roundEntities(skp::Entities &e)
{
    for (skp::Point3 &p : e.vertices) {
        p.x = rounded(p.x);
        p.y = rounded(p.y);
        p.z = rounded(p.z);
    }
    for (skp::Face &f : e.faces) {
        // A corner without a UV stays without one; only values that are present are rounded.
        for (skp::FaceSide *side : {&f.front, &f.back})
            for (std::optional<skp::Uv> &uv : side->uv)
                if (uv) {
                    uv->u = rounded(uv->u);
                    uv->v = rounded(uv->v);
                }
    }
    for (skp::Instance &i : e.instances)
        for (double &v : i.transform)
            v = rounded(v);
}

bool interesting(const std::string &key, const std::string &value)
{
    // rfind with position 0 is a starts-with test: "List(a)" matches, "My List" does not. An empty
    // value can qualify only through its key.
    return (!value.empty() && value[0] == '/') || value.rfind("List", 0) == 0 || value.rfind("Color( ", 0) == 0 ||
           key == "file" || key == "fresnel_ior" || key == "fresnel_ior_float" || key == "refract_ior_float";
}

// One line describing a "VRayPlugins" value stored under `path`.
std::string pluginDigest(const std::string &path, const std::string &text)
{
    OrderedJson json;
    std::string error;
    if (!OrderedJsonReader::parse(text, json, error))
        return "INVALID JSON: " + error;
    const std::vector<std::string> keys = json.keys();
    // Compares names, order and number at once, so a missing, extra or repeated member ends here.
    // The member() calls below rely on this: none of them can answer null.
    if (keys != std::vector<std::string>{"name", "class", "type", "version", "params", "userData"})
        return "INVALID member order";
    if (json.member("name")->text != path)
        return "INVALID name " + json.member("name")->text;
    if (json.member("version")->kind != OrderedJson::Number)
        return "INVALID version";
    std::string out = json.member("class")->text + " " + json.member("type")->text + " v" + json.member("version")->text;
    for (const char *section : {"params", "userData"}) {
        const OrderedJson *object = json.member(section);
        if (object->kind != OrderedJson::Object)
            return std::string("INVALID ") + section;
        // The count covers all members, though only the interesting ones are listed. Three params,
        // one of them a file, give " params 3 file=a.png".
        out += std::string(" ") + section + " " + std::to_string(object->members.size());
        for (const auto &m : object->members) {
            // One value that is not a string replaces the whole digest, including what was
            // collected so far.
            if (m.second.kind != OrderedJson::String)
                return "INVALID value of " + m.first;
            if (interesting(m.first, m.second.text))
                out += " " + m.first + "=" + m.second.text;
        }
    }
    return out;
}

} // namespace

QString importSummary(const HostRun &run, const QString &outputPath, const QString &packageDir)
{
    QStringList lines;
    lines << "progress";
    // The host records each report as its percent, message and cancellation query.
    QString percent;
    bool written = false;
    for (const QString &line : run.stdoutText.split('\n')) {
        // For "progress 3 percent 40" the spaces are at 8 and 10, so `call` is "percent 40" and
        // `percent` becomes "40". It is printed only in front of the messages that follow, until
        // the next percent report.
        const int firstSpace = line.indexOf(' ');
        const int secondSpace = line.indexOf(' ', firstSpace + 1);
        if (line.startsWith("progress ") && secondSpace > 0) {
            const QString call = line.mid(secondSpace + 1);
            if (call.startsWith("percent "))
                percent = call.mid(8);
            else if (call.startsWith("message "))
                lines << "  " + percent + " " + call.mid(8);
            else if (call == "cancelled? yes")
                lines << "  cancelled";
        } else if (line.startsWith("result ") || line.startsWith("live objects ") ||
                   line.startsWith("initialize depth ")) {
            lines << line;
        } else if (line == "written yes") {
            written = true;
        }
    }
    lines << QStringLiteral("exit code %1").arg(run.exitCode);
    // The host's word alone does not prove that the file is there, and a file alone could be an
    // older one.
    if (!written || !QFileInfo::exists(outputPath)) {
        lines << "no model written";
        return lines.join('\n') + '\n';
    }

    skp::LoadResult loaded = skp::loadDocument(outputPath.toStdString());
    if (!loaded.ok) {
        lines << "model unreadable: " + QString::fromStdString(loaded.error);
        return lines.join('\n') + '\n';
    }
    skp::Document &d = loaded.document;
    roundEntities(d.entities);
    for (skp::Definition &definition : d.definitions)
        roundEntities(definition.entities);
    // The attribute's key goes in as the path that the text's own name must repeat.
    for (skp::Material &material : d.materials)
        for (skp::AttributeDictionary &dictionary : material.dictionaries)
            if (dictionary.name == "VRayPlugins")
                for (skp::AttributeValue &value : dictionary.values)
                    value.value.text = pluginDigest(value.key, value.value.text);

    QString model = QString::fromStdString(skp::canonicalSummary(d));
    // Keeps the summary independent of the folder in which the package happens to lie.
    model.replace(packageDir, "<package>");
    lines << "model";
    return lines.join('\n') + '\n' + model;
}
