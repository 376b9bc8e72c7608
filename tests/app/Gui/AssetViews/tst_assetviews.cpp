// The two asset views and the term trees: a right click makes the tile or row under
// it current and opens the menu for that asset, and opens nothing without a
// selection or a menu holder; the trees show the store's term lists with the first
// root expanded and selected, and survive a second fill from the same list.
#include "CatalogueFixture.h"
#include "CategoriesTreeClass.h"
#include "CorvaneFonts.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "ExtendedListView.h"
#include "ExtendedTableView.h"
#include "HandOffFixture.h"
#include "ListDelegateItem.h"
#include "RightClickMenu.h"
#include "Screenshot.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QtTest>

namespace {

// What the user saw of the menu that a right click opened: its entries' texts, or
// an empty list when no menu opened. The menu is closed as soon as it shows.
QStringList rightClick(QAbstractItemView *view, const QPoint &pos)
{
    QStringList seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    seen << action->text();
            menu->close();
        }
    });
    poll.start();
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
    return seen;
}

// The views with their move handler in reach.
struct TilesProbe : ExtendedListView
{
    using ExtendedListView::mouseMoveEvent;
};
struct ListProbe : ExtendedTableView
{
    using ExtendedTableView::mouseMoveEvent;
};

QString describeTree(const QTreeWidgetItem *item)
{
    QString text = item->text(0);
    if (item->childCount() == 0)
        return text;
    QStringList children;
    for (int i = 0; i < item->childCount(); ++i)
        children << describeTree(item->child(i));
    return text + QLatin1Char('[') + children.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString describeTree(const QTreeWidget *tree)
{
    QStringList roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        roots << describeTree(tree->topLevelItem(i));
    return roots.join(QStringLiteral(", "));
}

} // namespace

class TestAssetViews : public QObject
{
    Q_OBJECT
private:
    DataModel *m_model = nullptr;
    DataFilterMain *m_filter = nullptr;
    RightClickMenu *m_menu = nullptr;

    QAbstractItemView *makeView(const QString &kind, QWidget *parent)
    {
        if (kind == QLatin1String("tiles")) {
            auto *view = new ExtendedListView(parent);
            view->setViewMode(QListView::IconMode);
            view->setGridSize(QSize(144, 144));
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            view->setModel(m_filter);
            return view;
        }
        auto *view = new ExtendedTableView(parent);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setModel(m_filter);
        return view;
    }
    static QPoint centreOf(QAbstractItemView *view, int row)
    {
        return view->visualRect(view->model()->index(row, 0)).center();
    }

private slots:
    void initTestCase()
    {
        registerCorvaneFonts();
    }
    void init()
    {
        // The first asset is not owned, the second is owned and not downloaded.
        fixture::addAsset(1, QStringLiteral("Oak chair"));
        fixture::addAsset(2, QStringLiteral("Brass lamp"))->setFileOwnedStatus(true);
        m_model = new DataModel;
        m_filter = new DataFilterMain;
        m_filter->setSourceModel(m_model);
        m_menu = new RightClickMenu;
        // In a session, with the balance for the first asset: its buy entry is offered.
        m_menu->setLoggedIn(true);
        DataClass::getSingleInstance()->setClientBalance(10.0);
    }
    void cleanup()
    {
        delete m_menu;
        delete m_filter;
        delete m_model;
        fixture::clearStore();
    }

    void rightClickMenus_data();
    void rightClickMenus();
    void dragStartsOnlyFromAPressOnAnAsset_data();
    void dragStartsOnlyFromAPressOnAnAsset();
    void dragCarriesThePressedAsset_data();
    void dragCarriesThePressedAsset();
    void treeFromTermList_data();
    void treeFromTermList();
    void treeRefilledFromSameList();
};

void TestAssetViews::rightClickMenus_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("tiles") << "tiles";
    QTest::newRow("list") << "list";
}

void TestAssetViews::rightClickMenus()
{
    QFETCH(QString, kind);
    QWidget window;
    window.resize(600, 300);
    QAbstractItemView *view = makeView(kind, &window);
    view->setGeometry(0, 0, 600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // No holder yet: nothing opens, even over a selected asset.
    view->setCurrentIndex(m_filter->index(0, 0));
    QVERIFY(rightClick(view, centreOf(view, 0)).isEmpty());
    if (kind == QLatin1String("tiles"))
        static_cast<ExtendedListView *>(view)->setMenuActions(m_menu);
    else
        static_cast<ExtendedTableView *>(view)->setMenuActions(m_menu);

    // Nothing selected: a right click on empty space opens nothing.
    view->clearSelection();
    const QPoint empty(590, 290);
    QVERIFY(!view->indexAt(empty).isValid());
    QVERIFY(rightClick(view, empty).isEmpty());

    // A right click on the second asset makes it current, then shows its menu.
    const QStringList owned = rightClick(view, centreOf(view, 1));
    QCOMPARE(view->currentIndex().row(), 1);
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    QVERIFY(!selected.isEmpty());
    for (const QModelIndex &index : selected)
        QCOMPARE(index.row(), 1);
    // The list view selects the whole row.
    QCOMPARE(selected.size(), kind == QLatin1String("list") ? m_filter->columnCount() : 1);
    QCOMPARE(owned.value(2), QStringLiteral("Download asset"));
    QCOMPARE(m_menu->GetMenuPosition(), view->viewport()->mapToGlobal(centreOf(view, 1)));

    // And on the first (not owned): the buy entry is offered.
    const QStringList notOwned = rightClick(view, centreOf(view, 0));
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(notOwned.value(0), QStringLiteral("&Buy Asset"));
    QVERIFY(m_menu->buyAction->isEnabled());

    if (kind == QLatin1String("list")) {
        // Styled as the main form styles its list.
        window.setStyleSheet(QStringLiteral(
            "QTableView { background-color: rgb(52, 53, 56); color: white; font: 10pt \"Montserrat\";"
            " gridline-color: #46484b; selection-background-color: #fecd27; selection-color: #01AAEA; }"
            "QHeaderView::section { background-color: #343538; color: #fecd27; border: none; padding: 4px; }"));
        static_cast<QTableView *>(view)->setColumnWidth(0, 220);
        window.resize(760, 120);
        view->setGeometry(0, 0, 760, 120);
        saveScreenshot(&window, QStringLiteral("list_view"));
    }
}

void TestAssetViews::dragStartsOnlyFromAPressOnAnAsset_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("pressOnAsset");
    QTest::newRow("tiles, press on a tile") << "tiles" << true;
    QTest::newRow("tiles, press on empty space") << "tiles" << false;
    QTest::newRow("list, press on a row") << "list" << true;
    QTest::newRow("list, press on empty space") << "list" << false;
}

// The move always ends over an unpacked asset, ready to be dragged into a host; only
// where the button went down decides whether the drag starts.
void TestAssetViews::dragStartsOnlyFromAPressOnAnAsset()
{
    QFETCH(QString, kind);
    QFETCH(bool, pressOnAsset);
    HandOffFixture handOff;
    QVERIFY(handOff.setUp());
    m_model->setModelBeginReset();
    fixture::clearStore();
    handOff.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL);
    m_model->setModelEndReset();

    QWidget window;
    window.resize(600, 300);
    QAbstractItemView *view = nullptr;
    if (kind == QLatin1String("tiles")) {
        auto *tiles = new TilesProbe;
        tiles->setViewMode(QListView::IconMode);
        tiles->setGridSize(QSize(144, 144));
        view = tiles;
    } else {
        view = new ListProbe;
    }
    view->setParent(&window);
    view->setModel(m_filter);
    view->setGeometry(0, 0, 600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QPoint onAsset = centreOf(view, 0);
    const QPoint press = pressOnAsset ? onAsset + QPoint(-20, 0) : QPoint(590, 290);
    QVERIFY(view->indexAt(press).isValid() == pressOnAsset);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, onAsset, view->viewport()->mapToGlobal(onAsset), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    // The drag accepts the move before it runs; the test platform ends it at once.
    if (kind == QLatin1String("tiles"))
        static_cast<TilesProbe *>(view)->mouseMoveEvent(&move);
    else
        static_cast<ListProbe *>(view)->mouseMoveEvent(&move);
    QCOMPARE(move.isAccepted(), pressOnAsset);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, onAsset);
    m_model->setModelBeginReset();
    handOff.clear();
    m_model->setModelEndReset();
}

void TestAssetViews::dragCarriesThePressedAsset_data()
{
    QTest::addColumn<bool>("pressedReady");
    QTest::addColumn<QString>("moveTo");
    QTest::addColumn<bool>("drags");
    // Only the pressed asset is unpacked, so only its drag can start.
    QTest::newRow("pressed unpacked, first move onto the neighbour") << true << "neighbour" << true;
    QTest::newRow("pressed unpacked, first move onto empty space") << true << "empty" << true;
    QTest::newRow("neighbour unpacked, first move onto it") << false << "neighbour" << false;
}

// A press near the right edge of the first tile whose first move already crosses
// onto the second tile, or past the last tile: the drag is the pressed asset's.
void TestAssetViews::dragCarriesThePressedAsset()
{
    QFETCH(bool, pressedReady);
    QFETCH(QString, moveTo);
    QFETCH(bool, drags);
    HandOffFixture handOff;
    QVERIFY(handOff.setUp());
    m_model->setModelBeginReset();
    fixture::clearStore();
    if (pressedReady) {
        handOff.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL);
        fixture::addAsset(2, QStringLiteral("Brass lamp"))->setFileOwnedStatus(true);
    } else {
        fixture::addAsset(2, QStringLiteral("Brass lamp"))->setFileOwnedStatus(true);
        handOff.makeAsset(QStringLiteral("chair_pkg"), QStringLiteral("chair"), AssetBasic::MODEL);
    }
    m_model->setModelEndReset();

    ListDelegateItem delegate;
    QWidget window;
    window.resize(600, 300);
    auto *tiles = new TilesProbe;
    tiles->setViewMode(QListView::IconMode);
    tiles->setGridSize(QSize(144, 144));
    tiles->setItemDelegate(&delegate); // as in the window: each tile fills its cell
    tiles->setParent(&window);
    tiles->setModel(m_filter);
    tiles->setGeometry(0, 0, 600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QRect first = tiles->visualRect(m_filter->index(0, 0));
    const QPoint press(first.right() - 2, first.center().y());
    const QPoint to = moveTo == QLatin1String("neighbour") ? press + QPoint(10, 0) : QPoint(590, press.y());
    QCOMPARE(tiles->indexAt(to).row(), moveTo == QLatin1String("neighbour") ? 1 : -1);
    QTest::mousePress(tiles->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, to, tiles->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    move.ignore();
    // The drag accepts the move before it runs; the test platform ends it at once.
    tiles->mouseMoveEvent(&move);
    QCOMPARE(move.isAccepted(), drags);
    QTest::mouseRelease(tiles->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    m_model->setModelBeginReset();
    handOff.clear();
    fixture::clearStore();
    m_model->setModelEndReset();
}

void TestAssetViews::treeFromTermList_data()
{
    QTest::addColumn<QJsonArray>("terms");
    QTest::addColumn<QString>("tree");

    QTest::newRow("nested") << QJsonArray{fixture::termObject(5, 0, "Furniture"), fixture::termObject(6, 5, "Chairs"),
                                          fixture::termObject(7, 0, "Lighting"), fixture::termObject(8, 6, "Stools")}
                            << "all[Furniture[Chairs[Stools]], Lighting]";
    // A child listed before its parent still ends below it.
    QTest::newRow("child first") << QJsonArray{fixture::termObject(6, 5, "Chairs"), fixture::termObject(5, 0, "Furniture")}
                                 << "all[Furniture[Chairs]]";
}

void TestAssetViews::treeFromTermList()
{
    QFETCH(QJsonArray, terms);
    QFETCH(QString, tree);
    DataClass *store = DataClass::getSingleInstance();
    CategoriesTreeClass view;
    connect(store, &DataClass::fillCategoriesTreeItems, &view, &CategoriesTreeClass::InsertTaxonomyItems);
    QVERIFY(store->unwrappTaxonomyList(terms, store->getCategoriesList(), true));
    store->categoriesListLoaded();

    QCOMPARE(describeTree(&view), tree);
    QTreeWidgetItem *first = view.topLevelItem(0);
    QVERIFY(first->isExpanded());
    QCOMPARE(view.selectedItems(), QList<QTreeWidgetItem *>{first});
    QCOMPARE(view.currentItem(), first);

    // An empty list leaves the tree empty, with nothing selected.
    QList<TermTaxonomyClass *> none;
    view.InsertTaxonomyItems(0, &none);
    QCOMPARE(view.topLevelItemCount(), 0);
    QVERIFY(view.selectedItems().isEmpty());
    // The tree deleted the terms it held: the store's list must not hand them out again.
    store->getCategoriesList()->clear();
}

void TestAssetViews::treeRefilledFromSameList()
{
    DataClass *store = DataClass::getSingleInstance();
    CategoriesTreeClass view;
    QVERIFY(store->unwrappTaxonomyList(QJsonArray{fixture::termObject(5, 0, "Furniture"),
                                                  fixture::termObject(6, 5, "Chairs")},
                                       store->getTagsList(), true));
    view.InsertTaxonomyItems(0, store->getTagsList());
    // The start-up fill from a cached catalogue may repeat the store's list.
    view.InsertTaxonomyItems(0, store->getTagsList());
    QCOMPARE(describeTree(&view), QStringLiteral("all[Furniture[Chairs]]"));
    QCOMPARE(store->getTagsList()->first()->treeWidget(), &view);
    // Laid out as the main form lays out its trees.
    view.setHeaderHidden(true);
    view.setStyleSheet(QStringLiteral(
        "QTreeView { font: 13px \"Montserrat\"; background-color: rgb(49, 50, 53); color: rgb(250, 250, 250); }"
        "QTreeView::item:selected { font-weight: bold; color: #01AAEA; background-color: #FECD27; }"));
    view.expandAll();
    view.resize(260, 120);
    saveScreenshot(&view, QStringLiteral("categories_tree"));
    // The tree owns the terms now.
    store->getTagsList()->clear();
}

QTEST_MAIN(TestAssetViews)
#include "tst_assetviews.moc"
