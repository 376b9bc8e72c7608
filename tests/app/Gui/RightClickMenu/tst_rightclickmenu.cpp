// The asset context menu as the user sees it for each asset state (entries, labels,
// enabled states, the administrator submenu), the shortcuts of the actions, and the
// purchase confirmation that enables its action only while "Use real money" is ticked.
#include "CatalogueFixture.h"
#include "CorvaneFonts.h"
#include "RightClickMenu.h"
#include "Screenshot.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QSet>
#include <QWidgetAction>
#include <QtTest>

namespace {

// The menu as one line: entries joined by " | ", a disabled entry marked "(off)",
// a separator "--", a submenu as its title and its entries in brackets.
QString describe(const QMenu *menu)
{
    // Submenus are described by recursion, so their entries are joined with the same " | " as the
    // outer ones. A menu with an enabled "A", a separator and a disabled "B" gives "A | -- | B
    // (off)". Texts are taken as stored, so the "&" of a mnemonic is part of what the tests
    // compare.
    QStringList entries;
    for (QAction *action : menu->actions()) {
        // The order of the three cases matters: an action that opens a submenu is written as title
        // and brackets, and its own enabled state is not reported.
        if (action->isSeparator())
            entries << QStringLiteral("--");
        else if (action->menu())
            entries << action->text() + QStringLiteral(" [") + describe(action->menu()) + QLatin1Char(']');
        else
            entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return entries.join(QStringLiteral(" | "));
}

// Single bits, so that one int column of a data row can hold a whole asset state: Owned |
// Downloaded is 1 + 4 = 5.
enum AssetFlag
{
    Owned = 1,
    Queued = 2,
    Downloaded = 4,
    Checked = 8,
    Extracted = 16,
    // Read by addBundle() alone; applyFlags() ignores this bit.
    NoMembers = 32, // a bundle that lists no assets
};

// Calls all five setters whatever the flags are, so an absent flag is written as zero and does not
// keep an older value. For 5 the arguments are 1, 0, 4, 0 and 0.
void applyFlags(AssetFile *asset, int flags)
{
    asset->setFileOwnedStatus(flags & Owned);
    asset->setFileQueedStatus(flags & Queued);
    asset->setFileDownloadedStatus(flags & Downloaded);
    asset->setFileMd5CheckedStatus(flags & Checked);
    asset->setFileExtractedStatus(flags & Extracted);
}

// A bundle whose own record says nothing; its two members carry `memberFlags`.
AssetClass *addBundle(int memberFlags)
{
    // The parts are tied together by data alone: the tag and the bundle share the name "Reading
    // corner", and the members carry the tag's taxonomy id 77. The term id 1077 is deliberately
    // another number, so a lookup that mixes up the two ids finds no member.
    DataClass *store = DataClass::getSingleInstance();
    auto *tag = new TermTaxonomyClass();
    tag->setTermId(1077);
    tag->setTermTaxonomyId(77);
    tag->setName(QStringLiteral("Reading corner"));
    store->getTagsList()->append(tag);
    AssetClass *bundle = fixture::addAsset(10, QStringLiteral("Reading corner"), 30.0, AssetBasic::BUNDLE);
    // Ownership is the one status set on the bundle. A row that expects "Asset downloaded" or
    // "File extracted" for a bundle can therefore get it from the members only.
    bundle->setFileOwnedStatus(true);
    for (qint64 id : {11, 12}) {
        AssetClass *member = fixture::addAsset(id, QStringLiteral("Member %1").arg(id));
        // With NoMembers both assets still exist and get their flags, but without tag id 77
        // nothing links them to the bundle.
        if (!(memberFlags & NoMembers))
            member->pushTagsId(77);
        applyFlags(member, memberFlags);
    }
    return bundle;
}

// How the main window styles the menus (its own style sheet), for the pictures.
const char kWindowMenuStyle[] = R"(
QMenu { background-color: #f0f0f0; font: 10pt "Montserrat"; }
QMenu::item:selected { color: black; background-color: #567dbc; border: 1px solid #bfcde4; }
QMenu#buyConfirmationMenu { color: white; font: 9pt "Montserrat"; background-color: #46484b; }
QMenu#buyConfirmationMenu::item { padding: 2px 25px 2px 20px; }
QMenu#buyConfirmationMenu::item:enabled { background-color: #0aadeb; }
QMenu#buyConfirmationMenu::item:disabled { background-color: #46484b; }
QCheckBox#tmpConfirmationCheckbox { color: white; font: 9pt "Montserrat"; margin: 2px 25px 2px 3px; }
)";

// The buy strings hold three entries, counting the separator, and end with a joiner so that the
// asset entries can be appended. eachMenuTellsOfItsOwnAsset() relies on that count of three.
const QString kBuyOn = QStringLiteral("&Buy Asset | &Refresh Balance | -- | ");
const QString kBuyOff = QStringLiteral("&Buy Asset (off) | &Refresh Balance | -- | ");
// Begins with a joiner because the submenu comes after the last asset entry.
const QString kAdmin = QStringLiteral(" | Administrator menu [Clear images cache | -- | Check for beta updates]");

} // namespace

class TestRightClickMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once before the first test, so the fonts named in kWindowMenuStyle are registered
        // before a menu is drawn.
        registerCorvaneFonts();
    }
    void cleanup()
    {
        // Runs after each data row, also a failed one. The rows add assets with the same ids again
        // and again, so the store has to be emptied between them.
        fixture::clearStore();
    }

    void contextMenuByAssetState_data();
    void contextMenuByAssetState();
    void nullAssetKeepsPreviousState();
    void eachMenuTellsOfItsOwnAsset_data();
    void eachMenuTellsOfItsOwnAsset();
    void shortcutsAreDistinctAndModified();
    void confirmationEnablesOnlyWhileTicked();
    void screenshotsOfMenus();
};

void TestRightClickMenu::contextMenuByAssetState_data()
{
    // Each << of a row fills the next column, and its type must match the column's exactly. That
    // is why a lone enumerator is written int(Owned), while an OR of two is an int already.
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<bool>("subscription");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("menu");

    // The labels with "&" are those of a step the asset's state does not reach yet. Once a step is
    // available or done the label changes too: "Check &MD5 (off)" becomes "Check MD5", then "MD5
    // Checked (off)".
    const QString untouched = QStringLiteral("&Download (off) | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)");
    QTest::newRow("not owned") << 0 << false << false << false << kBuyOn + untouched;
    QTest::newRow("owned") << int(Owned) << false << false << false
                           << kBuyOff + "Download asset | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)";
    QTest::newRow("queued") << (Owned | Queued) << false << false << false
                            << kBuyOff + "Asset queed (off) | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)";
    QTest::newRow("downloaded") << (Owned | Downloaded) << false << false << false
                                << kBuyOff + "Asset downloaded (off) | Check MD5 | Extract file | -- | Merge to scene (off)";
    QTest::newRow("checked") << (Owned | Downloaded | Checked) << false << false << false
                             << kBuyOff + "Asset downloaded (off) | MD5 Checked (off) | Extract file | -- | Merge to scene (off)";
    QTest::newRow("unpacked") << (Owned | Downloaded | Checked | Extracted) << false << false << false
                              << kBuyOff + "Asset downloaded (off) | MD5 Checked (off) | File extracted (off) | -- | Merge to scene";
    // Merging depends on the unpacked state and not on the checksum: the flags are 1 + 4 + 16 =
    // 21, without Checked, and the merge entry is still on.
    QTest::newRow("unpacked, not checked") << (Owned | Downloaded | Extracted) << false << false << false
                                           << kBuyOff + "Asset downloaded (off) | Check MD5 | File extracted (off) | -- | Merge to scene";
    // Queued wins over downloaded: a finished file that is queued again shows as queued.
    QTest::newRow("queued and downloaded") << (Owned | Queued | Downloaded) << false << false << false
                                           << kBuyOff + "Asset queed (off) | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)";
    QTest::newRow("bundle, members unpacked") << (Owned | Downloaded | Checked | Extracted) << true << false << false
                                              << kBuyOff + "Asset downloaded (off) | MD5 Checked (off) | File extracted (off) | -- | Merge to scene";
    QTest::newRow("bundle, members not downloaded") << int(Owned) << true << false << false
                                                    << kBuyOff + "Download asset | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)";
    // The assets beside it are unpacked, but it lists none of them.
    QTest::newRow("bundle without members") << (Owned | Downloaded | Checked | Extracted | NoMembers) << true << false
                                            << false
                                            << kBuyOff + "Download asset | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)";
    // A subscription removes the buy entries together with their separator, and it enables the
    // download although Owned is missing.
    QTest::newRow("subscriber, not owned") << 0 << false << true << false
                                           << QStringLiteral("Download asset | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)");
    QTest::newRow("administrator, not owned") << 0 << false << false << true << kBuyOn + untouched + kAdmin;
    // Owned is left out of the flags, so the subscription alone has to open the later steps. The
    // administrator submenu is added independently of it.
    QTest::newRow("administrator subscriber, unpacked")
        << (Downloaded | Checked | Extracted) << false << true << true
        << "Asset downloaded (off) | MD5 Checked (off) | File extracted (off) | -- | Merge to scene" + kAdmin;
}

void TestRightClickMenu::contextMenuByAssetState()
{
    QFETCH(int, flags);
    QFETCH(bool, bundle);
    QFETCH(bool, subscription);
    QFETCH(bool, admin);
    QFETCH(QString, menu);

    AssetClass *asset = nullptr;
    if (bundle) {
        asset = addBundle(flags);
    } else {
        asset = fixture::addAsset(1, QStringLiteral("Oak chair"));
        applyFlags(asset, flags);
    }
    // Roles, login and balance are all set before menuFinalisation(), and the menu is created
    // last, from the state the actions then have.
    RightClickMenu holder;
    holder.setAdmin(admin);
    holder.setLoggedIn(true);
    // The boundary case: "not owned" expects an enabled "&Buy Asset", so a balance equal to the
    // price must be accepted.
    DataClass::getSingleInstance()->setClientBalance(asset->getPrice()); // exactly enough
    holder.menuFinalisation(asset, subscription);
    // Declared before the scoped pointer, because locals are destroyed in reverse order. The
    // pointer deletes the menu first and the menu leaves its parent; the other way round the
    // parent would delete its child and the pointer would delete it a second time.
    QWidget parent;
    QScopedPointer<QMenu> contextMenu(holder.CreateMenu(&parent));
    QCOMPARE(contextMenu->parent(), &parent);
    QCOMPARE(describe(contextMenu.data()), menu);

    // The actions outside the menu follow the merge action.
    QCOMPARE(holder.xrefAction->isEnabled(), holder.mergeAction->isEnabled());
    QCOMPARE(holder.replaceAction->isEnabled(), holder.mergeAction->isEnabled());
    // The icon is reduced to a word so that a failure prints readable values. QString() is null
    // and QString("") is empty, but the two compare equal.
    const QString queueIcon = holder.downloadAction->icon().isNull() ? QString() : QStringLiteral("icon");
    // & binds tighter than ||, which binds tighter than ?:, so this reads ((flags & Owned) ||
    // subscription) ? "icon" : "". For the unowned subscriber with flags 28 the first part is 0
    // and the subscription decides.
    QCOMPARE(queueIcon, QString(flags & Owned || subscription ? "icon" : ""));
}

void TestRightClickMenu::nullAssetKeepsPreviousState()
{
    AssetClass *asset = fixture::addAsset(1, QStringLiteral("Oak chair"));
    applyFlags(asset, Owned | Downloaded);
    RightClickMenu holder;
    holder.menuFinalisation(asset, false);
    // The second call differs in both arguments, which shows that the null asset does not make the
    // whole call a no-op.
    holder.menuFinalisation(nullptr, true);
    QWidget parent;
    QScopedPointer<QMenu> contextMenu(holder.CreateMenu(&parent));
    // The subscription flag is taken (no buy entries), the actions keep their state.
    QCOMPARE(describe(contextMenu.data()),
             QStringLiteral("Asset downloaded (off) | Check MD5 | Extract file | -- | Merge to scene (off)"));
}

void TestRightClickMenu::eachMenuTellsOfItsOwnAsset_data()
{
    QTest::addColumn<int>("previousFlags");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("entries"); // after the buy entries and their separator

    // The same text as the "not owned" state of a fresh holder: a reused one must come back to the
    // original labels, not merely switch the actions off.
    const QString untouched = QStringLiteral("&Download (off) | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)");
    const int unpacked = Owned | Downloaded | Checked | Extracted;
    QTest::newRow("not owned after an unpacked one") << unpacked << 0 << untouched;
    QTest::newRow("not owned after a queued one") << (Owned | Queued) << 0 << untouched;
    QTest::newRow("owned after an unpacked one") << unpacked << int(Owned)
                                                 << "Download asset | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)";
    QTest::newRow("queued after an unpacked one") << unpacked << (Owned | Queued)
                                                  << "Asset queed (off) | Check &MD5 (off) | &Extract (off) | -- | Merge to scene (off)";
}

void TestRightClickMenu::eachMenuTellsOfItsOwnAsset()
{
    QFETCH(int, previousFlags);
    QFETCH(int, flags);
    QFETCH(QString, entries);
    AssetClass *previous = fixture::addAsset(1, QStringLiteral("Oak chair"));
    applyFlags(previous, previousFlags);
    AssetClass *asset = fixture::addAsset(2, QStringLiteral("Brass lamp"));
    applyFlags(asset, flags);
    // One holder serves both assets. Its actions are shared by the menus it creates, so labels,
    // enabled states or the icon of the first asset could leak into the second menu.
    RightClickMenu holder;
    QWidget parent;
    holder.menuFinalisation(previous, false);
    // The first menu is destroyed before the second is prepared. The actions have to survive this,
    // since the holder goes on using them.
    delete holder.CreateMenu(&parent);
    holder.menuFinalisation(asset, false);
    QScopedPointer<QMenu> contextMenu(holder.CreateMenu(&parent));
    // Drops the first three fields, the two buy entries and "--", so the result starts at the
    // download entry. Whether buying is enabled is not compared here.
    QCOMPARE(describe(contextMenu.data()).section(QStringLiteral(" | "), 3), entries);
    // the queue icon belongs to an asset that may be queued
    QCOMPARE(holder.downloadAction->icon().isNull(), !(flags & Owned));
}

void TestRightClickMenu::shortcutsAreDistinctAndModified()
{
    RightClickMenu holder;
    // Finds the actions owned by the holder, at any depth. The count pins the full set, so adding
    // or removing an action means changing the number here.
    const QList<QAction *> actions = holder.findChildren<QAction *>();
    QCOMPARE(actions.size(), 13);
    QSet<QString> seen;
    for (QAction *action : actions) {
        const QKeySequence shortcut = action->shortcut();
        // Without this skip, two actions that have no shortcut would share the empty text and be
        // reported as duplicates.
        if (shortcut.isEmpty())
            continue;
        // The portable form does not depend on platform or language, so it can serve as the key
        // for duplicates.
        const QString text = shortcut.toString(QKeySequence::PortableText);
        QVERIFY2(!seen.contains(text), qPrintable(text + " is on two actions"));
        seen.insert(text);
        // The mask keeps the modifier bits of the first key combination: Ctrl+M leaves the Ctrl
        // bit, a plain M leaves 0 and fails. Shift alone would also pass.
        QVERIFY2(shortcut[0] & Qt::KeyboardModifierMask, qPrintable(action->text() + ": " + text + " has no modifier"));
    }
    QCOMPARE(holder.mergeAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    QCOMPARE(holder.xrefAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+X")));
    QCOMPARE(holder.replaceAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    QCOMPARE(holder.downloadAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
}

void TestRightClickMenu::confirmationEnablesOnlyWhileTicked()
{
    RightClickMenu holder;
    // This is the text before a confirmation menu exists; CreateConfirmationMenu() changes it to
    // "Confirm and buy.", as compared below.
    QCOMPARE(holder.confirmAction->text(), QStringLiteral("Confirm"));
    QWidget parent;
    parent.setStyleSheet(QString::fromLatin1(kWindowMenuStyle));
    // Both rounds use the same holder. The first ends with the box ticked and the action on, which
    // is the state the second menu must not inherit.
    for (int round = 0; round < 2; ++round) {
        QScopedPointer<QMenu> menu(holder.CreateConfirmationMenu(&parent));
        // The object names checked here and on the box are the selectors of the style sheet; under
        // another name the menu would lose its colours without any error.
        QCOMPARE(menu->objectName(), QStringLiteral("buyConfirmationMenu"));
        QCOMPARE(menu->title(), QStringLiteral("Purchase confirmation"));
        // The first field belongs to the action that carries the check box and is skipped; the box
        // is checked on its own below.
        QCOMPARE(describe(menu.data()).section(QStringLiteral(" | "), 1),
                 QStringLiteral("-- | Confirm and buy. (off)"));
        // Fetched again in each round, because the box of the previous round must not be used
        // after its menu is gone. The cast gives null if the widget is no check box, and the
        // QVERIFY then ends the test before it is used.
        auto *box = qobject_cast<QCheckBox *>(holder.confirmationWidgetAction->defaultWidget());
        QVERIFY(box);
        QCOMPARE(box->objectName(), QStringLiteral("tmpConfirmationCheckbox"));
        QCOMPARE(box->text(), QStringLiteral("Use real money"));
        QVERIFY2(!box->isChecked(), "a new confirmation starts unticked");
        QVERIFY(!holder.confirmAction->isEnabled());

        // Shown, so that the box lives in the menu as the user sees it.
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu.data()));
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QVERIFY(box->isChecked());
        QVERIFY(holder.confirmAction->isEnabled());
        if (round == 0)
            saveScreenshot(menu.data(), QStringLiteral("purchase_confirmation_ticked"));
        // The second click covers the way back: unticking has to disable the action again, not
        // just leave it as it was.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QVERIFY(!holder.confirmAction->isEnabled());
        box->setChecked(true);
        menu->hide();
        // Leaves the action enabled for this round: the next menu must reset it.
    }
}

// Makes a picture and compares no entries; the one thing that can fail here is the menu not
// appearing.
void TestRightClickMenu::screenshotsOfMenus()
{
    AssetClass *asset = fixture::addAsset(1, QStringLiteral("Oak chair"));
    applyFlags(asset, Owned | Downloaded | Checked | Extracted);
    RightClickMenu holder;
    holder.setAdmin(true);
    holder.menuFinalisation(asset, false);
    QWidget parent;
    // Set on the parent before the menu is created, as a child widget takes over the style sheet
    // of its parent.
    parent.setStyleSheet(QString::fromLatin1(kWindowMenuStyle));
    QScopedPointer<QMenu> menu(holder.CreateMenu(&parent));
    // popup() returns at once, whereas exec() would block until the menu is closed and the picture
    // could not be taken.
    menu->popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(menu.data()));
    saveScreenshot(menu.data(), QStringLiteral("context_menu_administrator"));
}

// The moc output is included below because the Q_OBJECT class is defined in this .cpp file and not
// in a header.
QTEST_MAIN(TestRightClickMenu)
#include "tst_rightclickmenu.moc"
