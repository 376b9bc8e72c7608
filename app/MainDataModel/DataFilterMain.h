#ifndef DATAFILTERMAIN_H
#define DATAFILTERMAIN_H

#include <QList>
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

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QString m_searchPattern;
    int m_option = FilterOff;
    QString m_optionText;
    QSet<qint64> m_categoryIds;
    QSet<qint64> m_tagIds;
};

#endif // DATAFILTERMAIN_H
