#include "AssetDecorator.h"

#include "AssetFields.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPixmap>

namespace {
const QString kThumbnail = QStringLiteral("thumbnail");
const QString kThumbnailExtension = QStringLiteral("thumbnailExtension");
const QString kPreviewsFileList = QStringLiteral("previewsFileList");

QString renditionOf(const QFileInfo& file, const QString& infix)
{
    return file.completeBaseName() + infix + file.suffix();
}
} // namespace

AssetDecorator::AssetDecorator(QObject* parent)
    : QObject(parent)
{
}

AssetDecorator::~AssetDecorator() = default;

QString AssetDecorator::renditionName(const QString& serverPath, const QString& infix)
{
    return renditionOf(QFileInfo(serverPath), infix);
}

void AssetDecorator::setThumbnail(const QString& serverPath)
{
    // One parse of the address for both names (the posts reply sets every thumbnail).
    const QFileInfo file(serverPath);
    m_thumbnailName = renditionOf(file, getThumbnailStdSize());
    m_thumbnailExtension = file.suffix();
}

void AssetDecorator::setPreviewsFileList(QList<QString> names, bool append)
{
    if (append)
        m_previewFileNames.append(names);
    else
        m_previewFileNames = std::move(names);
}

void AssetDecorator::removeImages()
{
    if (!m_thumbnail.isNull())
        m_thumbnail = QIcon();
    m_previewIcons.clear();
    m_previewFileNames.clear();
}

QJsonObject& AssetDecorator::getDecoratorJsonFormat()
{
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
    if (fields.previews)
        m_previewFileNames = std::move(*fields.previews);
    if (fields.thumbnail) {
        if (fields.thumbnailExtension) {
            // A stored name already carries its infix; deriving again would add a second one.
            m_thumbnailName = std::move(*fields.thumbnail);
            m_thumbnailExtension = std::move(*fields.thumbnailExtension);
        } else {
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
