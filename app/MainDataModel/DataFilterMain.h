#ifndef DATAFILTERMAIN_H
#define DATAFILTERMAIN_H

#include <QAbstractProxyModel>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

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

class DataModel;
class AssetClass;

// The proxy behind the main asset views: filter option, search text, selected
// categories and tags; price, size and date sort by their numbers, the other
// columns by the sort role's values as a sort-filter proxy compares them.
//
// The order is kept apart from the filter: every source row has its place in
// the sorted order, and a filter change only hides or shows rows of that
// order. Only a sort change or a change of the data re-sorts, and a changed
// row alone moves. A keystroke in the search field at tens of thousands of
// assets therefore costs one pass over the titles, kept case-folded side by
// side, and one over the order; a sort-filter proxy would filter and sort
// every row again, reading each record far away in memory. The caches follow
// the source's change signals (dataChanged included), so a source must signal
// every change of a shown value.
//
// The sort settings have the names and defaults of QSortFilterProxyModel's.
class DataFilterMain : public QAbstractProxyModel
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

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    int sortRole() const { return m_sortRole; }
    void setSortRole(int role);
    Qt::CaseSensitivity sortCaseSensitivity() const { return m_sortCase; }
    void setSortCaseSensitivity(Qt::CaseSensitivity sensitivity);
    bool isSortLocaleAware() const { return m_localeAware; }
    void setSortLocaleAware(bool on);
    // On (the default): a change of the source's data re-filters and re-sorts
    // the rows it names.
    bool dynamicSortFilter() const { return m_dynamic; }
    void setDynamicSortFilter(bool enable);
    // Reads every row of the source again, for changes it did not signal.
    void invalidate();

    void setSourceModel(QAbstractItemModel *sourceModel) override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    // The whole rule for one row; the passes over all rows apply the same
    // rule through the kept titles.
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const;

private:
    enum class KeyKind { None, Number, Whole, Text, Rank, Variant };

    AssetClass *assetAt(int sourceRow) const;
    int sourceRows() const;
    bool acceptsBesidesTitle(AssetClass *asset) const;
    bool titleMatches(const QString &title) const;

    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void sourceAboutToChangeAll();
    void sourceChangedAll();

    // The caches: titles, search hits, sort keys and order, shown rows.
    void forgetEverything();
    void buildFromSource();
    void rebuildWithReset();
    void indexShownRows();
    void rebuildTitles();
    void updateSearchHits();
    void rebuildSortKeys();
    // Reads the row's key of the sorted column; true when it changed.
    bool readSortKey(int sourceRow);
    int compareKeys(int leftRow, int rightRow) const;
    bool before(int leftRow, int rightRow) const;
    void sortOrderFromKeys();
    // Orders the rows in [first, last), whose text keys share their first
    // `depth` code units, by the rest of their keys; below `budget` splits
    // it leaves the rest to a comparison sort.
    void sortTextRows(int *first, int *last, int depth, int budget) const;
    bool sortKeysStale() const;
    void resort();
    template <typename Setting>
    void changeSortSetting(Setting *setting, Setting value);
    void refilter();
    QVector<int> acceptedRows() const;
    void showRows(const QVector<int> &rows);

    QAbstractItemModel *m_source = nullptr;
    // The table model when it is the source: its rows are read from the
    // records directly rather than through QVariants.
    const DataModel *m_table = nullptr;
    QList<QMetaObject::Connection> m_sourceConnections;
    bool m_resetting = false;

    // Filter.
    QString m_searchPattern;
    QString m_foldedPattern;
    int m_option = FilterOff;
    QString m_optionText;
    QSet<qint64> m_categoryIds;
    QSet<qint64> m_tagIds;

    // The titles of the source rows, case-folded, one after the other in one
    // text; a row's title is [m_titleStart[row], m_titleStart[row + 1]).
    QString m_foldedTitles;
    QVector<int> m_titleStart;
    bool m_titlesCurrent = false;
    // The titles as read, to tell which rows a change signal changed.
    QVector<QString> m_titles;
    // Per source row: its title contains the pattern m_hitPattern.
    QVector<char> m_searchHit;
    QString m_hitPattern;
    bool m_hitsCurrent = false;

    // Sort.
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_sortRole = Qt::DisplayRole;
    Qt::CaseSensitivity m_sortCase = Qt::CaseSensitive;
    bool m_localeAware = false;
    bool m_dynamic = true;
    // The sort keys of the sorted column, one kind, side by side.
    KeyKind m_keyKind = KeyKind::None;
    QVector<double> m_numberKeys;
    QVector<qint64> m_wholeKeys;
    // Text keys side by side in one buffer, so that a sort reads them close
    // together rather than from wherever each record's text lies; a changed
    // key is appended, and the buffer is packed again when it is mostly stale.
    QString m_textKeyChars;
    QVector<int> m_textKeyStart;
    QVector<int> m_textKeyLength;
    qint64 m_textKeyLiveChars = 0;
    // A column of a handful of texts (type, status) sorts by each text's rank
    // among them, kept in m_wholeKeys: 2 x place + 1 for a text of the list,
    // 2 x place for one that came later (it sorts right, and the next change
    // signal ranks again).
    QStringList m_rankTexts;
    bool m_rankStale = false;
    void rankTextKeys();
    qint64 rankOf(const QString &text);
    QStringView textKey(int row) const;
    void setTextKey(int row, const QString &key);
    QVector<QVariant> m_variantKeys;
    int m_keyTitleLength = -1;
    // Every source row in the sort order (the source's order while unsorted),
    // and each row's place in it.
    QVector<int> m_order;
    QVector<int> m_placeOf;

    // Shown rows: proxy row -> source row, source row -> proxy row or -1.
    QVector<int> m_shown;
    QVector<int> m_proxyRowOf;
};

#endif // DATAFILTERMAIN_H
