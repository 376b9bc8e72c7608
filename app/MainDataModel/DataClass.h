#ifndef DATACLASS_H
#define DATACLASS_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class AssetClass;
class TermTaxonomyClass;

// The process-wide catalogue store: every asset record and taxonomy term of
// the running program lives here, reached through getSingleInstance().
class DataClass : public QObject
{
    Q_OBJECT
public:
    static DataClass* getSingleInstance();

    // The lists themselves; callers may change them.
    QList<AssetClass*>* getAssetsList() { return &m_assetsList; }
    QList<TermTaxonomyClass*>* getCategoriesList() { return &m_categoriesList; }
    QList<TermTaxonomyClass*>* getTagsList() { return &m_tagsList; }

    // Indexes the asset by its mongo id (a later asset with the same id wins),
    // then appends it.
    void appendAsset(AssetClass* asset);
    void resetMongoHashList() { m_mongoIndex.clear(); }

private:
    explicit DataClass(QObject* parent = nullptr);
    ~DataClass() override;

    QList<AssetClass*> m_assetsList;
    QHash<QString, int> m_mongoIndex;
    QList<TermTaxonomyClass*> m_categoriesList;
    QList<TermTaxonomyClass*> m_tagsList;
};

#endif // DATACLASS_H
