#pragma once

#include "AssetClass.h"
#include "DataClass.h"
#include "RegistryHelperClass.h"
#include "TermTaxonomyClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Unpacked packages on disk and the asset records that name them, in the
// catalogue store, so that bundles resolve their members as in the program.
class HandOffFixture
{
public:
    static QByteArray modelXml()
    {
        return QByteArray("<a type=\"model\"><Material><map type=\"diffuse\" name=\"d.png\"/></Material></a>");
    }
    static QByteArray materialXml() { return QByteArray("<a type=\"material\"><Material type=\"light\"/></a>"); }

    // Settings and folders of a fresh installation below the fixture's root.
    bool setUp()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
        if (!m_root.isValid())
            return false;
        HelperClass::setDownloadDir(m_root.filePath(QStringLiteral("downloaded")));
        HelperClass::setExtractDir(m_root.filePath(QStringLiteral("extracted")));
        HelperClass::setMaterialCreatorEngine(1);
        return QDir().mkpath(HelperClass::getDebugDir()) && QDir().mkpath(HelperClass::getExtractDir());
    }

    QString rootPath(const QString &relative) const { return m_root.filePath(relative); }

    // Empties the store and releases every record and tag made so far.
    void clear()
    {
        DataClass *store = DataClass::getSingleInstance();
        store->getAssetsList()->clear();
        qDeleteAll(*store->getTagsList());
        store->getTagsList()->clear();
        qDeleteAll(m_made);
        m_made.clear();
    }

    // A downloaded, checked and unpacked asset whose package (FBX and
    // description) lies in extract folder + "/" + fileName.
    AssetClass *makeAsset(const QString &fileName, const QString &baseName, qint64 type,
                          const QByteArray &xml = modelXml(), const QString &extension = QStringLiteral("zip"))
    {
        const QString folder = HelperClass::getExtractDir() + QLatin1Char('/') + fileName;
        QDir().mkpath(folder);
        QFile fbx(folder + QLatin1Char('/') + baseName + QStringLiteral(".fbx"));
        fbx.open(QIODevice::WriteOnly);
        QFile description(folder + QLatin1Char('/') + baseName + QStringLiteral(".xml"));
        description.open(QIODevice::WriteOnly);
        description.write(xml);

        auto *asset = new AssetClass();
        m_made << asset;
        asset->setModelType(type);
        asset->setPostTitle(baseName);
        asset->setFileName(fileName);
        asset->setFileExtension(extension);
        asset->setFileDownloadedStatus(true);
        asset->setFileMd5CheckedStatus(true);
        asset->setFileExtractedStatus(true);
        DataClass::getSingleInstance()->getAssetsList()->append(asset);
        return asset;
    }

    // A bundle named by its tag, with `members` model members in list order.
    AssetClass *makeBundle(const QString &title, int members, QList<AssetClass *> *made = nullptr)
    {
        // Posts list their tags by term taxonomy id; the term id differs, as in the shop.
        const qint64 tagId = 500 + (++m_serial);
        auto *tag = new TermTaxonomyClass();
        tag->setTermId(tagId + 1000);
        tag->setTermTaxonomyId(tagId);
        tag->setName(title);
        DataClass::getSingleInstance()->getTagsList()->append(tag);
        for (int i = 0; i < members; ++i) {
            AssetClass *member = makeAsset(QStringLiteral("member_%1_%2").arg(m_serial).arg(i),
                                           QStringLiteral("part%1").arg(i), AssetBasic::MODEL);
            member->pushTagsId(tagId);
            if (made)
                made->append(member);
        }
        auto *bundle = new AssetClass();
        m_made << bundle;
        bundle->setModelType(qint64(AssetBasic::BUNDLE));
        bundle->setPostTitle(title);
        bundle->setFileExtension(QStringLiteral("zip"));
        DataClass::getSingleInstance()->getAssetsList()->append(bundle);
        return bundle;
    }

private:
    QTemporaryDir m_root;
    QList<QObject *> m_made;
    int m_serial = 0;
};
