/*
 * Derives the names of resized images from server paths and carries a record's image names to and
 * from JSON. A path is cut at its last slash and last dot, and an infix goes between the two
 * parts. Loading runs from the JSON object through decoratorFieldsOf to setDecoratorFromFields,
 * which either takes a stored name as it is or derives one.
 */
#include "AssetDecorator.h"

#include "AssetFields.h"

#include <QJsonArray>
#include <QPixmap>

namespace {
// Saving uses these keys and loading those in AssetKeys, so both sets must stay equal or saved
// values are not found again.
const QString kThumbnail = QStringLiteral("thumbnail");
const QString kThumbnailExtension = QStringLiteral("thumbnailExtension");
const QString kPreviewsFileList = QStringLiteral("previewsFileList");

// The name of the file an address ends in, cut at its last dot, as QFileInfo
// cuts it (completeBaseName() and suffix()) without its parse of the whole path:
// the posts reply gives every asset's thumbnail address at once.
struct NameParts
{
    QStringView base;
    QStringView suffix;
};

// The parts are views into the caller's text, which must outlive them. Without a slash lastIndexOf
// gives -1, so mid(0) keeps the whole text.
NameParts namePartsOf(QStringView path)
{
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    slash = qMax(slash, path.lastIndexOf(QLatin1Char('\\')));
#endif
    const QStringView name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {name, QStringView()};
    return {name.left(dot), name.mid(dot + 1)};
}

// The infix brings its own dot: chair, -150x150. and jpg join to chair-150x150.jpg. A name without
// a dot ends in the infix's dot.
QString renditionOf(const NameParts& name, const QString& infix)
{
    QString rendition;
    rendition.reserve(int(name.base.size() + infix.size() + name.suffix.size()));
    rendition.append(name.base).append(infix).append(name.suffix);
    return rendition;
}
} // namespace

AssetDecorator::AssetDecorator(QObject* parent)
    : QObject(parent)
{
}

AssetDecorator::~AssetDecorator() = default;

QString AssetDecorator::renditionName(const QString& serverPath, const QString& infix)
{
    return renditionOf(namePartsOf(serverPath), infix);
}

void AssetDecorator::setThumbnail(const QString& serverPath)
{
    // One parse of the address for both names (the posts reply sets every thumbnail).
    const NameParts name = namePartsOf(serverPath);
    m_thumbnailName = renditionOf(name, getThumbnailStdSize());
    m_thumbnailExtension = name.suffix.toString();
}

void AssetDecorator::setPreviewsFileList(QList<QString> names, bool append)
{
    if (append)
        m_previewFileNames.append(names);
    else
        m_previewFileNames = std::move(names);
}

// The thumbnail's name and extension stay, but JSON written afterwards holds an empty preview
// list.
void AssetDecorator::removeImages()
{
    if (!m_thumbnail.isNull())
        m_thumbnail = QIcon();
    m_previewIcons.clear();
    m_previewFileNames.clear();
}

QJsonObject& AssetDecorator::getDecoratorJsonFormat()
{
    // Both thumbnail keys are written even when empty: the extension key marks the name as already
    // derived when it is read back.
    m_decoratorJson = QJsonObject{
        {kThumbnail, m_thumbnailName},
        {kThumbnailExtension, m_thumbnailExtension},
        {kPreviewsFileList, QJsonArray::fromStringList(m_previewFileNames)},
    };
    return m_decoratorJson;
}

bool AssetDecorator::setDecoratorFromJson(const QJsonObject& object)
{
    return setDecoratorFromFields(decoratorFieldsOf(object));
}

bool AssetDecorator::setDecoratorFromFields(DecoratorFields&& fields)
{
    if (fields.empty)
        return false;
    // An absent list keeps the current names; a present but empty one clears them.
    if (fields.previews)
        m_previewFileNames = std::move(*fields.previews);
    if (fields.thumbnail) {
        if (fields.thumbnailExtension) {
            // A stored name already carries its infix; deriving again would add a second one.
            m_thumbnailName = std::move(*fields.thumbnail);
            m_thumbnailExtension = std::move(*fields.thumbnailExtension);
        } else {
            // Without an extension the text counts as a server path: shop/chair.png becomes
            // chair-150x150.png and png.
            setThumbnail(*fields.thumbnail);
        }
    }
    return true;
}

const QString& AssetDecorator::getThumbnailStdSize()
{
    static const QString infix = QStringLiteral("-150x150.");
    return infix;
}

const QString& AssetDecorator::getPreviewStdSize()
{
    static const QString infix = QStringLiteral("-300x300.");
    return infix;
}

QIcon AssetDecorator::getThumbnailReplacement()
{
    static QIcon replacement;
    if (replacement.isNull()) {
        const QPixmap image(QStringLiteral(":/GRAPHIICS/Resources/no_preview_128x128.png"));
        if (!image.isNull())
            replacement = QIcon(image);
    }
    return replacement;
}
