#ifndef DATAFILTERMAIN_H
#define DATAFILTERMAIN_H

#include <QList>
#include <QMetaObject>
#include <QVector>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

// The option of FILTER_COMBOBOX: which assets the main views show.
enum FilterOption
{
    FilterOff = 0,
    FilterPurchased = 1,
    FilterDownloaded = 2,
    FilterQueued = 3,
    FilterScans = 4,
    FilterModels = 5,
};

// The proxy behind the main asset views: filter option, search text, selected
// categories and tags; price, size and date sort by their numbers.
class DataModel;
class AssetClass;

class DataFilterMain : public QSortFilterProxyModel
{
public:
    explicit DataFilterMain(QObject *parent = nullptr);
    ~DataFilterMain() override;

    // The same option again changes nothing (no re-filter).
    void setFilterOption(int option, const QString &text);
    // A fixed text, letter case ignored; no character is a wildcard.
    void setSearchPattern(const QString &text);
    void setCategoriesList(const QList<qint64> &ids);
    void setTagsList(const QList<qint64> &ids);

    int getFilterOption() const { return m_option; }
    QString getFilterOptionText() const { return m_optionText; }

    void setSourceModel(QAbstractItemModel *sourceModel) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    AssetClass *assetAt(const QModelIndex &sourceIndex) const;
    const QString &titleAt(int sourceRow, const AssetClass *asset) const;
    bool shownTitleLess(const QString &left, const QString &right) const;
    int nameRank(int sourceRow, const AssetClass *asset) const;
    void forgetTitles(int firstRow, int lastRow);
    void refilter();

    // The table model when it is the source: a keystroke in the search field
    // re-filters every row, and sorting compares each row many times, so the
    // asset is taken from the table directly rather than wrapped in a QVariant.
    const DataModel *m_table = nullptr;
    // The titles of the source rows side by side: a keystroke reads every
    // title, and reading them out of tens of thousands of scattered records
    // costs far more than comparing them. An entry belongs to the record it was
    // read from and is read again when another record holds its row; the
    // source's change signals forget the rows they name.
    mutable QVector<const AssetClass *> m_titleOwners;
    mutable QVector<QString> m_titles;
    // Each row's place in the order by name, for as long as the titles, the
    // title length and the letter-case rule stay: a keystroke re-sorts the shown
    // rows, and comparing two places is far cheaper than comparing two titles.
    mutable QVector<int> m_nameRanks;
    mutable int m_rankTitleLength = -1;
    mutable Qt::CaseSensitivity m_rankCase = Qt::CaseSensitive;
    QList<QMetaObject::Connection> m_sourceConnections;
    QString m_searchPattern;
    int m_option = FilterOff;
    QString m_optionText;
    QSet<qint64> m_categoryIds;
    QSet<qint64> m_tagIds;
};

#endif // DATAFILTERMAIN_H
