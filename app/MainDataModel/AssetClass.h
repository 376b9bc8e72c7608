#ifndef ASSETCLASS_H
#define ASSETCLASS_H

#include "AssetFile.h"

#include <QList>

struct AssetFields;

// One catalogue asset: the file layer plus bundle membership. For a bundle the
// status, size and progress getters answer from its members; the record's own
// values stay readable through the getSingle... getters.
class AssetClass : public AssetFile
{
    Q_OBJECT
public:
    explicit AssetClass(QObject* parent = nullptr);
    ~AssetClass() override;

    bool isModelABundle() const { return getModelType() == BUNDLE; }
    // Finds the tag that names the bundle (its name equals the title, letter
    // case ignored) and, once, the records other than bundles that carry it.
    // The bundle tag is that tag's term taxonomy id, the id the records' tag
    // lists hold.
    void setBundle();
    const QList<AssetClass*>& getBundleAssets() const { return m_bundleMembers; }
    qint64 getBundleTag() const { return m_bundleTag; }

    // For a bundle: true when every member has it; a bundle without members
    // has none of them.
    bool getFileDownloadedStatus();
    bool getFileMd5CheckedStatus();
    bool getFileExtractedStatus();
    qint64 getFileSize();
    quint32 getProgress();
    void setProgress(const quint32& progress);

    // Rich text; the server's texts in it are escaped for HTML.
    QString getTooltip() const;

    QJsonObject& dataWrapper();
    bool dataUnwrapper(const QJsonObject& object);
    // The same for an asset object already read (the cache file's fast reader).
    bool dataUnwrapper(AssetFields&& fields);

    static QString getBytesSufiks(qint64 bytes);

private:
    template <typename Flag>
    bool allMembers(Flag flag);

    QJsonObject m_assetJson;
    qint64 m_bundleTag = -1;
    QList<AssetClass*> m_bundleMembers;
};

#endif // ASSETCLASS_H
