// The main form on a bare main window: its widget tree, sizes and texts by object
// name, and the two window buttons of its title strip.
#include "ui_Corvane.h"

#include "CorvaneFonts.h"
#include "Screenshot.h"

#include <QtTest>

// Builds the form once on a bare QMainWindow and compares it with tables of expected values,
// finding the widgets by object name. initTestCase creates the window that the table-driven tests
// share; they only read from it, so their order does not matter. Each data function fills the rows
// that the test of the same name then fetches one at a time. titleStripButtons changes window
// states, so it builds a window and a form of its own.
class MainFormTest : public QObject
{
    Q_OBJECT

    QMainWindow* m_window = nullptr;
    // Holds plain pointers into the widget tree of m_window, which owns the widgets. They are
    // valid from setupUi in initTestCase until cleanupTestCase deletes the window.
    Ui_Corvane m_form;

    // Searches all descendants of the window by name and by type, so a wrong T gives null just as
    // a wrong name does. The window is not its own descendant: asking for "Corvane" finds nothing.
    // Callers check the result with QVERIFY after the warning printed here.
    template <typename T = QWidget>
    T* widget(const QString& name) const
    {
        T* found = m_window->findChild<T*>(name);
        if (!found)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return found;
    }

private slots:
    void initTestCase()
    {
        registerCorvaneFonts();
        m_window = new QMainWindow;
        // The window gets no object name here, yet tree() expects the parent of centralwidget to
        // be called "Corvane". That name therefore has to come from setupUi.
        m_form.setupUi(m_window);
    }
    // Deletes the children along with the window, so the pointers in m_form must not be used after
    // this.
    void cleanupTestCase() { delete m_window; }

    // Compares the size of the form class with 76 pointers, which is 608 bytes where a pointer
    // takes 8. Adding or removing one object in the form changes the figure, and so does a member
    // that is not a pointer.
    void holdsOnePointerPerObject()
    {
        // widgets, layouts and spacer items: nothing else lives in the form
        QCOMPARE(sizeof(Ui_Corvane), 76 * sizeof(void*));
    }

    void tree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        // The object name doubles as the row name, so a failure report names the widget at once.
        // Names therefore have to stay unique in this table. The parent is the parent widget, not
        // the layout that places the child.
        const struct { const char* name; const char* cls; const char* parent; } rows[] = {
            {"centralwidget", "QWidget", "Corvane"},
            {"BOTTOM", "QFrame", "centralwidget"},
            {"PROGRESS", "QProgressBar", "BOTTOM"},
            {"DWNLD_STATUS_LBL", "QLabel", "BOTTOM"},
            {"BOTTOM_STATUS", "QLabel", "BOTTOM"},
            {"LED_LOCAL_LBL", "QLabel", "BOTTOM"},
            {"LED_REMOTE_LBL", "QLabel", "BOTTOM"},
            {"TOP", "QFrame", "centralwidget"},
            {"top_frame", "QFrame", "TOP"},
            {"MINIMIZE_BTN_2", "QPushButton", "top_frame"},
            {"EXIT_BTN_2", "QPushButton", "top_frame"},
            {"frame_2", "QFrame", "TOP"},
            {"LOGO", "QLabel", "frame_2"},
            {"BALANCE_LABEL", "QLabel", "frame_2"},
            {"BALANCE", "QLabel", "frame_2"},
            {"NAME", "QLabel", "frame_2"},
            {"USER_BTN", "QPushButton", "frame_2"},
            {"SETTINGS_BTN", "QPushButton", "frame_2"},
            {"MIDDLE", "QSplitter", "centralwidget"},
            {"LEFT", "QWidget", "MIDDLE"},
            {"toolBox", "QToolBox", "LEFT"},
            {"CATEGORIES_TREE", "CategoriesTreeClass", "categories_page"},
            {"FAVORITES_LIST", "QListView", "favorites_page"},
            {"TAGS_LIST_VIEW", "CategoriesTreeClass", "tags_page"},
            {"CENTER", "QFrame", "MIDDLE"},
            {"TOOLS_RIBBON", "QWidget", "CENTER"},
            {"SEARCH", "QLineEdit", "TOOLS_RIBBON"},
            {"MERGE_BTN", "QPushButton", "TOOLS_RIBBON"},
            {"XREF_BTN", "QPushButton", "TOOLS_RIBBON"},
            {"REPLACE_BTN", "QPushButton", "TOOLS_RIBBON"},
            {"DOWNLOAD_BTN", "QPushButton", "TOOLS_RIBBON"},
            {"BUY_BTN", "QPushButton", "TOOLS_RIBBON"},
            {"FILTER_COMBOBOX", "QComboBox", "TOOLS_RIBBON"},
            {"LIST_BTN", "QPushButton", "TOOLS_RIBBON"},
            {"TILES_BTN", "QPushButton", "TOOLS_RIBBON"},
            {"FRAME_CENTER", "QFrame", "CENTER"},
            {"TABLE_VIEW", "ExtendedTableView", "FRAME_CENTER"},
            {"ICON_VIEW", "ExtendedListView", "FRAME_CENTER"},
            {"DOWNLOAD_VIEW", "QFrame", "FRAME_CENTER"},
            {"DOWNLOAD_TOOLS", "QFrame", "DOWNLOAD_VIEW"},
            {"PLAY_BTN", "QPushButton", "DOWNLOAD_TOOLS"},
            {"PAUSE_BTN", "QPushButton", "DOWNLOAD_TOOLS"},
            {"DEL_BTN", "QPushButton", "DOWNLOAD_TOOLS"},
            {"DOWNLOAD_TABLE", "QTableView", "DOWNLOAD_VIEW"},
            {"RIGHT", "QFrame", "MIDDLE"},
            {"DetailsPanelWidget", "DetailsWidgetForm", "RIGHT"},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.name << row.cls << row.parent;
    }
    void tree()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QWidget* w = widget(name);
        QVERIFY(w);
        // The meta object reports the most derived class that has Q_OBJECT. A promoted widget must
        // therefore match under its own class: TABLE_VIEW passes as ExtendedTableView and would
        // fail as QTableView.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
        QCOMPARE(w->parentWidget()->objectName(), parentName);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");
        // One widget may have several rows, one for each property. The texts are compared
        // character by character, so the space at the front of " 0 credits" and the one at the end
        // of the LED_LOCAL_LBL tool tip count.
        const struct { const char* name; const char* property; const char* text; } rows[] = {
            {"Corvane", "windowTitle", "Zembrait"},
            {"PROGRESS", "toolTip", "Asset download progress bar."},
            {"DWNLD_STATUS_LBL", "text", "Download Quee is Empty."},
            {"BOTTOM_STATUS", "text", "Nothing to report."},
            {"LED_LOCAL_LBL", "toolTip", "Connection status with DCC app "},
            {"LED_REMOTE_LBL", "toolTip", "Connection status with server"},
            {"LED_LOCAL_LBL", "text", ""},
            {"MINIMIZE_BTN_2", "text", "-"},
            {"EXIT_BTN_2", "text", "x"},
            {"BALANCE_LABEL", "text", "balance:"},
            {"BALANCE", "text", " 0 credits"},
            {"BALANCE", "toolTip", "Current balance"},
            {"NAME", "text", "LOGGED OUT"},
            {"USER_BTN", "toolTip", "User settings"},
            {"SETTINGS_BTN", "toolTip", "Open settings dialog"},
            {"SEARCH", "placeholderText", "search assets"},
            {"SEARCH", "toolTip", "Search assets in the store"},
            {"MERGE_BTN", "toolTip", "Add object to current scene"},
            {"XREF_BTN", "toolTip", "Xref object in current scene"},
            {"REPLACE_BTN", "toolTip", "Replace object selected in your scene"},
            {"DOWNLOAD_BTN", "text", "download"},
            {"BUY_BTN", "text", "buy"},
            {"FILTER_COMBOBOX", "toolTip", "Filter by..."},
            {"LIST_BTN", "toolTip", "List view"},
            {"TILES_BTN", "toolTip", "Tiles view"},
            {"PLAY_BTN", "toolTip", "Start download"},
            {"PAUSE_BTN", "toolTip", "Pause download"},
            {"DEL_BTN", "toolTip", "Delete item from the queue"},
        };
        // Name and property together make the row name, for example "BALANCE.text" and
        // "BALANCE.toolTip", because the object name alone would repeat.
        for (const auto& row : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1.%2").arg(row.name, row.property)))
                << row.name << QByteArray(row.property) << row.text;
    }
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);
        // The title belongs to the window itself, which widget() cannot find among its own
        // descendants.
        QObject* object = name == QLatin1String("Corvane") ? m_window : widget(name);
        QVERIFY(object);
        // An unknown property name gives an invalid QVariant, which reads as an empty string. A
        // row that expects "" therefore depends on its property name being spelled correctly.
        QCOMPARE(object->property(property.constData()).toString(), expected);
    }

    void sizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        // Qt's default maximum, meaning no upper limit; a minimum of 0 likewise means that none is
        // set. Equal minimum and maximum pin a size, as the 130 x 15 of PROGRESS.
        const int open = QWIDGETSIZE_MAX;
        QTest::newRow("BOTTOM") << "BOTTOM" << QSize(0, 20) << QSize(open, 25);
        QTest::newRow("PROGRESS") << "PROGRESS" << QSize(130, 15) << QSize(130, 15);
        // as wide as its text (tst_windowscreen), no fixed width
        QTest::newRow("DWNLD_STATUS_LBL") << "DWNLD_STATUS_LBL" << QSize(0, 0) << QSize(open, open);
        QTest::newRow("LED_LOCAL_LBL") << "LED_LOCAL_LBL" << QSize(20, 20) << QSize(20, 20);
        QTest::newRow("TOP") << "TOP" << QSize(0, 66) << QSize(open, 66);
        QTest::newRow("top_frame") << "top_frame" << QSize(0, 0) << QSize(open, 15);
        QTest::newRow("LOGO") << "LOGO" << QSize(0, 0) << QSize(237, 60);
        QTest::newRow("USER_BTN") << "USER_BTN" << QSize(45, 45) << QSize(45, 45);
        // LEFT, SEARCH and ICON_VIEW give way so that the window goes down to 1024 px
        // wide (tst_windowscreen); LEFT still shows its page captions whole
        QTest::newRow("LEFT") << "LEFT" << QSize(195, 0) << QSize(250, open);
        QTest::newRow("SEARCH") << "SEARCH" << QSize(80, 30) << QSize(200, 30);
        QTest::newRow("ICON_VIEW") << "ICON_VIEW" << QSize(300, 0) << QSize(open, open);
        QTest::newRow("DOWNLOAD_TOOLS") << "DOWNLOAD_TOOLS" << QSize(0, 20) << QSize(open, 20);
        QTest::newRow("DOWNLOAD_TABLE") << "DOWNLOAD_TABLE" << QSize(0, 150) << QSize(open, open);
        QTest::newRow("RIGHT") << "RIGHT" << QSize(380, 0) << QSize(380, open);
    }
    void sizes()
    {
        QFETCH(QString, name);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QWidget* w = widget(name);
        QVERIFY(w);
        QCOMPARE(w->minimumSize(), minimum);
        QCOMPARE(w->maximumSize(), maximum);
    }

    void windowAndControls()
    {
        QCOMPARE(m_window->size(), QSize(1222, 693));
        QCOMPARE(m_window->centralWidget(), m_form.centralwidget);
        QCOMPARE(m_form.SEARCH->maxLength(), 100);
        QVERIFY(m_form.SEARCH->isClearButtonEnabled());
        // The order of the entries matters as much as their text, because the type filter goes by
        // index: tst_mainwindow picks index 4 to get "scans".
        QStringList items;
        for (int i = 0; i < m_form.FILTER_COMBOBOX->count(); ++i)
            items << m_form.FILTER_COMBOBOX->itemText(i);
        QCOMPARE(items, QStringList({"filter off", "purchased", "downloaded", "queued", "scans", "models"}));
        // This is the state of the form alone. The finished main window starts with the tiles
        // instead, as freshWindow in tst_mainwindow checks.
        QVERIFY(m_form.LIST_BTN->isChecked());
        QVERIFY(!m_form.TILES_BTN->isChecked());
        // QPushButton declares no property of this name, so the value can only be a dynamic
        // property set on the button by the form.
        QCOMPARE(m_form.LIST_BTN->property("toggle"), QVariant(false));
        QCOMPARE(m_form.XREF_BTN->shortcut(), QKeySequence(QStringLiteral("M")));
        QCOMPARE(m_form.toolBox->count(), 3);
        QCOMPARE(m_form.toolBox->itemText(0), QStringLiteral("CATEGORIES"));
        QCOMPARE(m_form.toolBox->itemText(1), QStringLiteral("FAVORITES"));
        QCOMPARE(m_form.toolBox->itemText(2), QStringLiteral("TAGS"));
        QCOMPARE(m_form.toolBox->currentIndex(), 0);
        QCOMPARE(m_form.CATEGORIES_TREE->headerItem()->text(0), QStringLiteral("1"));
        QVERIFY(m_form.CATEGORIES_TREE->isHeaderHidden());
        QCOMPARE(m_form.MIDDLE->count(), 3);
        QCOMPARE(m_form.MIDDLE->handleWidth(), 20);
        QCOMPARE(m_form.ICON_VIEW->gridSize(), QSize(144, 144));
        // Tiles on a grid that wraps left to right, placed by the list layout: a
        // filter pass over tens of thousands of rows places them again in one walk.
        QCOMPARE(m_form.ICON_VIEW->viewMode(), QListView::ListMode);
        QCOMPARE(m_form.ICON_VIEW->flow(), QListView::LeftToRight);
        QVERIFY(m_form.ICON_VIEW->isWrapping());
        QCOMPARE(m_form.ICON_VIEW->movement(), QListView::Static);
        QVERIFY(m_form.ICON_VIEW->uniformItemSizes());
        // CurrentChanged opens a tile's editor as soon as the tile becomes the current one,
        // without a further click.
        QCOMPARE(m_form.ICON_VIEW->editTriggers(),
                 QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
        QVERIFY(m_form.TABLE_VIEW->isSortingEnabled());
        QVERIFY(m_form.TABLE_VIEW->verticalHeader()->isHidden());
        QCOMPARE(m_form.TABLE_VIEW->horizontalHeader()->defaultSectionSize(), 74);
        QVERIFY(!m_form.LED_REMOTE_LBL->pixmap(Qt::ReturnByValue).isNull());
    }

    void titleStripButtons()
    {
        QMainWindow window;
        Ui_Corvane form;
        // No Corvane object exists here, so both buttons can work only through connections that
        // setupUi itself makes.
        form.setupUi(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(form.MINIMIZE_BTN_2, Qt::LeftButton);
        // A window system may carry out the state change some time after the click, so the
        // condition is polled and not read once.
        QTRY_VERIFY(window.isMinimized() || window.windowState().testFlag(Qt::WindowMinimized));
        // The window is brought back before the second click, so that the exit button is pressed
        // on a window that is showing and its disappearance means something.
        window.showNormal();
        QTest::mouseClick(form.EXIT_BTN_2, Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
    }
};

QTEST_MAIN(MainFormTest)
#include "tst_mainform.moc"
