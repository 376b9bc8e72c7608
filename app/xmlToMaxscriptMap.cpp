/*
 * Turns a material XML file into MAXScript text that builds the materials in 3ds Max and assigns
 * them to the selection. loadMaterialList has to run first, because it stores the falloff path,
 * root type, count and material records that the later methods read. scriptBody then joins the
 * definitions, the opening of the handler function, the parameter and bitmap lines, the renderer
 * block and the assignment. maxscriptBuild and maxscriptBuildConverter differ in the tail that
 * closes the handler and in what follows it. Names from the XML are checked against fixed lists
 * and its free text is quoted before it enters the script.
 */
#include "xmlToMaxscriptMap.h"

#include "RegistryHelperClass.h"
#include "SafePath.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

// The map kinds and parameter names that the script structures define
// (KivRegularMaps and KivMapsParameters of the definitions template). A line
// for anything else would assign an undefined member and stop the script.
const QSet<QString> &knownMapKinds()
{
    // Entries are lowercase, so a type must be lowercased before the lookup. The set is built
    // once, on the first call.
    static const QSet<QString> kinds = {
        QStringLiteral("diffuse"), QStringLiteral("normal"), QStringLiteral("displacement"),
        QStringLiteral("glossiness"), QStringLiteral("metalness"), QStringLiteral("specular"),
        QStringLiteral("opacity"), QStringLiteral("self_illumination"), QStringLiteral("roughness"),
        QStringLiteral("reflectivity"), QStringLiteral("fog"), QStringLiteral("refraction"),
        QStringLiteral("ior"), QStringLiteral("lightcolor"), QStringLiteral("lightopacity"),
        QStringLiteral("anisotropy"), QStringLiteral("ssscolor"), QStringLiteral("volumetricfraction"),
        QStringLiteral("translucencycolor"), QStringLiteral("absorptioncolor"),
        QStringLiteral("scatteringcolor")};
    return kinds;
}

const QSet<QString> &knownParameterNames()
{
    // An accepted name goes into the script exactly as spelled here, behind "kivMap_", so each
    // spelling has to equal the member name in the script structure.
    static const QSet<QString> names = {
        QStringLiteral("ior"), QStringLiteral("anisotropy"), QStringLiteral("bump_amount"),
        QStringLiteral("diffusecolor"), QStringLiteral("displacement_amount"),
        QStringLiteral("emitonbothsides"), QStringLiteral("exitcolor"), QStringLiteral("fogbias"),
        QStringLiteral("fogcolor"), QStringLiteral("fogmultiplier"), QStringLiteral("lightcolor"),
        QStringLiteral("lightdirectionality"), QStringLiteral("lightintensity"),
        QStringLiteral("lvl_max"), QStringLiteral("refractioncolor"),
        QStringLiteral("refractionglossines"), QStringLiteral("refractionior"),
        QStringLiteral("refractionlevel"), QStringLiteral("rotation"),
        QStringLiteral("roughnessworkflow"), QStringLiteral("specularcolor"),
        QStringLiteral("fallofftype"), QStringLiteral("maxdepth"), QStringLiteral("sssamount"),
        QStringLiteral("sssradius"), QStringLiteral("ssstype"), QStringLiteral("volumetricfraction"),
        QStringLiteral("volumetricdistance"), QStringLiteral("singlebounce"),
        QStringLiteral("tiling")};
    return names;
}

// A value goes into the script unquoted only when MAXScript reads it as the
// same plain number: no sign but minus, no padding, no hex, nan or inf.
bool isPlainDecimal(const QString &value)
{
    // The \z anchor matters: $ would also accept a trailing line feed, which would then break the
    // script line. "-1.5e3" matches, while "+1", ".5" and "0x10" do not.
    static const QRegularExpression plain(
        QStringLiteral("\\A-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]{1,3})?\\z"));
    if (!plain.match(value).hasMatch())
        return false;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // The pattern limits the exponent to three digits but not the size of the number. "1e999"
    // matches it, overflows a double and is refused here, so it ends up as quoted text.
    return ok && std::isfinite(number);
}

bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || u == 0x7f;
}

// Decides how a value will be written: numbers and switches go into the script bare, everything
// else is quoted later. A number keeps its original spelling, so no digits are lost by converting
// it to a double and back.
XmlToMaxscriptMap::MaterialParameter readParameter(const QString &name, const QString &value)
{
    XmlToMaxscriptMap::MaterialParameter parameter;
    parameter.name = name;
    const QString lowered = value.toLower();
    if (isPlainDecimal(value)) {
        parameter.kind = XmlToMaxscriptMap::MaterialParameter::Number;
        parameter.value = value;
    } else if (lowered == QLatin1String("true") || lowered == QLatin1String("false")) {
        parameter.kind = XmlToMaxscriptMap::MaterialParameter::Switch;
        // Stored in lowercase, so "TRUE" in the XML becomes true in the script.
        parameter.value = lowered;
    } else {
        parameter.kind = XmlToMaxscriptMap::MaterialParameter::Text;
        parameter.value = value;
    }
    return parameter;
}

// The maps of one material that the script can use: a known kind and a file
// name that stays inside the material's texture folder.
QVector<XmlToMaxscriptMap::MaterialMap> readMaps(const QDomNodeList &maps, const QString &basePath, int number)
{
    QVector<XmlToMaxscriptMap::MaterialMap> result;
    for (int m = 0; m < maps.count(); ++m) {
        const QDomElement map = maps.at(m).toElement();
        const QString type = map.attribute(QStringLiteral("type"));
        const QString name = map.attribute(QStringLiteral("name"));
        // The test for an empty type also protects type.at(0) further down. A name of "null" in
        // any case means that the slot has no texture.
        if (type.isEmpty() || name.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            continue;
        const QString lowered = type.toLower();
        if (!knownMapKinds().contains(lowered))
            continue;
        const QString fileName = safePathComponent(name);
        if (fileName.isEmpty())
            continue;
        // The script member has a capital first letter and lowercase for the rest, whatever the
        // XML used: "DIFFUSE" and "diffuse" both give "Diffuse", and so kivDiffuseMapNode.
        QString kind = lowered;
        kind[0] = type.at(0).toUpper();
        // Each material has its own texture folder, numbered from 1. The first material's
        // "wood.png" becomes basePath/maps_1/wood.png.
        result.append({kind, QStringLiteral("%1/maps_%2/%3").arg(basePath, QString::number(number), fileName)});
    }
    return result;
}

// The known parameters of an "extra_values" element. Attributes come out of
// the DOM in hash order; sorted by their lowercased name the script is the
// same on every run, and of two spellings of one name the same one wins.
QVector<XmlToMaxscriptMap::MaterialParameter> readParameters(const QDomElement &extra)
{
    const QDomNamedNodeMap attributes = extra.attributes();
    QVector<QDomAttr> sorted;
    for (int a = 0; a < attributes.count(); ++a)
        sorted.append(attributes.item(a).toAttr());
    // Comparing the exact spelling on a tie makes the order total. XML names are case-sensitive,
    // so "IOR" and "ior" can stand on one element; "IOR" sorts first because capitals have lower
    // character codes.
    std::sort(sorted.begin(), sorted.end(), [](const QDomAttr &l, const QDomAttr &r) {
        const int byLowered = l.name().compare(r.name(), Qt::CaseInsensitive);
        return byLowered != 0 ? byLowered < 0 : l.name() < r.name();
    });
    QVector<XmlToMaxscriptMap::MaterialParameter> result;
    QSet<QString> seen;
    for (const QDomAttr &attribute : qAsConst(sorted)) {
        const QString name = attribute.name().toLower();
        // Only the first spelling in sorted order is kept. With "IOR" and "ior" both present, the
        // value of "IOR" is used and the other is dropped.
        if (!knownParameterNames().contains(name) || seen.contains(name))
            continue;
        seen.insert(name);
        result.append(readParameter(name, attribute.value()));
    }
    return result;
}

// The handler that the material and converter scripts share: it takes the
// selection (the objects just imported, or what the user picked), gives it
// unique names and prepares the materials array that the lines below fill.
const char *const kHandlerHead =
    "\nglobal kivImportHandler"
    "\nglobal kivErrorHandler"
    "\nfn kivErrorHandler ="
    "\n("
    "\n\tcallbacks.removeScripts #postImport id:#kivGlobalImporter"
    "\n\tcallbacks.removeScripts #importFailed id:#kivGlobalError"
    "\n)"
    "\nfn kivImportHandler ="
    "\n("
    "\n\tkivErrorHandler()"
    "\n\tlocal type = %1"
    "\n\tlocal gammaV = 1.0"
    "\n\tlocal KivMat = #()"
    "\n\tlocal kivOrginalName = \"\""
    "\n\tlocal objName = \"\""
    "\n\tif selection.count > 0 then"
    "\n\t("
    "\n\t\tkivOrginalName = selection[1].name"
    "\n\t\tfor obj in selection do obj.name = uniquename obj.name numDigits:5"
    "\n\t\tobjName = selection[1].name"
    "\n\t)"
    "\n\telse return 0"
    "\n\tlocal KivTotalMaterials = %2"
    "\n\tKivMat.count = KivTotalMaterials"
    "\n\tlocal kivMultiMaterial = multimaterial numsubs:KivTotalMaterials"
    "\n\tlocal kivSingleMaterial = undefined"
    "\n\tlocal twoSidedCount = 0"
    "\n\ttool nimraPlacer numPoints:1"
    "\n\t("
    "\n\t\ton freeMove do (for obj in selection do obj.pos = gridPoint)"
    "\n\t\ton mousePoint clickno do #stop"
    "\n\t)"
    "\n";

// The handler head declares kivSingleMaterial as undefined and creates kivMultiMaterial, so the
// renderer block placed between head and assignment has to fill the one used here. Exactly one
// material takes the first branch; any other count takes the second.
const char *const kAssignment =
    "\n\tif KivTotalMaterials == 1 then"
    "\n\t("
    "\n\t\tselection.material = undefined"
    "\n\t\tselection.material = kivSingleMaterial"
    "\n\t)"
    "\n\telse"
    "\n\t("
    "\n\t\tselection.material = undefined"
    "\n\t\tselection.material = kivMultiMaterial"
    "\n\t)"
    "\n";

// Closes the handler and runs it at once on the current selection, so no import is awaited and no
// callback is registered.
const char *const kMaterialTail =
    ")"
    "\nkivImportHandler()"
    "\n";

// Closes the handler and registers it to run after the next import. The ids must equal those in
// kivErrorHandler, which the handler calls first to remove both callbacks, so that one
// registration serves one import. The placing tool is started before the closing bracket because
// it is defined inside the handler.
const char *const kGeometryTail =
    "\tif selection.count > 0 do startTool nimraPlacer"
    "\n)"
    "\ncallbacks.addScript #postImport \"kivImportHandler()\" id:#kivGlobalImporter"
    "\ncallbacks.addScript #importFailed \"kivErrorHandler()\" id:#kivGlobalError"
    "\n";

// Only closes the handler. Neither a call nor a callback is added, since maxscriptBuildConverter
// appends its own text after it.
const char *const kConverterHandlerEnd = ")\n";

// Set once at start-up through isDebug; the template reader looks at it
// directly so that only the setting call is echoed on the console.
bool theDebug = false;

} // namespace

XmlToMaxscriptMap::XmlToMaxscriptMap(QObject *parent)
    : QObject(parent)
{
}

// With set false the flag stays as it is, value is ignored and the current state is returned. The
// flag belongs to the whole source file, so one call affects every instance.
bool XmlToMaxscriptMap::isDebug(bool set, bool value)
{
    if (set)
        theDebug = value;
    qDebug() << "isDebug set: " << set << value << theDebug;
    return theDebug;
}

// Builds a quoted MAXScript literal, quotes included. It works character by character, so a
// backslash added for one character is never escaped again: a"b\c becomes "a\"b\\c".
QString XmlToMaxscriptMap::maxscriptString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Control characters without an escape above are dropped, so the result can be shorter
            // than the input.
            if (!isControl(c))
                out += c;
            break;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Prefers the verbatim form @"...", in which backslashes are literal: in an ordinary literal the
// \n of C:\new would be read as a line feed. A verbatim string cannot hold a quote, so such paths,
// and those with control characters, take the escaped form.
QString XmlToMaxscriptMap::maxscriptPath(const QString &path)
{
    const bool verbatimSafe = !path.contains(QLatin1Char('"'))
        && std::none_of(path.cbegin(), path.cend(), isControl);
    if (verbatimSafe)
        return QLatin1String("@\"") + path + QLatin1Char('"');
    return maxscriptString(path);
}

// Appends to out instead of replacing it, and leaves it untouched when the file cannot be opened.
// Callers therefore pass in an empty array.
bool XmlToMaxscriptMap::readScriptFromResource(const QString &resourcePath,
                                               const QString &overrideFileName, QByteArray &out)
{
    // In debug mode only the override folder is read, with no fallback to the resource. The file
    // is opened anew on each call, so an edited template takes effect at the next build.
    const QString path = theDebug
        ? HelperClass::getScriptOverrideDir() + QLatin1Char('/') + overrideFileName
        : resourcePath;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out += file.readAll();
    return true;
}

void XmlToMaxscriptMap::writeFalloffLibrary(const QString &basePath)
{
    // Kept in a member because maxscriptStructuresDefinition later writes this path into the
    // script.
    m_falloffPath = basePath + QStringLiteral("/falloffMat.mat");
    QByteArray library;
    readScriptFromResource(QStringLiteral(":/MAXSCRIPTS/falloffMat"), QStringLiteral("falloffMat.mat"),
                           library);
    QFile file(m_falloffPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(library);
}

// Returns true only when the XML parses and holds at least one Material element.
bool XmlToMaxscriptMap::loadMaterialList(QString basePath, QString xmlName)
{
    writeFalloffLibrary(basePath);

    // Reset before the file is opened, so a failed load leaves an empty list with type "scan" and
    // not the materials of the previous file.
    m_materialCount = 0;
    m_materialRecords.clear();
    m_rootType = QStringLiteral("scan");

    QFile file(basePath + QLatin1Char('/') + xmlName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    if (!m_document.setContent(&file))
        return false;

    m_root = m_document.documentElement();
    m_materials = m_root.elementsByTagName(QStringLiteral("Material"));
    if (m_materials.isEmpty())
        return false;

    // Lowercased here because isMaterial compares with a lowercase word. A root element without a
    // type counts as "scan".
    m_rootType = m_root.attribute(QStringLiteral("type"), QStringLiteral("scan")).toLower();
    m_materialCount = m_materials.count();
    m_materialRecords.reserve(m_materialCount);

    for (int index = 0; index < m_materialCount; ++index) {
        // MAXScript arrays start at 1, and the maps_N folders use the same number.
        const int number = index + 1;
        const QDomElement material = m_materials.at(index).toElement();
        MaterialRecord record;
        record.type = material.attribute(QStringLiteral("type"), QStringLiteral("regular"));

        const QDomNodeList maps = material.elementsByTagName(QStringLiteral("map"));
        record.maps = readMaps(maps, basePath, number);
        // This looks at the raw map elements, not at the accepted ones: a material whose maps were
        // all refused still gets its parameters, one without any map element gets none. If
        // "extra_values" is absent, the null element has no attributes and the list stays empty.
        if (!maps.isEmpty())
            record.parameters =
                readParameters(material.elementsByTagName(QStringLiteral("extra_values")).at(0).toElement());
        m_materialRecords.append(record);
    }
    return true;
}

bool XmlToMaxscriptMap::isMaterial() const
{
    return m_rootType == QLatin1String("material");
}

// The falloff path is set by a line after the template text and outside the handler, so it is
// assigned as soon as the script runs.
QString XmlToMaxscriptMap::maxscriptStructuresDefinition()
{
    QByteArray prefix;
    readScriptFromResource(QStringLiteral(":/MAXSCRIPTS/definitionsPrefix"),
                           QStringLiteral("Structures_Nimra.ms"), prefix);
    return QString::fromUtf8(prefix) + QStringLiteral("\n falloffMaterialPath = ")
        + maxscriptPath(m_falloffPath) + QStringLiteral(" \n");
}

// Creates each KivMat entry and fills its values. This text has to precede the bitmap lines, which
// assign to members of the same entries.
QString XmlToMaxscriptMap::maxscriptParametersValuesWrapper() const
{
    QString block;
    for (int index = 0; index < m_materialRecords.size(); ++index) {
        const MaterialRecord &record = m_materialRecords.at(index);
        const QString n = QString::number(index + 1);
        block += QStringLiteral("\nKivMat[") + n + QStringLiteral("] = KivMaterial()");
        block += QStringLiteral("\nKivMat[") + n + QStringLiteral("].VAL.kivMap_type = ")
            + maxscriptString(record.type);
        for (const MaterialParameter &parameter : record.parameters) {
            // Only text is quoted. Numbers and switches were checked in readParameter and stay
            // bare, giving for example KivMat[1].VAL.kivMap_ior = 1.5.
            const QString value = parameter.kind == MaterialParameter::Text
                ? maxscriptString(parameter.value)
                : parameter.value;
            // The three-argument arg replaces all markers in one pass. With chained calls, a "%3"
            // inside a parameter value would be taken for a marker and replaced.
            block += QStringLiteral("\nKivMat[%1].VAL.kivMap_%2 = %3 ").arg(n, parameter.name, value);
        }
        block += QLatin1Char('\n');
    }
    return block;
}

QString XmlToMaxscriptMap::maxscriptBitmapsWrapper() const
{
    // Last map first: of two maps of one kind, the one earlier in the file is
    // assigned last and stays.
    QString block = QStringLiteral("\n");
    for (int index = 0; index < m_materialRecords.size(); ++index) {
        const QVector<MaterialMap> &maps = m_materialRecords.at(index).maps;
        // With diffuse maps a.png and then b.png in the file, the line for b.png is written first
        // and the one for a.png after it, so a.png remains.
        for (auto map = maps.crbegin(); map != maps.crend(); ++map) {
            block += QStringLiteral("\nKivMat[%1].RM.kiv%2MapNode = %3 ")
                         .arg(QString::number(index + 1), map->kind, maxscriptPath(map->texturePath));
        }
    }
    block += QLatin1Char('\n');
    return block;
}

// Both names are needed because the embedded resource and its override in debug mode are named
// differently. The bytes are decoded as UTF-8.
QString XmlToMaxscriptMap::renderTemplate(const char *resourceName, const char *overrideName)
{
    QByteArray text;
    readScriptFromResource(QLatin1String(":/MAXSCRIPTS/") + QLatin1String(resourceName),
                           QLatin1String(overrideName), text);
    return QString::fromUtf8(text);
}

// The renderer wrappers take no arguments and share one signature, so that maxscriptRenderEngine
// can keep pointers to them in its table.
QString XmlToMaxscriptMap::maxscriptStdRendererWrapper()
{
    return renderTemplate("standardRnd", "Renderer_standard.ms");
}

QString XmlToMaxscriptMap::maxscriptVRayRendererWrapper()
{
    return renderTemplate("vrayRnd", "Renderer_vray.ms");
}

QString XmlToMaxscriptMap::maxscriptCoronaRendererWrapper()
{
    return renderTemplate("coronaRnd", "Renderer_corona.ms");
}

QString XmlToMaxscriptMap::maxscriptArnoldRendererWrapper()
{
    return renderTemplate("arnoldRnd", "Renderer_arnold.ms");
}

QString XmlToMaxscriptMap::maxscriptFStormRendererWrapper()
{
    return renderTemplate("fstormRnd", "Renderer_fstorm.ms");
}

QString XmlToMaxscriptMap::maxscriptRedshiftRendererWrapper()
{
    return renderTemplate("redshiftRnd", "Renderer_redshift.ms");
}

QString XmlToMaxscriptMap::maxscriptOctaneRendererWrapper()
{
    return renderTemplate("octaneRnd", "Renderer_octane.ms");
}

// Relies on sourceFile and outPath, which maxscriptBuildConverter writes just before this text.
QString XmlToMaxscriptMap::maxscriptExportScript()
{
    return renderTemplate("exportScript", "ExporterScript.ms");
}

// A fixed engine inserts its block without a condition. Auto-detection inserts the blocks of all
// engines, each behind a test of the current renderer, so the choice is made when the script runs
// in 3ds Max.
QString XmlToMaxscriptMap::maxscriptRenderEngine(KivRenderEngine engine)
{
    switch (engine) {
    case AutoDetectEngine: {
        struct Guarded
        {
            const char *pattern;
            QString (XmlToMaxscriptMap::*block)();
        };
        static const Guarded engines[] = {
            {"Default*", &XmlToMaxscriptMap::maxscriptStdRendererWrapper},
            {"V_Ray*", &XmlToMaxscriptMap::maxscriptVRayRendererWrapper},
            {"Corona*", &XmlToMaxscriptMap::maxscriptCoronaRendererWrapper},
            {"Arnold*", &XmlToMaxscriptMap::maxscriptArnoldRendererWrapper},
            {"FStorm*", &XmlToMaxscriptMap::maxscriptFStormRendererWrapper},
            {"Redshift*", &XmlToMaxscriptMap::maxscriptRedshiftRendererWrapper},
            {"Octane*", &XmlToMaxscriptMap::maxscriptOctaneRendererWrapper},
        };
        QString block;
        bool first = true;
        for (const Guarded &guarded : engines) {
            // Each round after the first begins by closing the bracket that the previous one
            // opened, and the line after the loop closes the last. Templates must therefore keep
            // their own brackets balanced.
            block += first ? QStringLiteral("\n") : QStringLiteral(")\n");
            block += QStringLiteral("if matchPattern (renderers.current as string) pattern:\"%1\" then(\n")
                         .arg(QLatin1String(guarded.pattern));
            block += (this->*guarded.block)();
            first = false;
        }
        block += QStringLiteral(")\n");
        return block;
    }
    case VRayEngine: return maxscriptVRayRendererWrapper();
    case CoronaEngine: return maxscriptCoronaRendererWrapper();
    case ArnoldEngine: return maxscriptArnoldRendererWrapper();
    case FStormEngine: return maxscriptFStormRendererWrapper();
    case RedshiftEngine: return maxscriptRedshiftRendererWrapper();
    case OctaneEngine: return maxscriptOctaneRendererWrapper();
    // The engine is a cast integer from the settings, so a number outside the enumeration also
    // ends here.
    case StandardEngine:
    default: return maxscriptStdRendererWrapper();
    }
}

// The order is fixed: definitions come before the handler that uses them, and materials are
// created before the renderer block and the assignment. kHandlerHead leaves the function's bracket
// open, so handlerTail has to close it.
QString XmlToMaxscriptMap::scriptBody(const QString &handlerTail)
{
    QString script = maxscriptStructuresDefinition();
    // The root type comes from the XML and is therefore quoted. Both markers are filled in one
    // pass, so a "%2" within the type stays as it is.
    script += QString::fromLatin1(kHandlerHead)
                  .arg(maxscriptString(m_rootType), QString::number(m_materialCount));
    script += maxscriptParametersValuesWrapper();
    script += maxscriptBitmapsWrapper();
    script += maxscriptRenderEngine(static_cast<KivRenderEngine>(HelperClass::getMaterialCreatorEngine()));
    script += QLatin1Char('\n');
    script += QLatin1String(kAssignment);
    script += handlerTail;
    return script;
}

// For a root type of "material" the script acts on the current selection at once. Any other type
// waits for the next import.
QString XmlToMaxscriptMap::maxscriptBuild()
{
    QString script = scriptBody(QLatin1String(isMaterial() ? kMaterialTail : kGeometryTail));
    debugerSaveFile(script);
    return script;
}

QString XmlToMaxscriptMap::maxscriptBuildConverter(QString sourcePath, QString outputFolder)
{
    QString script = scriptBody(QLatin1String(kConverterHandlerEnd));
    // Both paths are assigned outside the handler and ahead of the export script, which follows
    // them in the same text.
    script += QStringLiteral("sourceFile = ") + maxscriptPath(sourcePath) + QLatin1Char('\n');
    script += QStringLiteral("outPath = ") + maxscriptPath(outputFolder) + QLatin1Char('\n');
    script += maxscriptExportScript();
    debugerSaveFile(script);
    return script;
}

// Both build methods call this, whether or not debug mode is on, and each call overwrites the
// previous log. If the file cannot be opened, the build goes on and the script is returned
// unchanged.
void XmlToMaxscriptMap::debugerSaveFile(QString &script)
{
    QFile file(HelperClass::getDebugDir() + QStringLiteral("/xml_debugger.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream stream(&file);
    // Without this the stream would use the system's locale encoding, which may be unable to
    // represent some characters in texture names and paths.
    stream.setCodec("UTF-8");
    stream << QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd::hh:mm:ss::\n"))
           << script << '\n';
}
