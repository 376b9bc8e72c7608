#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QObject>
#include <QString>
#include <QVector>

// Turns an asset's material description into MAXScript for 3ds Max: the
// material script (materials for the chosen render engine, put onto the
// selection or onto the next import) and the converter script (one scene file
// per installed engine). The fixed parts are templates in the resources, read
// from the override folder instead in debug mode.
class XmlToMaxscriptMap : public QObject
{
    Q_OBJECT

public:
    // Stored as a plain int in the settings: any value is representable, so an
    // out-of-range setting can be handed over unchanged and acts as standard.
    enum KivRenderEngine : int {
        AutoDetectEngine = 0,
        StandardEngine = 1,
        VRayEngine = 2,
        CoronaEngine = 3,
        ArnoldEngine = 4,
        FStormEngine = 5,
        RedshiftEngine = 6,
        OctaneEngine = 7
    };

    // One texture map of a material: the slot kind ("Diffuse") and its file.
    struct MaterialMap
    {
        QString kind;
        QString texturePath;
    };

    // One extra value of a material, by its lowercased name.
    struct MaterialParameter
    {
        enum Kind { Number, Switch, Text };
        QString name;
        QString value;
        Kind kind = Text;
    };

    // What the description says about one material, already checked: every
    // kind and name is one the script structures define, every path lies in
    // the material's texture folder.
    struct MaterialRecord
    {
        QString type;
        QVector<MaterialMap> maps;
        QVector<MaterialParameter> parameters;
    };

    explicit XmlToMaxscriptMap(QObject *parent = nullptr);

    // Process-wide debug switch: set it when `set` is true; returns it.
    static bool isDebug(bool set, bool value);

    bool loadMaterialList(QString basePath, QString xmlName);
    bool isMaterial() const;

    QString maxscriptBuild();
    QString maxscriptBuildConverter(QString sourcePath, QString outputFolder);

    QString maxscriptStructuresDefinition();
    QString maxscriptParametersValuesWrapper() const;
    QString maxscriptBitmapsWrapper() const;
    QString maxscriptRenderEngine(KivRenderEngine engine);

    QString maxscriptStdRendererWrapper();
    QString maxscriptVRayRendererWrapper();
    QString maxscriptCoronaRendererWrapper();
    QString maxscriptArnoldRendererWrapper();
    QString maxscriptFStormRendererWrapper();
    QString maxscriptRedshiftRendererWrapper();
    QString maxscriptOctaneRendererWrapper();
    QString maxscriptExportScript();

    // Appends the template (the override file in debug mode) to `out`; false
    // when it cannot be read, leaving `out` as it was.
    static bool readScriptFromResource(const QString &resourcePath, const QString &overrideFileName,
                                       QByteArray &out);

    // Writes the script to "xml_debugger.log" in the debug folder.
    void debugerSaveFile(QString &script);

    // MAXScript literals for outside texts; the one place that escapes them.
    // An ordinary string literal: backslash and quotation mark escaped, line
    // breaks and tabs as escapes, other control characters dropped.
    static QString maxscriptString(const QString &text);
    // A path: a verbatim literal when it holds no quotation mark and no control
    // character, otherwise an ordinary one.
    static QString maxscriptPath(const QString &path);

    int materialCount() const { return m_materialCount; }
    const QVector<MaterialRecord> &materials() const { return m_materialRecords; }
    QString rootType() const { return m_rootType; }
    QString falloffLibraryPath() const { return m_falloffPath; }

private:
    QString renderTemplate(const char *resourceName, const char *overrideName);
    QString scriptBody(const QString &handlerTail);
    void writeFalloffLibrary(const QString &basePath);

    int m_materialCount = 0;
    QDomDocument m_document;
    QDomElement m_root;
    QDomNodeList m_materials;
    QString m_falloffPath;
    QString m_rootType = QStringLiteral("scan");
    QVector<MaterialRecord> m_materialRecords;
};
