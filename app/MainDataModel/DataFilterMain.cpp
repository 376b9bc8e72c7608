/*
 * Shows a filtered and sorted view of a source table while keeping its own caches of titles,
 * search hits and sort keys, so that a keystroke or a sort does not ask the source for each row
 * again. All caches are indexed by source row: m_order holds every source row in sorted order,
 * m_shown the accepted ones in that same order, and m_proxyRowOf leads back from a source row to
 * its shown row. Filter setters end in refilter and sort setters in resort; both hand the accepted
 * rows to showRows, which reports a layout change. Structural changes of the source drop the
 * caches and rebuild them inside a model reset. Search hits and sort keys must be up to date
 * before acceptedRows is called, since it reads the hits and the order as they stand.
 */
#include "DataFilterMain.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "DataModel.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QStringMatcher>
#include <QTime>

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Above this many rows whose sort key changed, one sort of the whole order is
// cheaper than moving each row to its place.
constexpr int kMovesBeforeFullSort = 32;

// A title folded for the search as QString::toCaseFolded folds it. Most
// titles are ASCII, and fold without Qt's table look-up per character: a
// reset folds every title of the catalogue.
void appendFolded(QString &folded, const QString &title)
{
    const QChar *text = title.constData();
    const int length = title.size();
    for (int i = 0; i < length; ++i) {
        // One unit outside ASCII hands the whole title to Qt. Nothing has been appended by then,
        // so the title cannot end up in the buffer twice or half folded.
        if (text[i].unicode() >= 0x80) {
            folded += title.toCaseFolded();
            return;
        }
    }
    const int at = folded.size();
    folded.resize(at + length);
    QChar *out = folded.data() + at;
    for (int i = 0; i < length; ++i) {
        const ushort unit = text[i].unicode();
        out[i] = QChar(ushort(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit));
    }
}

// False for an empty list of ids, which is why an asset without tags fails as soon as a tag is
// selected. The cost follows the number of ids of the asset, not the size of the selection.
bool anyIn(const QList<qint64> &ids, const QSet<qint64> &selected)
{
    for (qint64 id : ids) {
        if (selected.contains(id))
            return true;
    }
    return false;
}

// Compared rather than subtracted: the difference of two 64-bit values may overflow, and that of
// two unsigned ones can never be negative.
template <typename T>
int compareNumbers(T left, T right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

// Not-a-number after every number, so that the order stays a strict one.
int compareDoubles(double left, double right)
{
    const bool leftNan = std::isnan(left);
    const bool rightNan = std::isnan(right);
    if (leftNan || rightNan)
        return leftNan == rightNan ? 0 : (leftNan ? 1 : -1);
    return compareNumbers(left, right);
}

// Locale-aware comparison takes no notice of the case sensitivity passed in; the locale's own
// rules decide.
int compareTexts(const QString &left, const QString &right, Qt::CaseSensitivity sensitivity, bool localeAware)
{
    return localeAware ? left.localeAwareCompare(right) : left.compare(right, sensitivity);
}

// A sort-filter proxy's comparison of two values of a role, as a three-way
// result: by the left value's type, texts for everything else; a value that
// is not there sorts after every other.
int compareVariants(const QVariant &left, const QVariant &right, Qt::CaseSensitivity sensitivity, bool localeAware)
{
    const bool leftUnknown = left.userType() == QMetaType::UnknownType;
    const bool rightUnknown = right.userType() == QMetaType::UnknownType;
    if (leftUnknown || rightUnknown)
        return leftUnknown == rightUnknown ? 0 : (leftUnknown ? 1 : -1);
    // Only the left type is looked at, and the right value is converted to it. An int 5 against a
    // text "7" is therefore compared as 5 and 7, while the text "7" against the int 5 is compared
    // as texts.
    switch (left.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return compareNumbers(left.toLongLong(), right.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong: return compareNumbers(left.toULongLong(), right.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: return compareDoubles(left.toDouble(), right.toDouble());
    case QMetaType::QChar: return compareNumbers(left.toChar().unicode(), right.toChar().unicode());
    case QMetaType::QDate: return compareNumbers(left.toDate().toJulianDay(), right.toDate().toJulianDay());
    case QMetaType::QTime: return compareNumbers(left.toTime().msecsSinceStartOfDay(), right.toTime().msecsSinceStartOfDay());
    case QMetaType::QDateTime:
        return compareNumbers(left.toDateTime().toMSecsSinceEpoch(), right.toDateTime().toMSecsSinceEpoch());
    default: return compareTexts(left.toString(), right.toString(), sensitivity, localeAware);
    }
}
} // namespace

DataFilterMain::DataFilterMain(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

DataFilterMain::~DataFilterMain() = default;

// --- source ---

void DataFilterMain::setSourceModel(QAbstractItemModel *sourceModel)
{
    beginResetModel();
    // Disconnects just the connections made here, by their handles, so that those the base class
    // makes for itself are left to the base class.
    for (const QMetaObject::Connection &connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    m_source = sourceModel;
    // Null when the source is some other kind of model. The code then falls back on index and data
    // calls with roles, so m_table must be tested before use, even when m_source is set.
    m_table = qobject_cast<const DataModel *>(sourceModel);
    QAbstractProxyModel::setSourceModel(sourceModel);
    if (sourceModel) {
        using Model = QAbstractItemModel;
        auto aboutToChange = [this] { sourceAboutToChangeAll(); };
        auto changed = [this] { sourceChangedAll(); };
        // Each structural change is a pair of signals, before and after, tied to the two lambdas
        // above. Row numbers index every cache, so an insertion, removal or move makes them all
        // wrong at once, and a full rebuild is the answer to each of them.
        m_sourceConnections
            << connect(sourceModel, &Model::dataChanged, this, &DataFilterMain::sourceDataChanged)
            << connect(sourceModel, &Model::headerDataChanged, this,
                       [this](Qt::Orientation orientation, int first, int last) {
                           if (orientation == Qt::Horizontal)
                               emit headerDataChanged(orientation, first, last);
                       })
            << connect(sourceModel, &Model::modelAboutToBeReset, this, aboutToChange)
            << connect(sourceModel, &Model::modelReset, this, changed)
            << connect(sourceModel, &Model::layoutAboutToBeChanged, this, aboutToChange)
            << connect(sourceModel, &Model::layoutChanged, this, changed)
            << connect(sourceModel, &Model::rowsAboutToBeInserted, this, aboutToChange)
            << connect(sourceModel, &Model::rowsInserted, this, changed)
            << connect(sourceModel, &Model::rowsAboutToBeRemoved, this, aboutToChange)
            << connect(sourceModel, &Model::rowsRemoved, this, changed)
            << connect(sourceModel, &Model::rowsAboutToBeMoved, this, aboutToChange)
            << connect(sourceModel, &Model::rowsMoved, this, changed)
            << connect(sourceModel, &Model::columnsAboutToBeInserted, this, aboutToChange)
            << connect(sourceModel, &Model::columnsInserted, this, changed)
            << connect(sourceModel, &Model::columnsAboutToBeRemoved, this, aboutToChange)
            << connect(sourceModel, &Model::columnsRemoved, this, changed)
            << connect(sourceModel, &Model::columnsAboutToBeMoved, this, aboutToChange)
            << connect(sourceModel, &Model::columnsMoved, this, changed)
            << connect(sourceModel, &QObject::destroyed, this, [this] {
                   // When destroyed is emitted the model part of the source is already gone, so no
                   // call may reach it any more. Both pointers are cleared first; with them null
                   // the proxy answers as an empty model.
                   beginResetModel();
                   m_source = nullptr;
                   m_table = nullptr;
                   m_sourceConnections.clear();
                   forgetEverything();
                   endResetModel();
               });
    }
    forgetEverything();
    buildFromSource();
    endResetModel();
}

int DataFilterMain::sourceRows() const
{
    return m_source ? m_source->rowCount() : 0;
}

// The direct path through m_table spares the packing of the pointer into a variant. The result can
// be null, for instance without a source or when the role holds no asset, and callers have to test
// it.
AssetClass *DataFilterMain::assetAt(int sourceRow) const
{
    if (m_table)
        return m_table->getAssetByRowNr(sourceRow);
    return m_source ? m_source->index(sourceRow, 0).data(AssetRole).value<AssetClass *>() : nullptr;
}

// m_resetting lets one beginResetModel stand for several "about to" signals in a row. Until the
// matching change arrives, sourceDataChanged ignores what it is told, because the rebuild reads
// everything anew.
void DataFilterMain::sourceAboutToChangeAll()
{
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

// A change that was not announced is ignored here, since endResetModel without its begin would
// upset the views. The flag is lowered before endResetModel, so that whatever a view triggers from
// that signal finds the proxy in its normal state.
void DataFilterMain::sourceChangedAll()
{
    if (!m_resetting)
        return;
    forgetEverything();
    buildFromSource();
    m_resetting = false;
    endResetModel();
}

// With dynamic sorting on, re-reads the changed rows, compares them with the caches and shows the
// rows anew if the order or the visibility changed. With it off, the caches and the shown rows
// stay as they are. In both cases dataChanged is passed on for the affected rows that are shown,
// after any layout change, so that it carries the final row numbers.
void DataFilterMain::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                       const QVector<int> &roles)
{
    if (m_resetting || !topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid())
        return;
    const int rows = sourceRows();
    if (m_order.size() != rows) {
        // Rows came or went without a signal: nothing kept can be trusted.
        rebuildWithReset();
        return;
    }
    const int first = qMax(topLeft.row(), 0);
    const int last = qMin(bottomRight.row(), rows - 1);
    if (first > last)
        return;

    if (m_dynamic) {
        bool keysStale = sortKeysStale();
        QVector<int> movedRows;
        QVector<int> changedVisibility;
        for (int row = first; row <= last; ++row) {
            AssetClass *asset = assetAt(row);
            const QString title = asset ? asset->getPostTitle() : QString();
            // QString counts a null and an empty text as equal, so nullness is compared
            // separately: a row without an asset holds a null title.
            if (title != m_titles.at(row) || title.isNull() != m_titles.at(row).isNull()) {
                m_titles[row] = title;
                m_titlesCurrent = false;
            }
            const bool hit = asset && titleMatches(title);
            // Keeping the single hit current here lets the next keystroke still narrow or widen
            // the last hits instead of searching every title.
            if (m_hitsCurrent)
                m_searchHit[row] = hit;
            // Once the keys are stale all of them are read again below, so reading single ones
            // would be wasted. readSortKey may itself make the ranks stale, by meeting an unknown
            // text, which is why staleness is asked for a second time after the loop.
            if (m_keyKind != KeyKind::None && !keysStale && readSortKey(row))
                movedRows << row;
            const bool accepted = hit && acceptsBesidesTitle(asset);
            // Only the rows whose acceptance differs from what is shown now are noted; the flags
            // built below are flipped for exactly these.
            if (accepted != (m_proxyRowOf.at(row) >= 0))
                changedVisibility << row;
        }

        if (!m_titlesCurrent)
            rebuildTitles(); // here, so that the next keystroke stays quick

        bool orderChanged = false;
        // A text that the ranks did not know came in: rank them again.
        keysStale = keysStale || sortKeysStale();
        if (keysStale) {
            rebuildSortKeys();
            sortOrderFromKeys();
            orderChanged = true;
        } else if (movedRows.size() > kMovesBeforeFullSort) {
            sortOrderFromKeys();
            orderChanged = true;
        } else {
            for (int row : qAsConst(movedRows)) {
                // Out of the order, then back in at the place its new key gives.
                const int from = m_placeOf.at(row);
                m_order.remove(from);
                const auto place = std::lower_bound(m_order.begin(), m_order.end(), row,
                                                    [this](int a, int b) { return before(a, b); });
                const int to = int(place - m_order.begin());
                m_order.insert(to, row);
                for (int i = qMin(from, to); i <= qMax(from, to); ++i)
                    m_placeOf[m_order.at(i)] = i;
                orderChanged = orderChanged || from != to;
            }
        }

        if (orderChanged || !changedVisibility.isEmpty()) {
            // The rows that did not change keep what the last filter pass gave.
            QVector<char> shown(rows);
            for (int row = 0; row < rows; ++row)
                shown[row] = m_proxyRowOf.at(row) >= 0;
            for (int row : qAsConst(changedVisibility))
                shown[row] = !shown.at(row);
            QVector<int> accepted;
            accepted.reserve(m_shown.size() + changedVisibility.size());
            for (int row : qAsConst(m_order)) {
                if (shown.at(row))
                    accepted.append(row);
            }
            showRows(accepted);
        }
    }

    // One signal over the shown rows that the source's range covers.
    int firstShown = INT_MAX;
    int lastShown = -1;
    for (int row = first; row <= last; ++row) {
        const int shownRow = m_proxyRowOf.value(row, -1);
        if (shownRow >= 0) {
            firstShown = qMin(firstShown, shownRow);
            lastShown = qMax(lastShown, shownRow);
        }
    }
    if (lastShown >= 0) {
        const int lastColumn = qMin(bottomRight.column(), columnCount() - 1);
        emit dataChanged(index(firstShown, qMax(topLeft.column(), 0)), index(lastShown, lastColumn), roles);
    }
}

// --- filter ---

void DataFilterMain::setFilterOption(int option, const QString &text)
{
    if (option == m_option)
        return;
    m_option = option;
    m_optionText = text;
    refilter();
}

void DataFilterMain::setSearchPattern(const QString &text)
{
    m_searchPattern = text;
    m_foldedPattern = text.toCaseFolded();
    refilter();
}

void DataFilterMain::setCategoriesList(const QList<qint64> &ids)
{
    m_categoryIds = QSet<qint64>(ids.begin(), ids.end());
    refilter();
}

void DataFilterMain::setTagsList(const QList<qint64> &ids)
{
    m_tagIds = QSet<qint64>(ids.begin(), ids.end());
    refilter();
}

// The test for a single title. It folds title and pattern the same way as the search over all
// titles in updateSearchHits, and the two have to agree, because their results end up in the same
// m_searchHit.
bool DataFilterMain::titleMatches(const QString &title) const
{
    return m_foldedPattern.isEmpty() || title.toCaseFolded().contains(m_foldedPattern);
}

// The asset must not be null; callers check that first. The option, the categories and the tags
// all have to agree, an empty selection of either kind sets no condition, and an option that is
// not listed rejects every asset.
bool DataFilterMain::acceptsBesidesTitle(AssetClass *asset) const
{
    switch (m_option) {
    case FilterOff: break;
    case FilterPurchased:
        if (!asset->getFileOwnedStatus())
            return false;
        break;
    case FilterDownloaded:
        if (!asset->getFileDownloadedStatus())
            return false;
        break;
    case FilterQueued:
        if (!asset->getFileQueedStatus())
            return false;
        break;
    case FilterScans:
        if (asset->getModelType() != AssetBasic::SCAN)
            return false;
        break;
    case FilterModels:
        if (asset->getModelType() != AssetBasic::MODEL)
            return false;
        break;
    default: return false;
    }

    // An asset without categories passes every category selection; one without
    // tags fails every tag selection.
    const QList<qint64> &categories = asset->getTaxonomyIdList();
    if (!m_categoryIds.isEmpty() && !categories.isEmpty() && !anyIn(categories, m_categoryIds))
        return false;
    if (!m_tagIds.isEmpty() && !anyIn(asset->getTaxonomyTagsIdList(), m_tagIds))
        return false;
    return true;
}

// Asks the asset itself rather than the caches. While dynamic sorting is off, the answer can
// therefore differ from what is shown.
bool DataFilterMain::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid())
        return false;
    AssetClass *asset = assetAt(sourceRow);
    return asset && titleMatches(asset->getPostTitle()) && acceptsBesidesTitle(asset);
}

// Joins the folded titles into one text, with m_titleStart marking where each begins and one extra
// entry for the end. "Oak" and "Elm Table" become "oakelm table" with starts 0, 3 and 12, so row 1
// spans 3 to 12. Starts are taken from the growing text and not from the title lengths, because
// folding may change the length of a title.
void DataFilterMain::rebuildTitles()
{
    const int rows = m_titles.size();
    int length = 0;
    for (const QString &title : m_titles)
        length += title.size();
    m_foldedTitles.clear();
    m_foldedTitles.reserve(length);
    m_titleStart.resize(rows + 1);
    for (int row = 0; row < rows; ++row) {
        m_titleStart[row] = m_foldedTitles.size();
        appendFolded(m_foldedTitles, m_titles.at(row));
    }
    m_titleStart[rows] = m_foldedTitles.size();
    m_titlesCurrent = true;
}

// Brings m_searchHit in line with the current pattern and does as little as the last result
// allows. Going from "cha" to "chair" checks just the rows that were hits; going back to "chai"
// keeps the hits and adds to them. An unrelated pattern, or hits that are not current, starts from
// zero.
void DataFilterMain::updateSearchHits()
{
    const int rows = m_titles.size();
    const bool current = m_hitsCurrent && m_searchHit.size() == rows;
    if (current && m_hitPattern == m_foldedPattern)
        return;
    // A longer pattern can only drop rows of the last hits, a shorter one only
    // add rows to them. (After no pattern every row is a hit: all are searched.)
    const bool onlyHits = current && !m_hitPattern.isEmpty() && m_foldedPattern.contains(m_hitPattern);
    const bool onlyMisses = current && !onlyHits && m_hitPattern.contains(m_foldedPattern);
    m_searchHit.resize(rows);

    if (m_foldedPattern.isEmpty()) {
        // Rows without an asset are never hits. With a pattern their empty title sees to that;
        // without one it has to be asked here, because acceptedRows relies on the hits alone when
        // no other filter is set.
        for (int row = 0; row < rows; ++row)
            m_searchHit[row] = assetAt(row) != nullptr;
    } else {
        if (!m_titlesCurrent)
            rebuildTitles();
        // QStringView's search finds a single letter (the first keystroke)
        // with vector instructions and a short pattern by a rolling hash; a
        // longer one skips through the text with a matcher built once.
        const QStringView pattern(m_foldedPattern);
        const QStringMatcher matcher(m_foldedPattern, Qt::CaseSensitive);
        const bool shortPattern = pattern.size() <= 5;
        const QChar *text = m_foldedTitles.constData();
        const int *start = m_titleStart.constData();
        char *hit = m_searchHit.data();
        if (onlyHits) {
            for (int row = 0; row < rows; ++row) {
                if (hit[row])
                    hit[row] = QStringView(text + start[row], start[row + 1] - start[row]).contains(pattern);
            }
        } else {
            // Every title, or every miss, in one pass over the titles side by
            // side: each match names the row it lies in, and the search goes
            // on from the next row. (A shorter pattern keeps the last hits.)
            if (!onlyMisses)
                std::fill(hit, hit + rows, char(0));
            const QStringView titles(m_foldedTitles);
            const int length = pattern.size();
            const int end = start[rows];
            int row = 0;
            int from = 0;
            while (from <= end - length) {
                const int at = shortPattern ? int(titles.indexOf(pattern, from)) : matcher.indexIn(text, end, from);
                if (at < 0)
                    break;
                // Also steps over empty titles, whose start equals the next one. It cannot run
                // past the last row: a match begins before the end of the text, which is the last
                // start.
                while (start[row + 1] <= at)
                    ++row;
                // A match must lie inside one title. With "abc" and "abd" joined as "abcabd", "ca"
                // is found at 2 but would end at 4, beyond the start 3 of row 1, so it does not
                // count and the search goes on from 3. "ab" at 0 fits row 0, and the search jumps
                // to 3, where row 1 matches as well.
                if (at + length <= start[row + 1]) {
                    hit[row] = 1;
                    from = start[row + 1];
                } else {
                    from = at + 1; // across two titles: no match of either
                }
            }
        }
    }
    m_hitPattern = m_foldedPattern;
    m_hitsCurrent = true;
}

// Walks m_order, so the result is already sorted. When the title search is the sole filter, the
// hits decide without touching an asset, which is the usual case while typing.
QVector<int> DataFilterMain::acceptedRows() const
{
    const bool onlyTitles = m_option == FilterOff && m_categoryIds.isEmpty() && m_tagIds.isEmpty();
    QVector<int> rows;
    rows.reserve(m_order.size());
    const char *hit = m_searchHit.constData();
    for (int row : m_order) {
        if (!hit[row])
            continue;
        if (!onlyTitles) {
            AssetClass *asset = assetAt(row);
            if (!asset || !acceptsBesidesTitle(asset))
                continue;
        }
        rows.append(row);
    }
    return rows;
}

// Each filter setter ends here. The order is sorted again only if the sort keys went stale in the
// meantime; otherwise a filter change costs one pass over the rows.
void DataFilterMain::refilter()
{
    // A row count that differs from the caches means that their row numbers no longer fit the
    // source. invalidate and resort call refilter in that case just to get to this reset.
    if (m_order.size() != sourceRows()) {
        rebuildWithReset();
        return;
    }
    updateSearchHits();
    if (sortKeysStale()) {
        rebuildSortKeys();
        sortOrderFromKeys();
    }
    showRows(acceptedRows());
}

// Replaces the shown rows and carries the persistent indexes along, so that selection and current
// item stay on their assets. An index whose row is no longer shown becomes invalid. If the list is
// the same, no signal is sent and the views do nothing.
void DataFilterMain::showRows(const QVector<int> &rows)
{
    if (rows == m_shown)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // The source rows have to be taken down before m_shown is replaced, because the old proxy rows
    // mean nothing afterwards.
    QVector<QPair<int, int>> sourceCells;
    sourceCells.reserve(before.size());
    for (const QModelIndex &index : before)
        sourceCells.append({m_shown.value(index.row(), -1), index.column()});

    m_shown = rows;
    indexShownRows();

    QModelIndexList after;
    after.reserve(sourceCells.size());
    for (const auto &cell : qAsConst(sourceCells)) {
        const int shownRow = cell.first >= 0 ? m_proxyRowOf.value(cell.first, -1) : -1;
        after.append(shownRow >= 0 ? createIndex(shownRow, cell.second) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// --- sort ---

void DataFilterMain::sort(int column, Qt::SortOrder order)
{
    // With dynamic sorting off the same request is carried out again, since keys may have changed
    // without being read. A negative column is allowed and brings back the source's order.
    if (column == m_sortColumn && order == m_sortOrder && m_dynamic && !sortKeysStale())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    resort();
}

// Without a sort column the setting is merely stored; the first sort by a column reads the keys
// with it.
template <typename Setting>
void DataFilterMain::changeSortSetting(Setting *setting, Setting value)
{
    if (*setting == value)
        return;
    *setting = value;
    if (m_sortColumn >= 0)
        resort();
}

void DataFilterMain::setSortRole(int role)
{
    changeSortSetting(&m_sortRole, role);
}

void DataFilterMain::setSortCaseSensitivity(Qt::CaseSensitivity sensitivity)
{
    changeSortSetting(&m_sortCase, sensitivity);
}

void DataFilterMain::setSortLocaleAware(bool on)
{
    changeSortSetting(&m_localeAware, on);
}

void DataFilterMain::setDynamicSortFilter(bool enable)
{
    if (enable == m_dynamic)
        return;
    m_dynamic = enable;
    // Turned on, it catches up with what changed while it was off.
    if (enable)
        invalidate();
}

// Reads titles, hits and sort keys again, whatever the caches claim, and then shows the result.
void DataFilterMain::invalidate()
{
    if (m_order.size() != sourceRows()) {
        refilter();
        return;
    }
    for (int row = 0; row < m_titles.size(); ++row) {
        const AssetClass *asset = assetAt(row);
        m_titles[row] = asset ? asset->getPostTitle() : QString();
    }
    rebuildTitles();
    // Without this, updateSearchHits would see an unchanged pattern and return at once, leaving
    // hits that belong to the old titles.
    m_hitsCurrent = false;
    updateSearchHits();
    rebuildSortKeys();
    sortOrderFromKeys();
    showRows(acceptedRows());
}

// Reads keys and order again but leaves titles and hits alone, as a change of sorting does not
// affect them.
void DataFilterMain::resort()
{
    if (m_order.size() != sourceRows()) {
        refilter();
        return;
    }
    rebuildSortKeys();
    sortOrderFromKeys();
    showRows(acceptedRows());
}

bool DataFilterMain::sortKeysStale() const
{
    // The tiles show shorter titles than the list, and the order by name
    // follows the shown texts.
    if (m_keyKind == KeyKind::Rank)
        return m_rankStale;
    return m_keyKind == KeyKind::Text && m_sortColumn == 0 && m_table
           && m_keyTitleLength != m_table->getTitleLength();
}

// Picks the cheapest kind of key for the sort column and reads it for every row. A column out of
// range, or no source, leaves KeyKind::None, under which the order is that of the source.
void DataFilterMain::rebuildSortKeys()
{
    m_numberKeys.clear();
    m_wholeKeys.clear();
    m_textKeyChars.clear();
    m_textKeyStart.clear();
    m_textKeyLength.clear();
    m_textKeyLiveChars = 0;
    m_variantKeys.clear();
    m_rankTexts.clear();
    m_rankStale = false;
    m_keyKind = KeyKind::None;
    if (!m_source || m_sortColumn < 0 || m_sortColumn >= m_source->columnCount())
        return;
    const int rows = m_order.size();
    // Columns 1, 3 and 5 sort by the numbers behind them, price, file size and edit date, whatever
    // the sort role says. The vectors get their size before the loop, because readSortKey compares
    // with the old entry of the row.
    switch (m_sortColumn) {
    case 1:
        m_keyKind = KeyKind::Number;
        m_numberKeys.resize(rows);
        break;
    case 3:
    case 5:
        m_keyKind = KeyKind::Whole;
        m_wholeKeys.resize(rows);
        break;
    default:
        // Every other column of the table shows a text: compared as texts, so
        // that no comparison unpacks a variant.
        if (m_table && m_sortRole == Qt::DisplayRole) {
            m_keyKind = KeyKind::Text;
            m_textKeyStart.fill(0, rows);
            m_textKeyLength.fill(0, rows);
            m_keyTitleLength = m_table->getTitleLength();
        } else {
            m_keyKind = KeyKind::Variant;
            m_variantKeys.resize(rows);
        }
    }
    for (int row = 0; row < rows; ++row)
        readSortKey(row);
    // Ranks need all the texts, so this has to follow the loop. Titles in column 0 are left out;
    // they mostly differ from one another.
    if (m_keyKind == KeyKind::Text && m_sortColumn != 0)
        rankTextKeys();
}

// A column with few different texts, at most 64, gets a number per text, and sorting then compares
// integers. With more of them it returns early and the text keys stay in use.
void DataFilterMain::rankTextKeys()
{
    constexpr int kMostRankedTexts = 64;
    QSet<QString> distinct;
    for (int row = 0; row < m_textKeyStart.size(); ++row) {
        distinct.insert(textKey(row).toString());
        if (distinct.size() > kMostRankedTexts)
            return; // texts of their own: compared as texts
    }
    m_rankTexts = distinct.values();
    std::sort(m_rankTexts.begin(), m_rankTexts.end(), [this](const QString &a, const QString &b) {
        return compareTexts(a, b, m_sortCase, m_localeAware) < 0;
    });
    const int rows = m_textKeyStart.size();
    m_keyKind = KeyKind::Rank;
    m_wholeKeys.resize(rows);
    for (int row = 0; row < rows; ++row)
        m_wholeKeys[row] = rankOf(textKey(row).toString());
    // From here on m_wholeKeys holds the keys. m_rankTexts has to stay, as rankOf looks up the
    // texts of changed rows in it.
    m_textKeyChars.clear();
    m_textKeyStart.clear();
    m_textKeyLength.clear();
    m_textKeyLiveChars = 0;
}

// Known texts get odd ranks and the gaps between them even ones. With "Oak" and "Pine" ranked 1
// and 3, "Olive" gets 2 and falls between them. Two unknown texts in one gap would share a rank,
// so the flag asks for a new ranking. Texts that compare as equal, such as "oak" and "Oak" without
// case, find the same entry and share its rank.
qint64 DataFilterMain::rankOf(const QString &text)
{
    const auto place = std::lower_bound(m_rankTexts.cbegin(), m_rankTexts.cend(), text,
                                        [this](const QString &a, const QString &b) {
                                            return compareTexts(a, b, m_sortCase, m_localeAware) < 0;
                                        });
    const qint64 at = place - m_rankTexts.cbegin();
    if (place != m_rankTexts.cend() && compareTexts(*place, text, m_sortCase, m_localeAware) == 0)
        return 2 * at + 1;
    m_rankStale = true;
    return 2 * at;
}

// Stores the row's current key and tells whether it differs from the one before. Needs the key
// kind set and its vector sized, as rebuildSortKeys does. In a DataModel the asset is asked
// directly, which avoids a variant per row.
bool DataFilterMain::readSortKey(int row)
{
    AssetClass *asset = m_table ? m_table->getAssetByRowNr(row) : nullptr;
    switch (m_keyKind) {
    case KeyKind::Number: {
        const double key = asset ? asset->getPrice() : m_source->index(row, 1).data(PriceRole).toDouble();
        // compareDoubles treats two NaN values as equal. A plain != would report such a row as
        // changed at each reading.
        const bool changed = compareDoubles(key, m_numberKeys.at(row)) != 0;
        m_numberKeys[row] = key;
        return changed;
    }
    case KeyKind::Whole: {
        qint64 key = 0;
        if (m_sortColumn == 3)
            key = asset ? qint64(asset->getFileSize()) : m_source->index(row, 3).data(FileSizeRole).toLongLong();
        else
            key = asset ? qint64(asset->getPostEditDateInt()) : m_source->index(row, 5).data(EditDateRole).toLongLong();
        const bool changed = key != m_wholeKeys.at(row);
        m_wholeKeys[row] = key;
        return changed;
    }
    case KeyKind::Text: {
        QString key;
        if (asset && m_sortColumn == 0) {
            // The text that column 0 shows, built as the table builds it.
            const QString title = asset->getPostTitle();
            bool cut = false;
            const QStringView shown = m_table->shownTitle(title, &cut);
            key = cut ? shown.toString() + QStringLiteral("...") : title;
        } else {
            key = m_source->index(row, m_sortColumn).data(Qt::DisplayRole).toString();
        }
        const bool changed = key != textKey(row);
        if (changed)
            setTextKey(row, key);
        return changed;
    }
    case KeyKind::Rank: {
        const qint64 key = rankOf(m_source->index(row, m_sortColumn).data(Qt::DisplayRole).toString());
        const bool changed = key != m_wholeKeys.at(row);
        m_wholeKeys[row] = key;
        return changed;
    }
    case KeyKind::Variant: {
        const QVariant key = m_source->index(row, m_sortColumn).data(m_sortRole);
        const bool changed = key != m_variantKeys.at(row);
        m_variantKeys[row] = key;
        return changed;
    }
    case KeyKind::None: break;
    }
    return false;
}

// A view into the shared buffer, valid only until the next setTextKey; copy it with toString to
// keep it longer.
QStringView DataFilterMain::textKey(int row) const
{
    return QStringView(m_textKeyChars).mid(m_textKeyStart.at(row), m_textKeyLength.at(row));
}

// Appends the new key to the buffer and points the row at it; the old characters stay behind as
// waste. When the buffer exceeds twice the live characters plus 4096, it is packed: with 10000
// live ones, beyond 24096. That keeps the memory bounded without moving characters at every
// change.
void DataFilterMain::setTextKey(int row, const QString &key)
{
    m_textKeyLiveChars += key.size() - m_textKeyLength.at(row);
    if (m_textKeyChars.size() > 2 * m_textKeyLiveChars + 4096) {
        // Mostly keys that were replaced: pack the live ones again.
        QString packed;
        packed.reserve(int(m_textKeyLiveChars) + key.size());
        for (int other = 0; other < m_textKeyStart.size(); ++other) {
            // The row's own old key is about to be replaced, so it is not carried over. The other
            // views point into the old buffer, which therefore has to live until the loop is done.
            const QStringView live = other == row ? QStringView() : textKey(other);
            m_textKeyStart[other] = packed.size();
            packed.append(live);
        }
        m_textKeyChars = packed;
    }
    m_textKeyStart[row] = m_textKeyChars.size();
    m_textKeyLength[row] = key.size();
    m_textKeyChars += key;
}

int DataFilterMain::compareKeys(int leftRow, int rightRow) const
{
    switch (m_keyKind) {
    case KeyKind::Number: return compareDoubles(m_numberKeys.at(leftRow), m_numberKeys.at(rightRow));
    case KeyKind::Whole:
    case KeyKind::Rank: return compareNumbers(m_wholeKeys.at(leftRow), m_wholeKeys.at(rightRow));
    case KeyKind::Text: {
        const QStringView left = textKey(leftRow);
        const QStringView right = textKey(rightRow);
        // localeAwareCompare is called on QString, so this path copies both texts at each
        // comparison; the other one works on the views.
        if (m_localeAware)
            return compareTexts(left.toString(), right.toString(), m_sortCase, true);
        return left.compare(right, m_sortCase);
    }
    case KeyKind::Variant:
        return compareVariants(m_variantKeys.at(leftRow), m_variantKeys.at(rightRow), m_sortCase, m_localeAware);
    case KeyKind::None: break;
    }
    return 0;
}

// The row number breaks every tie, so two different rows are never equal. That lets std::sort,
// which is not stable by itself, give one definite order.
bool DataFilterMain::before(int leftRow, int rightRow) const
{
    // Equal keys keep the source's order in both directions, as a stable sort does.
    const int order = compareKeys(leftRow, rightRow);
    if (order == 0)
        return leftRow < rightRow;
    return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
}

void DataFilterMain::sortOrderFromKeys()
{
    const int rows = m_order.size();
    // Starts from the source's order each time. Without sort keys this is already the result.
    for (int row = 0; row < rows; ++row)
        m_order[row] = row;
    if (m_keyKind == KeyKind::Text && !m_localeAware && m_sortCase == Qt::CaseSensitive && rows > 1) {
        // The number of splits allowed on a path before sortTextRows turns to plain comparison: 8
        // plus 2 per halving. For 1000 rows there are 9 halvings, which gives 26.
        int budget = 8;
        for (int n = rows; n > 1; n /= 2)
            budget += 2;
        sortTextRows(m_order.data(), m_order.data() + rows, 0, budget);
    } else if (m_keyKind != KeyKind::None) {
        std::sort(m_order.begin(), m_order.end(), [this](int a, int b) { return before(a, b); });
    }
    // The inverse of m_order: the place at which a source row stands in the sorted order.
    m_placeOf.resize(rows);
    for (int place = 0; place < rows; ++place)
        m_placeOf[m_order.at(place)] = place;
}

// Texts compared by their code units, as QStringView::compare compares them
// case-sensitively, sorted the way multikey quicksort sorts: the rows are split
// by the unit at one place of their texts, and rows are compared at a place
// only when they share every unit before it. Titles share long beginnings
// ("Walnut chair 1", "Walnut chair 2"), which a comparison sort would compare
// again at every one of its steps.
void DataFilterMain::sortTextRows(int *first, int *last, int depth, int budget) const
{
    const QChar *chars = m_textKeyChars.constData();
    const int *start = m_textKeyStart.constData();
    const int *length = m_textKeyLength.constData();
    // The unit at `depth` as a key in ascending order of the result: a text
    // that ends there comes before every longer one in ascending order, after
    // them in descending order.
    const int sign = m_sortOrder == Qt::AscendingOrder ? 1 : -1;
    const int ended = -sign;
    // Takes depth by reference, so it follows the ++depth at the end of the loop. For "ab" and
    // "abc" at depth 2, ascending gives -1 and 99, so the shorter comes first; descending gives 1
    // and -99, so it comes last.
    auto unitAt = [&](int row) {
        return depth < length[row] ? sign * int(chars[start[row] + depth].unicode()) : ended;
    };
    while (last - first > 1) {
        if (last - first < 16 || budget <= 0) {
            // Few rows, or splits gone bad: compared whole from the shared beginning.
            std::sort(first, last, [&](int a, int b) {
                // All rows of this range share their first depth units, so comparing the rest is
                // enough.
                const int order = textKey(a).mid(depth).compare(textKey(b).mid(depth), Qt::CaseSensitive);
                if (order == 0)
                    return a < b;
                return sign > 0 ? order < 0 : order > 0;
            });
            return;
        }
        const int a = unitAt(*first);
        const int b = unitAt(first[(last - first) / 2]);
        const int c = unitAt(last[-1]);
        // The median of the three: 5, 9 and 7 give 7. As the pivot is the unit of an actual row,
        // the middle part is never empty and each round makes progress, even when all units are
        // equal.
        const int pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        int *less = first;
        int *more = last;
        // Rows before less are below the pivot, those from less to row equal it, and those from
        // more on are above it. After a swap with the back, row stays where it is, because the row
        // that came in has not been looked at yet.
        for (int *row = first; row < more;) {
            const int unit = unitAt(*row);
            if (unit < pivot)
                std::swap(*less++, *row++);
            else if (unit > pivot)
                std::swap(*row, *--more);
            else
                ++row;
        }
        // Smaller and larger rows differ at this place, so they are sorted at the same depth with
        // a smaller budget, which also limits the recursion. The equal rows share one more unit
        // and go on in the loop at the next depth, at no cost to the budget.
        sortTextRows(first, less, depth, budget - 1);
        sortTextRows(more, last, depth, budget - 1);
        if (pivot == ended) {
            // Equal keys keep the source's order in both directions.
            std::sort(less, more);
            return;
        }
        first = less;
        last = more;
        ++depth;
    }
}

// --- caches ---

void DataFilterMain::forgetEverything()
{
    // Clears what was derived from the source but keeps the filter and sort settings, so that a
    // rebuild applies them again. Must run between beginResetModel and endResetModel, because the
    // row count drops to zero without a signal of its own.
    m_titles.clear();
    m_foldedTitles.clear();
    m_titleStart.clear();
    m_titlesCurrent = false;
    m_searchHit.clear();
    m_hitsCurrent = false;
    m_numberKeys.clear();
    m_wholeKeys.clear();
    m_textKeyChars.clear();
    m_textKeyStart.clear();
    m_textKeyLength.clear();
    m_textKeyLiveChars = 0;
    m_variantKeys.clear();
    m_keyKind = KeyKind::None;
    m_order.clear();
    m_placeOf.clear();
    m_shown.clear();
    m_proxyRowOf.clear();
}

// Expects cleared caches and an open reset. The steps depend on each other: hits need the folded
// titles, keys need the size of m_order, and acceptedRows needs both hits and order. m_shown is
// set directly, since showRows would send layout signals in the middle of the reset.
void DataFilterMain::buildFromSource()
{
    const int rows = sourceRows();
    m_titles.resize(rows);
    for (int row = 0; row < rows; ++row) {
        const AssetClass *asset = assetAt(row);
        m_titles[row] = asset ? asset->getPostTitle() : QString();
    }
    // Now rather than at the first keystroke, which must stay quick.
    rebuildTitles();
    m_order.resize(rows);
    updateSearchHits();
    rebuildSortKeys();
    sortOrderFromKeys();
    m_shown = acceptedRows();
    indexShownRows();
}

// Must follow each change of m_shown. With five source rows and m_shown holding 4 and 0, the
// result is 1, -1, -1, -1, 0, where -1 marks a hidden row.
void DataFilterMain::indexShownRows()
{
    m_proxyRowOf.fill(-1, m_order.size());
    for (int shownRow = 0; shownRow < m_shown.size(); ++shownRow)
        m_proxyRowOf[m_shown.at(shownRow)] = shownRow;
}

// The heavier way next to showRows: persistent indexes become invalid, so views lose selection and
// current item. Used when the row count no longer fits and old rows cannot be matched to new ones.
void DataFilterMain::rebuildWithReset()
{
    beginResetModel();
    forgetEverything();
    buildFromSource();
    endResetModel();
}

// --- the model ---

QModelIndex DataFilterMain::mapToSource(const QModelIndex &proxyIndex) const
{
    // Indexes of other models and rows beyond the shown ones give an invalid index, so a view may
    // pass on an outdated row without reading past m_shown.
    if (!proxyIndex.isValid() || !m_source || proxyIndex.model() != this || proxyIndex.row() >= m_shown.size())
        return QModelIndex();
    return m_source->index(m_shown.at(proxyIndex.row()), proxyIndex.column());
}

QModelIndex DataFilterMain::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != m_source || sourceIndex.parent().isValid())
        return QModelIndex();
    // A source row that is filtered out has no place here and maps to an invalid index.
    const int shownRow = m_proxyRowOf.value(sourceIndex.row(), -1);
    return shownRow >= 0 ? createIndex(shownRow, sourceIndex.column()) : QModelIndex();
}

QModelIndex DataFilterMain::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_shown.size() || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex DataFilterMain::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex DataFilterMain::sibling(int row, int column, const QModelIndex &idx) const
{
    return idx.isValid() ? index(row, column) : QModelIndex();
}

int DataFilterMain::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown.size();
}

int DataFilterMain::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->columnCount();
}

bool DataFilterMain::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

QVariant DataFilterMain::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!m_source)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return m_source->headerData(section, orientation, role);
    // A row keeps the vertical header of its source row: if m_shown begins with 4, section 0 shows
    // the source's header for row 4.
    if (section >= 0 && section < m_shown.size())
        return m_source->headerData(m_shown.at(section), orientation, role);
    return QAbstractItemModel::headerData(section, orientation, role);
}
