#include "AssetClass.h"

#include "AssetFields.h"
#include "DataClass.h"

namespace {
const QString kDecorator = QLatin1String(AssetKeys::kDecorator);
const QString kBasic = QLatin1String(AssetKeys::kBasic);
const QString kFile = QLatin1String(AssetKeys::kFile);
constexpr int kTooltipDescriptionLength = 150;
} // namespace

AssetClass::AssetClass(QObject* parent)
    : AssetFile(parent)
{
}

AssetClass::~AssetClass() = default;

void AssetClass::setBundle()
{
    const DataClass* store = DataClass::getSingleInstance();
    // The posts' tag lists hold term taxonomy ids, and so does the bundle tag;
    // a shop may give a term another term id.
    if (m_bundleTag == -1) {
        m_bundleTag = store->getBundleTagId(getPostTitle());
        if (m_bundleTag == -1)
            return;
    }
    if (!m_bundleMembers.isEmpty())
        return;
    // The shop tags a bundle's own post with its tag too. A bundle is no member
    // of a bundle: its answers come from its members, so among them it could
    // never finish (its own progress is never set).
    for (AssetClass* asset : store->getAssetsTaggedWith(m_bundleTag)) {
        if (!asset->isModelABundle())
            m_bundleMembers.append(asset);
    }
}

template <typename Flag>
bool AssetClass::allMembers(Flag flag)
{
    setBundle();
    // A bundle that lists nothing has nothing on disk: it is not done.
    if (m_bundleMembers.isEmpty())
        return false;
    for (const AssetClass* member : qAsConst(m_bundleMembers)) {
        if (!(member->*flag)())
            return false;
    }
    return true;
}

bool AssetClass::getFileDownloadedStatus()
{
    if (!isModelABundle())
        return getSingleFileDownloadedStatus();
    return allMembers(&AssetFile::getSingleFileDownloadedStatus);
}

bool AssetClass::getFileMd5CheckedStatus()
{
    if (!isModelABundle())
        return getSingleFileMd5CheckedStatus();
    return allMembers(&AssetFile::getSingleFileMd5CheckedStatus);
}

bool AssetClass::getFileExtractedStatus()
{
    if (!isModelABundle())
        return getSingleFileExtractedStatus();
    return allMembers(&AssetFile::getSingleFileExtractedStatus);
}

qint64 AssetClass::getFileSize()
{
    if (!isModelABundle())
        return getSingleFileSize();
    setBundle();
    qint64 total = 0;
    for (const AssetClass* member : qAsConst(m_bundleMembers))
        total += member->getSingleFileSize();
    return total;
}

quint32 AssetClass::getProgress()
{
    if (!isModelABundle())
        return getSingleProgress();
    setBundle();
    // Without this check an empty bundle would divide by zero below.
    if (m_bundleMembers.isEmpty())
        return 0;
    // A plain average, not weighted by file size and rounded down: members at 100, 50 and 50 give
    // 200 / 3 = 66.
    quint64 total = 0;
    for (const AssetClass* member : qAsConst(m_bundleMembers))
        total += member->getSingleProgress();
    return quint32(total / quint64(m_bundleMembers.size()));
}

void AssetClass::setProgress(const quint32& progress)
{
    // A bundle's progress is computed from its members, so a value set on it is ignored.
    if (!isModelABundle())
        setSingleProgress(progress);
}

QString AssetClass::getTooltip() const
{
    // Cut before escaping, so an entity is never cut in half.
    const QString description = getPostDescription().left(kTooltipDescriptionLength);
    // The type goes in unescaped because getModelTypeString returns only fixed words.
    return QStringLiteral("<b>File:</b> ") + getFileFullName().toHtmlEscaped()
        + QStringLiteral("<br><b>Type:</b> ") + getModelTypeString()
        + QStringLiteral("<br><b>Mesh:</b> ") + getModelMesh().toHtmlEscaped()
        + QStringLiteral("<br><b>Desc:</b> ") + description.toHtmlEscaped() + QStringLiteral(" [...]");
}

QJsonObject& AssetClass::dataWrapper()
{
    m_assetJson = QJsonObject{
        {kDecorator, getDecoratorJsonFormat()},
        {kBasic, getBasicJsonFormat()},
        {kFile, getFileJsonFormat()},
    };
    return m_assetJson;
}

bool AssetClass::dataUnwrapper(const QJsonObject& object)
{
    return dataUnwrapper(assetFieldsOf(object));
}

bool AssetClass::dataUnwrapper(AssetFields&& fields)
{
    if (!fields.decorator)
        return false;
    setDecoratorFromFields(std::move(*fields.decorator));
    if (!fields.basic)
        return false;
    setBasicFromFields(std::move(*fields.basic));
    if (!fields.file)
        return false;
    setFileFromFields(std::move(*fields.file));
    return true;
}

QString AssetClass::getBytesSufiks(qint64 bytes)
{
    // Each limit belongs to the smaller unit and shifting drops the remainder: 1024 gives 1024 B,
    // 1536 gives 1 KB, 1048576 gives 1024 KB and 5000000 gives 4 MB.
    if (bytes <= 1024)
        return tr("%1 B").arg(bytes);
    if ((bytes >> 10) <= 1024)
        return tr("%1 KB").arg(bytes >> 10);
    return tr("%1 MB").arg(bytes >> 20);
}
