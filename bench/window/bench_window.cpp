// The main window at 50k assets, shown (offscreen) as a user sees it: a word typed
// into the search field one keystroke at a time in every sort column, a switch to
// the category with the largest subtree, and a reset of the tiles view. Each is
// measured through the real window (filter, view layout and paint) against the
// bare main filter doing the same filtering in the same run; the goals are 16 ms
// a keystroke and 100 ms for the category switch and the reset.
//
// The pictures come as a user gets them: the test shop (its own process) serves
// them on the image address, and every tile the window shows for the first time
// asks for its thumbnail there, from an empty picture cache.
//
// CORVANE_BENCH_MAX=n replaces the 50k assets.
#include "CatalogueGenerator.h"
#include "ShopCatalogue.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "Corvane.h"
#include "CorvaneFonts.h"
#include "DataClass.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "LoginFormClass.h"
#include "RegistryHelperClass.h"
#include "TermTaxonomyClass.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace
{
// Everything the event loop has to do for what just changed: the views lay out
// and paint what changed before the next keystroke is read. Only what was marked
// for repainting is painted, as in the user's window: a keystroke does not
// repaint the trees, the details panel or the buttons.
void settle(QWidget*)
{
    QCoreApplication::processEvents(); // the filter pass, the views' delayed layout
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); // their paint
    QCoreApplication::processEvents();
}

double ms(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

int subtreeSize(QTreeWidgetItem* item)
{
    int size = 1;
    for (int i = 0; i < item->childCount(); ++i)
        size += subtreeSize(item->child(i));
    return size;
}

QList<qint64> subtreeIds(QTreeWidgetItem* item)
{
    QList<qint64> ids;
    if (auto* term = dynamic_cast<TermTaxonomyClass*>(item))
        ids << term->getTermTaxonomyId();
    for (int i = 0; i < item->childCount(); ++i)
        ids << subtreeIds(item->child(i));
    return ids;
}

// The test shop's pictures on the image address; it answers its first line once both
// of its servers listen.
bool startImageServer(QProcess& shop)
{
    shop.setProgram(QStringLiteral(CORVANE_TEST_SHOP));
    shop.setArguments({"--port", "0", "--posts", "1", "--quiet", "--images", HelperClass::getHttpsAddress()});
    shop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shop.start();
    if (!shop.waitForStarted(5000))
        return false;
    while (shop.waitForReadyRead(60000) || shop.canReadLine()) {
        while (shop.canReadLine())
            if (shop.readLine().startsWith("Pictures on "))
                return true;
    }
    return false;
}

// Thumbnail names the shop serves ("chair_12-150x150.jpg"), one per asset.
void useShopThumbnails(const QList<AssetClass*>& assets)
{
    const QStringList kinds = ShopCatalogue::objectKinds();
    for (int i = 0; i < assets.size(); ++i)
        assets.at(i)->setThumbnailName(QStringLiteral("%1_%2-150x150.jpg").arg(kinds.at(i % kinds.size())).arg(i));
}

const char* verdict(double value, double goal)
{
    return value <= goal ? "ok" : "OVER";
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    registerCorvaneFonts();

    QTemporaryDir root;
    HelperClass::setDownloadDir(root.filePath(QStringLiteral("downloaded")));
    HelperClass::setExtractDir(root.filePath(QStringLiteral("extracted")));
    const int count = qEnvironmentVariableIntValue("CORVANE_BENCH_MAX") > 0 ? qEnvironmentVariableIntValue("CORVANE_BENCH_MAX")
                                                                             : 50000;
    const QString cache = root.filePath(QStringLiteral("catalogue.json"));
    {
        QFile file(cache);
        if (!file.open(QIODevice::WriteOnly) || file.write(generateCatalogueCache(count)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(cache));
            return 1;
        }
    }
    DataClass* store = DataClass::getSingleInstance();
    if (!store->loadWrappedModel(cache)) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(cache));
        return 1;
    }
    useShopThumbnails(*store->getAssetsList());
    QProcess shop;
    if (!startImageServer(shop)) {
        std::fprintf(stderr, "the test shop cannot serve pictures on %s\n", qPrintable(HelperClass::getHttpsAddress()));
        return 1;
    }

    Corvane window;
    window.show();
    for (LoginFormClass* dialog : window.findChildren<LoginFormClass*>())
        dialog->QDialog::done(0);
    auto* icons = window.findChild<QAbstractItemView*>(QStringLiteral("ICON_VIEW"));
    auto* table = window.findChild<QTableView*>(QStringLiteral("TABLE_VIEW"));
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("SEARCH"));
    auto* categories = window.findChild<QTreeWidget*>(QStringLiteral("CATEGORIES_TREE"));
    auto* windowFilter = dynamic_cast<DataFilterMain*>(icons->model());
    auto* model = dynamic_cast<DataModel*>(windowFilter->sourceModel());
    store->assetsListLoaded();
    settle(&window);
    // A user looks at the first page before typing: its pictures come in meanwhile,
    // over connections to the image server that then stand.
    {
        QElapsedTimer looking;
        looking.start();
        while (looking.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    DataFilterMain bare;
    bare.setSourceModel(model);
    bare.setDynamicSortFilter(true);

    std::printf("Main window at %d assets (offscreen): each step through the window, against the bare main filter\n",
                int(store->getAssetsList()->size()));

    std::printf("\nTyping \"oak\" into SEARCH, one keystroke each (goal 16 ms)\n");
    std::printf("%12s %10s %9s %9s %10s %7s\n", "sorted by", "pattern", "rows", "bare ms", "window ms", "ratio");
    double worstKeystroke = 0;
    for (int column = 0; column < 6; ++column) {
        table->sortByColumn(column, Qt::AscendingOrder);
        bare.sort(column, Qt::AscendingOrder);
        settle(&window);
        QString typed;
        for (const QString key : {"o", "a", "k", "backspace", "backspace", "backspace"}) {
            typed = key == QLatin1String("backspace") ? typed.left(typed.size() - 1) : typed + key;
            const double bareMs = ms([&] {
                bare.setSearchPattern(typed);
                bare.rowCount();
            });
            const double windowMs = ms([&] {
                search->setText(typed);
                settle(&window);
            });
            worstKeystroke = qMax(worstKeystroke, windowMs);
            std::printf("%12s %10s %9d %9.2f %10.2f %6.1fx %s\n",
                        qPrintable(model->headerData(column, Qt::Horizontal).toString()), qPrintable("\"" + typed + "\""),
                        windowFilter->rowCount(), bareMs, windowMs, windowMs / qMax(bareMs, 0.001),
                        verdict(windowMs, 16));
        }
    }

    search->clear();
    settle(&window);
    std::printf("\nCategory with the largest subtree, and a reset of ICON_VIEW (goal 100 ms)\n");
    // The real category with the largest subtree: below the "all" entry, which
    // stands for no category at all.
    QList<QTreeWidgetItem*> candidates;
    for (int i = 0; i < categories->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = categories->topLevelItem(i);
        for (int j = 0; j < item->childCount(); ++j)
            candidates << item->child(j);
        candidates << item;
    }
    QTreeWidgetItem* largest = nullptr;
    for (QTreeWidgetItem* item : qAsConst(candidates)) {
        auto* term = dynamic_cast<TermTaxonomyClass*>(item);
        if (term && term->getTermTaxonomyId() != 0 && item->childCount()
            && (!largest || subtreeSize(item) > subtreeSize(largest)))
            largest = item;
    }
    if (largest) {
        categories->clearSelection();
        settle(&window);
        const QList<qint64> ids = subtreeIds(largest);
        const double bareMs = ms([&] {
            bare.setCategoriesList(ids);
            bare.rowCount();
        });
        const double windowMs = ms([&] {
            categories->setCurrentItem(largest);
            settle(&window);
        });
        std::printf("%-28s %9d rows %9.2f %10.2f %6.1fx %s\n",
                    qPrintable(QStringLiteral("\"%1\" (%2 terms)").arg(largest->text(0)).arg(ids.size())),
                    windowFilter->rowCount(), bareMs, windowMs, windowMs / qMax(bareMs, 0.001), verdict(windowMs, 100));
    }
    {
        const double bareMs = ms([&] {
            bare.invalidate();
            bare.rowCount();
        });
        // The bare filter would answer the reset as well: it leaves first.
        bare.setSourceModel(nullptr);
        QList<AssetClass*>* list = store->getAssetsList();
        const QList<AssetClass*> assets = *list;
        const double windowMs = ms([&] {
            model->setModelBeginReset(); // empties the list, as before a posts reply
            *list = assets;
            model->setModelEndReset();
            settle(&window);
        });
        std::printf("%-28s %9d rows %9.2f %10.2f %6.1fx %s\n", "ICON_VIEW reset (relayout)", windowFilter->rowCount(),
                    bareMs, windowMs, windowMs / qMax(bareMs, 0.001), verdict(windowMs, 100));
    }
    std::printf("\nslowest keystroke: %.2f ms (%s)\n", worstKeystroke, verdict(worstKeystroke, 16));
    window.close();
    shop.kill();
    shop.waitForFinished();
    return 0;
}
