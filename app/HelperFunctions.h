#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <Qt>

class AssetClass;
class QMimeData;
class QMouseEvent;
class QObject;
class QWidget;

// One package of the 3ds Max drag payload.
struct NimraDropRecord
{
    QString packageName;  // package base name, at most 89 wide characters
    QString extension;    // the asset file's extension, at most 5
    QString fbxPath;      // asset extract folder + "\" + base name + ".fbx", at most 255
    QString script;       // the material script for this package
};

// The 3ds Max drag payload before it is laid out as bytes ("NimraDropStruct").
struct tagNIMRA_DROPDATA
{
    qint64 kind = 0;  // HelperFunctions::DropKind
    QVector<NimraDropRecord> records;
};

// Hand-off paths, bundle list files and the drag payloads. Static functions only.
class HelperFunctions
{
public:
    HelperFunctions() = delete;

    enum DropKind : qint64 { DropGeometry = 1, DropMaterial = 2, DropBundle = 4 };

    // Byte layout of "NimraDropStruct": 64-bit little-endian integers, wide
    // characters as 4-byte UTF-32LE; each fixed text field ends with a NUL.
    static constexpr int kHeaderSize = 48;
    static constexpr int kRecordSize = 1424;
    static constexpr int kNameChars = 90;
    static constexpr int kExtensionChars = 6;
    static constexpr int kFbxPathChars = 256;
    static constexpr int kWideCharSize = 4;

    static QString dropMimeType() { return QStringLiteral("NimraDropStruct"); }

    // From the mouse-move handlers of the window and the asset views: starts
    // and runs a drag of the asset when the move qualifies (isDragStart) and
    // the asset is downloaded, checked and unpacked. Returns when it is over.
    static void dragAndDrop(QWidget *source, QMouseEvent *event, AssetClass *asset, QPoint *pressPosition);

    // The 3ds Max payload of the asset (one record, or one per bundle
    // member); false when the asset cannot be dragged to 3ds Max.
    static bool BuildDropData(QWidget *source, AssetClass *asset, QByteArray &payload);

    // BuildDropData without the widget: the generators get `parent`.
    static bool buildDropPayload(QObject *parent, AssetClass *asset, QByteArray &payload);

    // The file URLs a drag offers SketchUp: the package file, or for a bundle
    // its list file (or its first member's package). Empty: nothing to offer.
    static QList<QUrl> sketchUpUrls(AssetClass *asset);

    // What a drag offers: the 3ds Max payload, or file URLs for SketchUp
    // (clientType 2). Null when there is nothing to offer.
    static QMimeData *dragMimeData(QWidget *source, AssetClass *asset, int clientType);

    // After the drag: a copy onto SketchUp sends the hand-off message with
    // the path the drop delivered, which the extension imports.
    static void finishDrop(Qt::DropAction action, int clientType, const QString &droppedPath);

    // Downloaded, MD5-checked and unpacked (for a bundle: every member).
    static bool isReadyForHandOff(AssetClass *asset);

    // Lays header, records and scripts out in one new buffer (release it with
    // delete[]) and returns its size. A text that does not fit its field, or
    // that holds a NUL, is refused: 0 is returned and *buffer is null.
    static qint64 AllocateDropdata(tagNIMRA_DROPDATA *data, char **buffer);

    // Where "\" separates folders (Windows) it becomes "/"; elsewhere it is a
    // character of a name and the path stays as it is.
    static QString toHostSeparators(QString path);

    // Package file path: the importer derives the package's files from it.
    // Merge of a single asset spells the extension in lower case.
    enum PackageSpelling { MergeSpelling, DragSpelling };
    static QString packageFilePath(const QString &extractPath, const QString &baseName,
                                   PackageSpelling spelling = DragSpelling);
    static QString packageFilePath(const AssetClass *asset, PackageSpelling spelling = DragSpelling);

    // The path a bundle is handed over by: its freshly written list file, or
    // the first member's package path when the list cannot be written. An
    // empty path (with the reason in `problem`) means nothing is to be sent.
    // Merge writes the list into the extract folder with its separators
    // turned into "/" (toHostSeparators), the drag into the folder as the
    // settings give it.
    struct BundleHandOff
    {
        QString path;
        QString problem;
    };
    enum BundleListFolder { MergeListFolder, DragListFolder };
    static BundleHandOff bundleHandOff(AssetClass *bundle, BundleListFolder folder);

    // extractDir + "/" + the title as one file name + ".Orvundhaven"; "" when
    // the title cannot be a file name ("", "." or "..").
    static QString bundleListFilePath(const QString &extractDir, const QString &title);

    // Writes one package path per line (LF, UTF-8, no BOM), creating or
    // truncating the file. A path with a line break would split into two
    // lines for the importer, so it is left out. False, with the reason in
    // *why, when the file cannot be written.
    static bool writeBundleListFile(const QString &path, const QStringList &memberPaths, QString *why);

    // Whether a mouse move starts a drag: left button held, a press recorded
    // (x = 0 means none) and moved at least 10 (Manhattan length).
    static bool isDragStart(Qt::MouseButtons buttons, const QPoint &position, const QPoint *pressPosition);

    // Fills one payload record from an unpacked "zip" package: reads its
    // material description and builds the material script. False when the
    // package is not a zip or its description cannot be read.
    static bool fillDropRecord(QObject *parent, const QString &extractPath, const QString &baseName,
                               const QString &extension, NimraDropRecord &record);
};
