// The main window without a shop: its start, logs and lights, the login result's
// effects, the details buttons, buying, the download queue, how the details, the
// buttons, the context menu and the tool tips follow the current asset, the
// hand-off to the two host applications and the close.
#include "WindowFixture.h"

#include "CorvaneFonts.h"
#include "GuiFixture.h"
#include "DetailsWidgetForm.h"
#include "DownloaderButtonWidget.h"
#include "ListDelegateWidget.h"
#include "LocalHosts.h"
#include "Screenshot.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QListWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSslSocket>
#include <QTableView>
#include <QTimer>
#include <QToolBox>
#include <QToolTip>
#include <QWidgetAction>
#include <QtTest>

namespace {

using GuiFixture::setInstallationValue;

// Takes a key out of the system-wide settings, so that an installation value written by one test
// does not reach the next. The change is written out at the latest when the QSettings object goes
// out of scope at the return.
void removeSystem(const QString& key)
{
    QSettings system(QSettings::SystemScope, QStringLiteral("Pravik"), QStringLiteral("Corvane"));
    system.remove(key);
}

// Splits a log into its entries. "a\nb\n" splits into "a", "b" and an empty piece after the last
// line end; that piece is dropped, leaving 2. An empty log gives an empty list, and an unfinished
// last line is kept as an entry.
QList<QByteArray> lines(const QByteArray& text)
{
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// A category or tag as the shop sends it (its term id differs from its taxonomy id).
QJsonObject term(qint64 id, qint64 parent, const char* name)
{
    // term(11, 10, ...) gives term_id 1011 and term_taxonomy_id 11 under parent 10. The offset of
    // 1000 makes a mix-up of the two ids show, since parents and assets refer to the taxonomy id.
    // A parent of 0 stands for the top level.
    return QJsonObject{{"term_id", id + 1000}, {"term_taxonomy_id", id}, {"parent", parent},
                       {"name", QLatin1String(name)}, {"description", QString()}};
}

// The context menu that a right click on the view's first selected tile opens, as
// one line: entries joined by " | ", a disabled entry marked "(off)", a separator
// "--". The menu is pictured under `screenshot` (when given) and closed.
QString rightClickMenu(QAbstractItemView* view, const QString& screenshot = QString())
{
    QString seen;
    // The timer is started before the event is sent, because sendEvent is expected to return only
    // after the menu has closed. The lambda then runs inside the menu's own event loop, fills
    // `seen` and closes the menu, which lets the function go on.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the menu is read, so that the entries are collected once even if further
        // events are handled while the picture is taken.
        poll.stop();
        QStringList entries;
        for (QAction* action : menu->actions()) {
            // An entry that opens a submenu matches neither branch and is left out of the line.
            // The "&" of a shortcut letter stays in the text, so expectations are written like
            // "&Buy Asset".
            if (action->isSeparator())
                entries << QStringLiteral("--");
            else if (!action->menu())
                entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        seen = entries.join(QStringLiteral(" | "));
        if (!screenshot.isEmpty())
            saveScreenshot(menu, screenshot);
        menu->close();
    });
    poll.start();
    // Needs a selected item: without one, value(0) is an invalid index whose rectangle is empty,
    // and the click would land on no tile. The tests select an asset before they call this.
    const QPoint pos = view->visualRect(view->selectionModel()->selectedIndexes().value(0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    // An item view receives its context menu events through the viewport, and `pos` is in viewport
    // coordinates, so the event goes there and not to the view.
    QApplication::sendEvent(view->viewport(), &event);
    return seen;
}

// The tool tip that resting the pointer on the item shows ("" when none shows).
QString toolTipOver(QAbstractItemView* view, const QModelIndex& index, const QString& screenshot)
{
    // A tip left over from an earlier call would otherwise be taken for the answer to this one.
    QToolTip::hideText();
    const QPoint pos = view->visualRect(index).center();
    QHelpEvent event(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
    if (!QToolTip::isVisible())
        return QString();
    // QTipLabel is a private class of Qt, so the tip's window can be recognised only by its class
    // name among the top-level widgets. It is needed for the picture alone; the text comes from
    // QToolTip.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            saveScreenshot(widget, screenshot);
    // Read before the tip is hidden, because the text is available only while the tip shows.
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
}

} // namespace

// Drives a real main window through its slots, buttons and models. init() and cleanup() run around
// every test and every data row, so each starts with a newly opened window whose login dialog is
// still showing; tests that do not want it call dismissLogin or logIn first. The store behind
// DataClass::getSingleInstance and the settings behind HelperClass are shared by the whole
// process, which is why init() resets the values that a test may have left changed.
class MainWindowTest : public QObject
{
    Q_OBJECT

    WindowFixture f;
    // Records the purchase requests that leave the store, so that a test can count them and see
    // which asset each one is for. It watches the store and not the window, so it keeps working
    // when a test replaces the window.
    QSignalSpy* m_buyRequests = nullptr;

    QPushButton* button(const char* name) const { return f.ui<QPushButton>(name); }
    QLabel* label(const char* name) const { return f.ui<QLabel>(name); }

    // Returns the asset of the request with this number, counted from 0. Check the number of
    // requests first, since at() requires the entry to exist.
    AssetClass* boughtAsset(int request) const
    {
        return m_buyRequests->at(request).at(0).value<AssetClass*>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        registerCorvaneFonts();
        // The spy stores signal arguments as QVariant, which needs the pointer type registered
        // before the first buyRequest is recorded.
        qRegisterMetaType<AssetClass*>();
    }

    void init()
    {
        // welcomeBackGetsARememberedUser writes this key and leaves it behind. It has to be gone
        // before the window opens, because a window that finds a remembered user greets that user
        // and does not start as "LOGGED OUT".
        removeSystem(QStringLiteral("install/cipherKey"));
        // The choice outlasts a single window: the buying tests switch the prompt off, and the
        // confirmation test needs it on.
        HelperClass::setUserShowPrompt(true);
        f.open();
        // Created after the window is open, so that only requests made by the test itself are
        // counted.
        m_buyRequests = new QSignalSpy(DataClass::getSingleInstance(), &DataClass::buyRequest);
    }

    void cleanup()
    {
        // The spy goes before the window closes, and the pointer is cleared so that nothing
        // between two tests can reach a deleted spy.
        delete m_buyRequests;
        m_buyRequests = nullptr;
        f.close();
    }

    // ------------------------------------------------------------------ start

    void freshWindow()
    {
        Corvane* window = f.window.get();
        QCOMPARE(window->size(), QSize(1222, 693));
        QCOMPARE(window->windowTitle(), QStringLiteral("Zembrait"));
        QCOMPARE(label("NAME")->text(), QStringLiteral("LOGGED OUT"));
        QCOMPARE(label("BALANCE")->text(), QStringLiteral(" 0 credits"));
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Nothing to report."));
        QVERIFY(WindowFixture::showsPicture(label("LED_LOCAL_LBL"), ":/ICONS/Resources/signal_red_20x20.png"));
        QVERIFY(WindowFixture::showsPicture(label("LED_REMOTE_LBL"), ":/ICONS/Resources/signal_red_20x20.png"));
        // The window has not been shown, so isVisible() would be false for every widget.
        // isVisibleTo(window) asks instead whether the widget would show if the window did.
        for (const char* hidden : {"XREF_BTN", "MERGE_BTN", "REPLACE_BTN", "BUY_BTN", "DOWNLOAD_BTN", "top_frame",
                                   "DOWNLOAD_VIEW", "TABLE_VIEW"})
            QVERIFY2(!f.ui(hidden)->isVisibleTo(window), hidden);
        QVERIFY(f.ui("ICON_VIEW")->isVisibleTo(window));
        QVERIFY(button("TILES_BTN")->isChecked());
        QVERIFY(!button("LIST_BTN")->isChecked());

        // the login dialog is open over the window without blocking its construction
        LoginFormClass* dialog = f.loginDialog();
        QVERIFY(dialog);
        // Window modality blocks input to the parent alone. That the test gets this far at all
        // shows that opening the dialog did not wait for an answer.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->parentWidget(), window);
    }

    void viewButtonsBothToggle()
    {
        Corvane* window = f.window.get();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The login dialog is still open over the window. click() calls the button directly and is
        // not held up by the dialog's modality, as a real mouse event would be.
        button("LIST_BTN")->click();
        QVERIFY(f.ui("TABLE_VIEW")->isVisible());
        QVERIFY(!f.ui("ICON_VIEW")->isVisible());
        QVERIFY(button("LIST_BTN")->isChecked());
        QVERIFY(!button("TILES_BTN")->isChecked());
        // The buttons do not act as a plain pair of choices: pressing the checked one switches to
        // the other view.
        button("LIST_BTN")->click(); // pressed again while the list shows: back to the tiles
        QVERIFY(f.ui("ICON_VIEW")->isVisible());
        QVERIFY(button("TILES_BTN")->isChecked());
        QCOMPARE(f.model()->getTitleLength() > 0, true);
    }

    void movingAndMaximising()
    {
        // The login dialog is removed first, so that the window is free to become the exposed,
        // movable one.
        f.dismissLogin();
        Corvane* window = f.window.get();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Sends the event straight to the window, whatever widget lies under the point. The local
        // position is worked out afresh for each event, since the window may have moved since the
        // last one, while the global position is what the test steers by.
        const auto send = [window](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, window->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(window, &event);
        };
        // a press on the top bar, away from the details panel, and a move: the window follows
        const QPoint start = window->pos();
        const QPoint press = f.ui("frame_2")->mapToGlobal(QPoint(300, 10));
        send(QEvent::MouseButtonPress, press, Qt::LeftButton);
        send(QEvent::MouseMove, press + QPoint(40, 25), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, press + QPoint(40, 25), Qt::NoButton);
        // Press and release differ by (40, 25), and the window must have moved by exactly that. A
        // window that jumped its corner to the pointer would fail here.
        QCOMPARE(window->pos(), start + QPoint(40, 25));

        // a double click maximises, a second one returns to the normal state
        send(QEvent::MouseButtonDblClick, press, Qt::LeftButton);
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        // The position is taken after maximising, since that alone may move the window. The drag
        // of (60, 60) that follows must leave it unchanged.
        const QPoint maximised = window->pos();
        send(QEvent::MouseButtonPress, press, Qt::LeftButton);
        send(QEvent::MouseMove, press + QPoint(60, 60), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, press + QPoint(60, 60), Qt::NoButton);
        QCOMPARE(window->pos(), maximised); // a maximised window stays
        send(QEvent::MouseButtonDblClick, press, Qt::LeftButton);
        QVERIFY(!(window->windowState() & Qt::WindowMaximized));
    }

    void queueButtonSitsOnTheCentrePanesBottomEdge()
    {
        f.dismissLogin();
        // Oak is owned, which lets a double click put it straight into the queue. The queue
        // therefore holds one row when its pane is opened further down.
        AssetClass* oak = f.catalogueAsset(1, QStringLiteral("Oak chair"), 12, true);
        f.catalogueAsset(2, QStringLiteral("Brass lamp"), 7);
        f.publish();
        f.window->IconViewDoubleClicked(f.mainFilter()->index(f.rowOf(oak), 0));
        Corvane* window = f.window.get();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QWidget* central = f.ui("centralwidget");
        auto* queueButton = window->findChild<DownloaderButtonWidget*>();
        QVERIFY(queueButton);
        // Works out where the button's bottom right corner belongs: horizontally at the middle of
        // frame_2, vertically 2 pixels above the bottom edge of CENTER. A frame that starts at 0
        // and is 1000 wide ends at pixel 999, and 999 - 500 gives 499. While the queue is open its
        // height is taken off as well. It is a function because QTRY_COMPARE evaluates it again on
        // each try, while the layout may still be settling.
        const auto expectedCorner = [&] {
            QWidget* frame = f.ui("frame_2");
            const int x = frame->mapTo(central, frame->rect().bottomRight()).x() - frame->width() / 2;
            int y = f.ui("CENTER")->mapTo(central, f.ui("CENTER")->rect().bottomRight()).y() - 2;
            if (f.ui("DOWNLOAD_VIEW")->isVisible())
                y -= f.ui("DOWNLOAD_VIEW")->height();
            return QPoint(x, y);
        };
        QTRY_COMPARE(queueButton->geometry().bottomRight(), expectedCorner());
        // the queue opens above it: the button moves up with its top edge
        queueButton->findChild<QPushButton*>(QStringLiteral("QUEUE_BTN"))->toggle();
        QVERIFY(f.ui("DOWNLOAD_VIEW")->isVisible());
        QTRY_COMPARE(queueButton->geometry().bottomRight(), expectedCorner());
        saveScreenshot(window, QStringLiteral("corvane_queue_open"));
    }

    // ------------------------------------------------------------------ logs

    void debugLogStartsWithVersionsAndPaths()
    {
        const QList<QByteArray> log = lines(WindowFixture::readDebugLog());
        const QStringList paths = QCoreApplication::libraryPaths();
        // Guards the at() calls below: two lines for the SSL library, then one for each library
        // path. These opening lines are compared whole and carry no time stamp, unlike the entries
        // that debugLogLines checks.
        QVERIFY(log.size() >= 2 + paths.size());
        QCOMPARE(log.at(0), QStringLiteral("SSL_Library_Compiled::Version::%1::%2")
                                .arg(QSslSocket::sslLibraryBuildVersionNumber())
                                .arg(QSslSocket::sslLibraryBuildVersionString())
                                .toUtf8());
        QCOMPARE(log.at(1), QStringLiteral("SSL_Library__Runtime::Version::%1::%2")
                                .arg(QSslSocket::sslLibraryVersionNumber())
                                .arg(QSslSocket::sslLibraryVersionString())
                                .toUtf8());
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(log.at(2 + i), ("App_Library_Paths::" + paths.at(i)).toUtf8());
    }

    void debugLogLines()
    {
        // The number of lines written while the window opened; they are skipped below so that only
        // the entries of this test remain.
        const int before = lines(WindowFixture::readDebugLog()).size();
        f.window->appendText("first entry\n");
        f.window->debugText(QStringLiteral("no line end"));
        f.window->debugText(QStringLiteral("second entry\n"));
        const QList<QByteArray> log = lines(WindowFixture::readDebugLog()).mid(before);
        const QString stamp = QStringLiteral(R"(\d{4}\.\d{2}\.\d{2}::\d{2}:\d{2}:\d{2}::)");
        // Three calls give two lines, because the second text has no line end and the third
        // continues on the same line with a stamp of its own.
        QCOMPARE(log.size(), 2);
        QVERIFY2(QRegularExpression('^' + stamp + "first entry$").match(QString::fromUtf8(log.at(0))).hasMatch(),
                 log.at(0));
        // a text without its "\n" runs into the next entry
        QVERIFY2(QRegularExpression('^' + stamp + "no line end" + stamp + "second entry$")
                     .match(QString::fromUtf8(log.at(1)))
                     .hasMatch(),
                 log.at(1));
    }

    // A long entry (a server reply of many posts, a peer that floods the local
    // socket) keeps a bounded head and says how long it was.
    void longEntryKeepsItsHeadAndLength()
    {
        // A byte offset here, not a number of lines, since the new part is cut out of the raw log
        // before it is split.
        const int before = WindowFixture::readDebugLog().size();
        // Each repeated post takes 17 bytes in UTF-8 but only 15 characters, as each accented
        // letter needs two bytes. 40000 of them and the 12 bytes around them make 680012 bytes, so
        // a length counted in characters would not match the one reported in the log.
        const QByteArray reply = "{\"data\":[" + QByteArray("{\"post\":\"\u00e9t\u00e9\"},").repeated(40000) + "]}\n";
        f.window->appendText(reply);
        f.window->debugText(QString::fromUtf8(reply));
        const QByteArray written = WindowFixture::readDebugLog().mid(before);
        const QList<QByteArray> log = lines(written);
        QCOMPARE(log.size(), 2);
        for (const QByteArray& line : log) {
            QVERIFY2(line.size() < 16 * 1024, qPrintable(QString::number(line.size())));
            // The kept head has to be unaltered for at least its first 1000 bytes, for the entry
            // passed as bytes and for the one passed as a QString.
            QVERIFY2(line.contains(reply.left(1000)), line.left(200));
            // The length told is that of the whole entry in bytes, its own line end included,
            // because reply.size() counts the final "\n".
            QVERIFY2(line.endsWith(QStringLiteral("[... cut: %1 bytes in all]").arg(reply.size()).toUtf8()),
                     line.right(200));
        }
    }

    // The debug log rolls over at its bound (4 MiB) and keeps one older file.
    void debugLogRollsOverKeepingOneOlderFile()
    {
        const qint64 kLogFileBytes = 4 * 1024 * 1024;
        const QString path = HelperClass::getDebugDir() + QStringLiteral("/_Quessel_Loggs.log");
        const QString older = path + QStringLiteral(".1");
        const QByteArray entry = QByteArray("DownloadSocket_0:INFO: a line of a busy session ").repeated(100) + '\n';
        // One entry is 100 times 48 bytes and a line end, 4801 bytes. 8388608 / 4801 is 1747, and
        // 10 more make 1757 entries, about 8.4 million bytes handed over. That is more than two
        // files of 4 MiB hold, so the oldest entries have to go.
        const qint64 entries = 2 * kLogFileBytes / entry.size() + 10;
        for (qint64 i = 0; i < entries; ++i)
            f.window->appendText(entry);
        QVERIFY2(QFileInfo(path).size() <= kLogFileBytes, qPrintable(QString::number(QFileInfo(path).size())));
        // A size above half the bound shows that the older file is a log that had filled up, not a
        // fragment split off early.
        QVERIFY2(QFileInfo(older).size() > kLogFileBytes / 2, "no older file kept");
        QVERIFY(QFileInfo(older).size() <= kLogFileBytes);
        // The pattern matches the current log and anything numbered after it. Two files mean that
        // a further roll-over replaced the older one and did not add a third.
        QCOMPARE(QDir(HelperClass::getDebugDir()).entryList({"_Quessel_Loggs.log*"}, QDir::Files).size(), 2);
        // Shows that writing goes on in the new file after the switch.
        f.window->appendText("after the roll-over\n");
        QVERIFY(WindowFixture::readDebugLog().endsWith("::after the roll-over\n"));
    }

    void loaderLogCountsFromTheLogin()
    {
        // The first number is the time since the reference point, the second the step since the
        // previous entry. The step may carry a minus sign, because the login sets the first number
        // back.
        const QRegularExpression form(QStringLiteral(R"(^(\d+) : (-?\d+) :Loader: (.*)$)"));
        // The waits of 40 and 20 ms push the first two entries well away from the start, so that
        // the entry after the login is clearly the smaller one.
        QTest::qWait(40);
        f.window->statusMessageLoader(QStringLiteral("Posts loaded."), QStringLiteral("Loader"));
        QTest::qWait(20);
        f.window->statusMessageLoader(QStringLiteral("Tags list loaded."), QStringLiteral("Loader"));
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Tags list loaded."));
        f.window->loginResult(true, QStringLiteral("k"));
        f.window->statusMessageLoader(QStringLiteral("Balance loaded."), QStringLiteral("Loader"));

        const QList<QByteArray> log = lines(WindowFixture::readLoaderLog());
        QCOMPARE(log.size(), 3);
        QList<qint64> elapsed, step;
        for (const QByteArray& line : log) {
            const QRegularExpressionMatch match = form.match(QString::fromUtf8(line));
            QVERIFY2(match.hasMatch(), line);
            elapsed << match.captured(1).toLongLong();
            step << match.captured(2).toLongLong();
        }
        QCOMPARE(step.at(0), elapsed.at(0));
        QCOMPARE(step.at(1), elapsed.at(1) - elapsed.at(0));
        QVERIFY(elapsed.at(0) >= 40);
        // the login resets the reference time
        QVERIFY2(elapsed.at(2) < elapsed.at(1), log.at(2));
        // The step is still taken against the entry before the login. With times of 45, 66 and
        // then 1 the steps are 45, 21 and -65.
        QCOMPARE(step.at(2), elapsed.at(2) - elapsed.at(1));
    }

    void outsideTextIsShownAsItIs()
    {
        const QString sent = QStringLiteral("<img src=\"file:///etc/passwd\"><b>bold</b>");
        // With QLabel's default format this text would be recognised as markup and rendered.
        // text() returns the source in either case, so the format has to be checked as well as the
        // text.
        f.window->statusMessageUpdate(sent);
        QCOMPARE(label("BOTTOM_STATUS")->text(), sent);
        QCOMPARE(label("BOTTOM_STATUS")->textFormat(), Qt::PlainText);
        for (const char* name : {"NAME", "DWNLD_STATUS_LBL", "BOTTOM_STATUS"})
            QVERIFY2(label(name)->textFormat() == Qt::PlainText, name);
    }

    void remoteLightWithoutServer()
    {
        // The slot is called although no server is connected. The light and the text must follow
        // the actual state of the connection, not the fact that the slot ran.
        f.window->remoteConnected();
        QCOMPARE(label("DWNLD_STATUS_LBL")->text(), QStringLiteral("Disconnected from Zembra server."));
        QVERIFY(WindowFixture::showsPicture(label("LED_REMOTE_LBL"), ":/ICONS/Resources/signal_red_20x20.png"));
    }

    void localLightFollowsTheClient()
    {
        MaxHost max;
        QVERIFY(max.connectAndSayHello());
        // The hello travels over a local socket and is handled in the event loop, so the light
        // changes some time after the client has sent it.
        QTRY_VERIFY(WindowFixture::showsPicture(label("LED_LOCAL_LBL"), ":/ICONS/Resources/signal_green_20x20.png"));
    }

    // ------------------------------------------------------------------ user name

    void welcomeBackGreetsARememberedUser()
    {
        // The window opened by init() is discarded first. The greeting appears while a window
        // opens, so the key and the login details must be in place before f.open(). The name shown
        // is the part of the address before the "@".
        f.window.reset();
        setInstallationValue(QStringLiteral("install/cipherKey"), QStringLiteral("4711"));
        HelperClass::setLoginDetails(QStringLiteral("ann@example.com"), QStringLiteral("pw"), QStringLiteral("1"));
        f.open();
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Welcome back: ann"));
        QCOMPARE(label("NAME")->text(), QStringLiteral("ann"));
    }

    void sessionNameWithoutCipherKey()
    {
        // nothing can be stored: the name comes from the session's login
        HelperClass::setLoginDetails(QString(), QString(), QStringLiteral("0"));
        LoginFormClass* dialog = f.loginDialog();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("userEdit"))->setText(QStringLiteral("bob@example.com"));
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("secret"));
        dialog->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
        // The settings hold no name, so the "bob" expected below can only come from what was typed
        // into the dialog.
        QCOMPARE(HelperClass::getUserName(), QString());
        // Stands in for the server's answer. The client's signal is emitted, not the window's slot
        // called, so that the dialog hears of the success too and closes.
        emit f.commandClient()->loginResult(true, QStringLiteral("key"));
        QCOMPARE(label("NAME")->text(), QStringLiteral("bob"));
        QTRY_VERIFY(!f.loginDialog()); // accepted and gone
        // Checked again after the dialog has gone: the name on show must not depend on the
        // dialog's fields still existing.
        QCOMPARE(label("NAME")->text(), QStringLiteral("bob"));
    }

    // ------------------------------------------------------------------ login result

    void loginQueuesTheLoadingSequence()
    {
        f.dismissLogin();
        RemoteClientClass* client = f.commandClient();
        // The queue is empty before the login, so what is found afterwards comes from loginResult
        // alone. No server is connected to take commands off it.
        QVERIFY(client->queuedCommands().isEmpty());
        f.window->loginResult(true, QStringLiteral("session-1"));
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Logged in OK"));
        QCOMPARE(client->getSessionKey(), QStringLiteral("session-1"));
        QList<QPair<int, qint64>> queued;
        for (const ClientJsonCommandStr& entry : client->queuedCommands())
            queued.append({int(entry.command), entry.retries});
        // The order is part of the expectation. Categories and posts lead and get 20 retries, the
        // rest get 3, and the cache is saved last, after the commands whose results it is to hold.
        const QList<QPair<int, qint64>> expected{{CmdLsCategoriesList, 20}, {CmdLsPosts, 20},
                                                 {CmdGetBalance, 3},       {CmdLsCategoriesRelation, 3},
                                                 {CmdLsOwnedAssets, 3},    {CmdLsFilesGroups, 3},
                                                 {CmdLsDetails, 3},        {CmdLsTagsList, 3},
                                                 {CmdLsTagsRelation, 3},   {CmdSaveCache, 3}};
        QCOMPARE(queued, expected);
    }

    void administratorMode_data()
    {
        QTest::addColumn<QList<int>>("userTypes"); // -1: a log-out
        QTest::addColumn<bool>("xrefShown");
        // Each row is a sequence of events and only the state after the last one is compared. A
        // login sets the mode in both directions, while a log-out leaves it as it was: {1, -1}
        // still shows the button and {0, -1} still hides it.
        QTest::newRow("administrator") << QList<int>{1} << true;
        QTest::newRow("regular") << QList<int>{0} << false;
        QTest::newRow("administrator, then regular") << QList<int>{1, 0} << false;
        QTest::newRow("administrator, then a log-out") << QList<int>{1, -1} << true;
        QTest::newRow("regular, then a log-out") << QList<int>{0, -1} << false;
    }
    void administratorMode()
    {
        QFETCH(QList<int>, userTypes);
        QFETCH(bool, xrefShown);
        f.dismissLogin();
        for (int type : userTypes) {
            if (type < 0) {
                f.window->loginResult(false, QString());
            } else {
                // The type is stored before the login result arrives, because the button is set
                // from the type known at that moment.
                DataClass::getSingleInstance()->setUserType(type);
                f.window->loginResult(true, QStringLiteral("k"));
            }
        }
        QCOMPARE(f.ui("XREF_BTN")->isVisibleTo(f.window.get()), xrefShown);
    }

    void logOutDropsConnectionQueueAndKey()
    {
        f.dismissLogin();
        RemoteClientClass* client = f.commandClient();
        f.window->loginResult(true, QStringLiteral("k"));
        // Makes the check after the log-out meaningful: the queue did hold commands before it was
        // emptied. A session that the server refuses keeps its queue instead, as
        // refusedSessionAsksForANewLogin shows.
        QVERIFY(!client->queuedCommands().isEmpty());
        f.window->loginResult(false, QString());
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"));
        QVERIFY(client->queuedCommands().isEmpty());
        QVERIFY(!client->isUserLoggedIn());
    }

    void refusedSessionAsksForANewLogin()
    {
        f.dismissLogin();
        // Waits until the first dialog has really gone, so that a dialog found later must be a new
        // one.
        QTRY_VERIFY(!f.loginDialog());
        RemoteClientClass* client = f.commandClient();
        f.window->loginResult(true, QStringLiteral("k"));
        const int waiting = client->queuedCommands().size();
        // what the command client does when the server refuses the key
        client->setSessionKey(QString());
        // Emitted by the client and not called on the window as in
        // logOutDropsConnectionQueueAndKey. This is the path on which the window has to offer a
        // new login and leave the waiting commands in place.
        emit client->loginResult(false, QString());
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Logged OUT"));
        LoginFormClass* dialog = f.loginDialog();
        QVERIFY2(dialog, "no login dialog after the session was refused");
        QVERIFY(!dialog->isLoggedIn());
        QCOMPARE(client->queuedCommands().size(), waiting); // the queue waits for the new login
        // a failed attempt inside that dialog opens no second one
        emit client->loginResult(false, QString());
        // Counts the visible dialogs only, since a closed one can remain a child of the window
        // until it is deleted. Each visible dialog adds 1 to the sum.
        int open = 0;
        for (LoginFormClass* login : f.window->findChildren<LoginFormClass*>())
            open += login->isVisible();
        QCOMPARE(open, 1);
    }

    // ------------------------------------------------------------------ details buttons

    void detailsButtons_data()
    {
        // The rows spell out the rule. An owner or a subscriber is offered the download, unless
        // the file is downloaded or queued already. Anyone else is offered the purchase, enabled
        // when the balance covers the price: 10.0 against 10.0 is enough, 9.99 is not. A price of
        // 0 changes the text to "add".
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("subscription");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("buyShown");
        QTest::addColumn<bool>("buyEnabled");
        QTest::addColumn<QString>("buyText");
        QTest::addColumn<bool>("downloadShown");
        //                                    owned  subscr price  bal    dl     queued buy    enabled text   download
        QTest::newRow("owned") << true << false << 10.0 << 0.0 << false << false << false << false << "buy" << true;
        QTest::newRow("owned, downloaded") << true << false << 10.0 << 0.0 << true << false << false << false << "buy" << false;
        QTest::newRow("owned, queued") << true << false << 10.0 << 0.0 << false << true << false << false << "buy" << false;
        QTest::newRow("subscriber, not owned") << false << true << 10.0 << 0.0 << false << false << false << false << "buy" << true;
        QTest::newRow("free") << false << false << 0.0 << 0.0 << false << false << true << true << "add" << false;
        QTest::newRow("priced, balance enough") << false << false << 10.0 << 10.0 << false << false << true << true << "buy" << false;
        QTest::newRow("priced, balance low") << false << false << 10.0 << 9.99 << false << false << true << false << "buy" << false;
    }
    void detailsButtons()
    {
        QFETCH(bool, owned);
        QFETCH(bool, subscription);
        QFETCH(double, price);
        QFETCH(double, balance);
        QFETCH(bool, downloaded);
        QFETCH(bool, queued);
        QFETCH(bool, buyShown);
        QFETCH(bool, buyEnabled);
        QFETCH(QString, buyText);
        QFETCH(bool, downloadShown);
        // A session is needed for the enabled rows, because without one the buy button stays
        // disabled whatever the balance is.
        f.logIn();
        DataClass* store = DataClass::getSingleInstance();
        store->setClientSubscription(subscription);
        store->setClientBalance(balance);
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), price, owned);
        // The states are set before the asset is published and selected, so the buttons are worked
        // out once from the finished asset.
        asset->setFileDownloadedStatus(downloaded);
        asset->setFileQueedStatus(queued);
        f.publish();
        f.select(asset);
        QCOMPARE(f.window->currentAsset(), asset);
        QPushButton* buy = button("BUY_BTN");
        QCOMPARE(buy->isVisibleTo(f.window.get()), buyShown);
        // A hidden button must be disabled too, so that a click on it from code has no effect. Its
        // text is then of no interest and is not compared.
        if (buyShown) {
            QCOMPARE(buy->isEnabled(), buyEnabled);
            QCOMPARE(buy->text(), buyText);
        } else {
            QVERIFY(!buy->isEnabled());
        }
        QCOMPARE(button("DOWNLOAD_BTN")->isVisibleTo(f.window.get()), downloadShown);
    }

    void balanceChangeReevaluatesAtOnce()
    {
        f.logIn();
        DataClass* store = DataClass::getSingleInstance();
        store->setClientBalance(5.0);
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), 12.5);
        f.publish();
        f.select(asset);
        QVERIFY(!button("BUY_BTN")->isEnabled());
        // The asset is not selected again: the new balance by itself has to refresh the button.
        // 12.5 against a price of 12.5 is just enough.
        store->setClientBalance(12.5);
        QCOMPARE(label("BALANCE")->text(), QStringLiteral(" 12.50 credits"));
        QVERIFY(button("BUY_BTN")->isEnabled());
        store->setClientSubscription(true);
        // The same amount is set a second time after the subscription. Label and button are
        // compared only after this call, so it has to refresh them even though the amount did not
        // change.
        store->setClientBalance(12.5);
        QCOMPARE(label("BALANCE")->text(), QStringLiteral(" SUBSCRIBER"));
        QVERIFY(!button("BUY_BTN")->isVisibleTo(f.window.get()));
    }

    void newListSelectsTheFirstRow()
    {
        // The dates follow neither the ids nor the names: the second asset is the newest, while
        // Alder would come first by name. Selecting by either of those orders would pick the wrong
        // asset.
        f.catalogueAsset(1, QStringLiteral("Oak"), 3)->setPostEditDate(QStringLiteral("2020-03-01T10:00:00.000Z"));
        AssetClass* newest = f.catalogueAsset(2, QStringLiteral("Birch"), 4);
        newest->setPostEditDate(QStringLiteral("2021-05-01T10:00:00.000Z"));
        f.catalogueAsset(3, QStringLiteral("Alder"), 4)->setPostEditDate(QStringLiteral("2019-01-01T10:00:00.000Z"));
        f.publish(); // the newest first, then the test's order by name
        QCOMPARE(f.window->currentAsset(), newest);
        // The row is looked up after the test's own sorting. The selection must have stayed with
        // the asset, and both views must show it, although only one of them is visible.
        const int row = f.rowOf(newest);
        QVERIFY(f.ui<QAbstractItemView>("ICON_VIEW")->selectionModel()->isRowSelected(row, QModelIndex()));
        QVERIFY(f.ui<QAbstractItemView>("TABLE_VIEW")->selectionModel()->isRowSelected(row, QModelIndex()));
    }

    // The window shown over three assets (the newest first, as a new list comes),
    // with the login dialog gone.
    QList<AssetClass*> showThreeAssets()
    {
        // The dates fall from Oak to Alder, which is the reverse of the order by name, so the two
        // orders cannot be confused. The returned list is in row order: Oak 0, Birch 1, Alder 2.
        AssetClass* oak = f.catalogueAsset(1, QStringLiteral("Oak"), 3);
        oak->setPostEditDate(QStringLiteral("2021-05-01T10:00:00.000Z"));
        AssetClass* birch = f.catalogueAsset(2, QStringLiteral("Birch"), 4);
        birch->setPostEditDate(QStringLiteral("2020-03-01T10:00:00.000Z"));
        AssetClass* alder = f.catalogueAsset(3, QStringLiteral("Alder"), 4);
        alder->setPostEditDate(QStringLiteral("2019-01-01T10:00:00.000Z"));
        f.window->show();
        // A warning and not QVERIFY, because that macro returns without a value and cannot be used
        // in a function that returns a list.
        if (!QTest::qWaitForWindowExposed(f.window.get()))
            qWarning("the window was not exposed");
        f.dismissLogin();
        f.publish();
        f.window->insertListItems(nullptr); // the order of a new list, not the test's
        return {oak, birch, alder};
    }

    QStringList listTitles() const
    {
        // Reads the titles through the filter model, so the result has both the rows that are let
        // through and the order in which the views show them.
        QStringList titles;
        for (int row = 0; row < f.mainFilter()->rowCount(); ++row)
            titles << f.mainFilter()->index(row, 0).data(TitleRole).toString();
        return titles;
    }

    void newListShowsItsOrderInTheListHeader()
    {
        showThreeAssets();
        button("LIST_BTN")->click();
        auto* table = f.ui<QTableView>("TABLE_VIEW");
        QHeaderView* header = table->horizontalHeader();
        QCOMPARE(listTitles(), (QStringList{"Oak", "Birch", "Alder"}));
        // The header's indicator has to agree with the order just compared, although no click set
        // it: the newest first is a descending sort.
        QCOMPARE(header->sortIndicatorSection(), 5);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        saveScreenshot(table, QStringLiteral("corvane_list_new"));

        // The first click on "Name:" sorts A to Z, the second Z to A.
        const QPoint name(header->sectionViewportPosition(0) + 10, header->height() / 2);
        // Goes to the header's viewport like a user's click. The point lies 10 pixels inside the
        // section, which the window must be showing for the click to land.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, name);
        QCOMPARE(listTitles(), (QStringList{"Alder", "Birch", "Oak"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        saveScreenshot(table, QStringLiteral("corvane_list_by_name"));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, name);
        // For these three assets Z to A gives the same list as newest first. The A to Z step in
        // between is what shows that the clicks changed the order.
        QCOMPARE(listTitles(), (QStringList{"Oak", "Birch", "Alder"}));
    }

    void newListShowsTheHeartOfTheCurrentTile()
    {
        const QList<AssetClass*> assets = showThreeAssets();
        auto* tiles = f.ui<QAbstractItemView>("ICON_VIEW");
        QCOMPARE(f.window->currentAsset(), assets[0]);
        QCOMPARE(tiles->currentIndex().data(AssetRole).value<AssetClass*>(), assets[0]);
        // indexWidget also returns an open editor, and null when the tile has none. The editor
        // must have come with the new list, since the test has not clicked on anything.
        auto* editor = qobject_cast<ListDelegateWidget*>(tiles->indexWidget(tiles->currentIndex()));
        QVERIFY2(editor, "the current tile has no editor");
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->getAsset(), assets[0]);
        saveScreenshot(tiles, QStringLiteral("corvane_new_list_heart"));
    }

    void tileEditorStaysWhenTheFocusLeaves_data()
    {
        QTest::addColumn<QString>("focusTo");
        QTest::newRow("the search field") << "search";
        QTest::newRow("another window") << "window";
    }
    void tileEditorStaysWhenTheFocusLeaves()
    {
        QFETCH(QString, focusTo);
        const QList<AssetClass*> assets = showThreeAssets();
        // Focus can move only within an active window, so activation is requested and waited for
        // before the focus is taken away.
        QApplication::setActiveWindow(f.window.get());
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* tiles = f.ui<QAbstractItemView>("ICON_VIEW");
        const QModelIndex current = tiles->currentIndex();
        QVERIFY(qobject_cast<ListDelegateWidget*>(tiles->indexWidget(current)));

        QWidget other;
        if (focusTo == QLatin1String("search")) {
            f.ui("SEARCH")->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(f.ui("SEARCH")->hasFocus());
        } else {
            // The second window takes the activation for a moment and is closed again, which
            // leaves the tile's view by a different route than moving the focus inside the same
            // window.
            other.resize(200, 100);
            other.show();
            QApplication::setActiveWindow(&other);
            QVERIFY(QTest::qWaitForWindowActive(&other));
            other.close();
            QApplication::setActiveWindow(f.window.get());
        }
        // Lets events posted by the change of focus run first, so that an editor about to be
        // closed is gone before it is looked for.
        QCoreApplication::processEvents();
        // Looked up again and not kept from before, because a pointer to the earlier editor would
        // be invalid if the view had deleted it.
        auto* editor = qobject_cast<ListDelegateWidget*>(tiles->indexWidget(current));
        QVERIFY2(editor, "the editor went with the focus");
        saveScreenshot(tiles, QStringLiteral("corvane_tile_editor_after_focus_left"));

        // One click on the heart makes the asset a favourite.
        QVERIFY(!assets[0]->getFileFavoriteStatus());
        auto* heart = editor->findChild<QPushButton*>(QStringLiteral("favouriteButton"));
        // A single click has to reach the button itself. If the editor had closed, this click
        // would be spent on the tile.
        QTest::mouseClick(heart, Qt::LeftButton);
        QVERIFY(assets[0]->getFileFavoriteStatus());
        QVERIFY(heart->isChecked());
    }

    void switchedViewsShowTheSameAsset_data()
    {
        QTest::addColumn<bool>("chosenInTiles");
        QTest::newRow("chosen in the tiles, then the list") << true;
        QTest::newRow("chosen in the list, then the tiles") << false;
    }
    void switchedViewsShowTheSameAsset()
    {
        QFETCH(bool, chosenInTiles);
        const QList<AssetClass*> assets = showThreeAssets();
        auto* tiles = f.ui<QAbstractItemView>("ICON_VIEW");
        auto* table = f.ui<QAbstractItemView>("TABLE_VIEW");
        // A fresh window shows the tiles, so the list has to be opened first when the choice is to
        // be made there.
        if (!chosenInTiles)
            button("LIST_BTN")->click();
        QAbstractItemView* chooser = chosenInTiles ? tiles : table;
        QAbstractItemView* other = chosenInTiles ? table : tiles;
        // One index serves both views, because they show the same filter model. Only the rectangle
        // differs and is asked of the view that is clicked.
        const QModelIndex birch = f.mainFilter()->index(f.rowOf(assets[1]), 0);
        QTest::mouseClick(chooser->viewport(), Qt::LeftButton, Qt::NoModifier, chooser->visualRect(birch).center());
        QCOMPARE(f.window->currentAsset(), assets[1]);

        button(chosenInTiles ? "LIST_BTN" : "TILES_BTN")->click();
        QVERIFY(other->isVisible());
        const QModelIndexList highlighted = other->selectionModel()->selectedRows();
        // Exactly one row may be highlighted: the asset that was current before the choice must
        // not stay selected beside Birch.
        QCOMPARE(highlighted.size(), 1);
        QCOMPARE(highlighted.first().data(AssetRole).value<AssetClass*>(), assets[1]);
        // Selection and current index are separate in Qt, and the keyboard moves from the current
        // index. Both must have followed, or the next arrow key would start from another asset.
        QCOMPARE(other->currentIndex().data(AssetRole).value<AssetClass*>(), assets[1]);
        QCOMPARE(f.window->currentAsset(), assets[1]);
        QCOMPARE(f.ui<QLabel>("ASSE_NAME_LBL_2")->text(), QStringLiteral("Birch"));
        saveScreenshot(f.window.get(), chosenInTiles ? QStringLiteral("corvane_list_follows_tiles")
                                                     : QStringLiteral("corvane_tiles_follow_list"));
    }

    // ------------------------------------------------------------------ filters

    void categoryTagAndTypeFilters()
    {
        DataClass* store = DataClass::getSingleInstance();
        // Furniture > Seating > Stools, and Lighting beside it; two tags
        store->unwrappTaxonomyList(QJsonArray{term(10, 0, "Furniture"), term(11, 10, "Seating"),
                                              term(12, 11, "Stools"), term(20, 0, "Lighting")},
                                   store->getCategoriesList(), true);
        store->unwrappTaxonomyList(QJsonArray{term(30, 0, "oak"), term(31, 0, "brass")}, store->getTagsList(), false);
        // The trees are filled on these two calls, after the lists are unpacked. findItems below
        // depends on them.
        store->categoriesListLoaded();
        store->tagsListLoaded();
        AssetClass* table = f.catalogueAsset(1, QStringLiteral("Table"), 5);
        table->pushCategoryId(10);
        table->pushTagsId(30);
        AssetClass* stool = f.catalogueAsset(2, QStringLiteral("Stool"), 5);
        // Stool hangs two levels below Furniture (12 under 11 under 10) and Table on Furniture
        // itself. Choosing Furniture must therefore reach further than its direct children.
        stool->pushCategoryId(12);
        stool->pushTagsId(31);
        AssetClass* lamp = f.catalogueAsset(3, QStringLiteral("Lamp"), 5);
        lamp->pushCategoryId(20);
        lamp->pushTagsId(31);
        lamp->setModelType(qint64(AssetBasic::SCAN));
        f.publish();
        // The titles are sorted, so the comparisons depend on which assets pass the filters and
        // not on the order of the view.
        const auto shown = [this] {
            QStringList titles;
            for (int row = 0; row < f.mainFilter()->rowCount(); ++row)
                titles << f.mainFilter()->index(row, 0).data(TitleRole).toString();
            titles.sort();
            return titles;
        };

        // a parent category: itself and every descendant
        QTreeWidget* categories = f.ui<QTreeWidget>("CATEGORIES_TREE");
        const QList<QTreeWidgetItem*> furniture = categories->findItems(QStringLiteral("Furniture"), Qt::MatchRecursive);
        QCOMPARE(furniture.size(), 1);
        categories->setCurrentItem(furniture.first());
        QCOMPARE(shown(), QStringList({"Stool", "Table"}));
        categories->setCurrentItem(categories->findItems(QStringLiteral("Lighting"), Qt::MatchRecursive).first());
        QCOMPARE(shown(), QStringList({"Lamp"}));
        // Takes the category filter back, so that the tag checks that follow start from all three
        // assets.
        categories->setCurrentItem(categories->findItems(QStringLiteral("all"), Qt::MatchRecursive).first());
        QCOMPARE(shown(), QStringList({"Lamp", "Stool", "Table"}));

        // one tag, then the first ("all") row: no tag filter
        QTreeWidget* tags = f.ui<QTreeWidget>("TAGS_LIST_VIEW");
        tags->setCurrentItem(tags->findItems(QStringLiteral("brass"), Qt::MatchRecursive).first());
        QCOMPARE(shown(), QStringList({"Lamp", "Stool"}));
        tags->setCurrentItem(tags->topLevelItem(0));
        QCOMPARE(shown(), QStringList({"Lamp", "Stool", "Table"}));
        tags->setCurrentItem(tags->findItems(QStringLiteral("oak"), Qt::MatchRecursive).first());
        QCOMPARE(shown(), QStringList({"Table"}));
        // another page of the tool box drops the tag filter
        f.ui<QToolBox>("toolBox")->setCurrentIndex(1);
        QCOMPARE(shown(), QStringList({"Lamp", "Stool", "Table"}));

        // the type filter by the combo box's index
        auto* combo = f.ui<QComboBox>("FILTER_COMBOBOX");
        // The category is on "all" and the tag filter was dropped by the change of page, so the
        // type filter acts alone. Lamp is the only asset marked as a scan.
        combo->setCurrentIndex(4); // scans
        QCOMPARE(f.mainFilter()->getFilterOption(), 4);
        QCOMPARE(f.mainFilter()->getFilterOptionText(), QStringLiteral("scans"));
        QCOMPARE(shown(), QStringList({"Lamp"}));
        combo->setCurrentIndex(0);
        QCOMPARE(shown(), QStringList({"Lamp", "Stool", "Table"}));
    }

    // ------------------------------------------------------------------ buying

    void buyWithoutThePrompt_data()
    {
        // Two independent reasons to skip the menu: the user switched the prompt off, or the user
        // is a subscriber, for whom it is skipped although the prompt is on.
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<bool>("subscription");
        QTest::newRow("prompt switched off") << false << false;
        QTest::newRow("subscriber") << true << true;
    }
    void buyWithoutThePrompt()
    {
        QFETCH(bool, prompt);
        QFETCH(bool, subscription);
        f.logIn();
        HelperClass::setUserShowPrompt(prompt);
        DataClass::getSingleInstance()->setClientSubscription(subscription);
        DataClass::getSingleInstance()->setClientBalance(50);
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), 10);
        f.publish();
        f.select(asset);
        bool menuOpened = false;
        // Should a menu open and wait for an answer, this runs inside its event loop, notes it and
        // closes it, so that the test fails and does not hang.
        QTimer::singleShot(0, this, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuOpened = true;
                popup->close();
            }
        });
        // the button, or for a subscriber (who has no button) the context menu's entry
        f.window->buyButtonRelease(QPoint(10, 10));
        QCOMPARE(m_buyRequests->size(), 1);
        QCOMPARE(boughtAsset(0), asset);
        // When no menu opened, the timer has not fired yet. It is let run here, while the variable
        // it refers to still exists, and finds no popup.
        QCoreApplication::processEvents();
        QVERIFY(!menuOpened);
    }

    void freeAssetIsAddedAtOnce()
    {
        f.logIn();
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), 0);
        f.publish();
        f.select(asset);
        QCOMPARE(button("BUY_BTN")->text(), QStringLiteral("add"));
        // The prompt is on, as init() leaves it, and still no menu may come: the request must be
        // recorded by the time click() returns.
        button("BUY_BTN")->click();
        QCOMPARE(m_buyRequests->size(), 1);
        QCOMPARE(boughtAsset(0), asset);
    }

    void confirmationBuysTheAssetBuyWasPressedFor_data()
    {
        QTest::addColumn<bool>("refreshDuringMenu");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << false << true;
        QTest::newRow("left without confirming") << false << false;
        QTest::newRow("list refreshed while the menu is open") << true << true;
    }
    void confirmationBuysTheAssetBuyWasPressedFor()
    {
        QFETCH(bool, refreshDuringMenu);
        QFETCH(bool, confirm);
        f.logIn();
        DataClass::getSingleInstance()->setClientBalance(50);
        AssetClass* birch = f.catalogueAsset(1, QStringLiteral("Birch"), 10);
        AssetClass* oak = f.catalogueAsset(2, QStringLiteral("Oak"), 10);
        f.publish();
        // Oak is in row 1 and Birch in row 0, the row that a refreshed list selects. The two can
        // therefore be told apart when the selection moves.
        f.select(oak);
        QString menuName;
        // Starts as true so that a menu without the expected entry fails the check below, where
        // false is required.
        bool confirmEnabledBeforeTick = true;
        QTimer poll;
        poll.setInterval(20);
        // click() is expected to return only once the menu has closed, so the timer has to be
        // running beforehand. The lambda plays the user from inside the menu's event loop.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            poll.stop();
            menuName = menu->objectName();
            if (refreshDuringMenu) {
                // a new list selects row 0 (Birch) while the menu is open
                DataClass::getSingleInstance()->assetsListLoaded();
                // The refresh brings its own order. Sorting by name again puts Birch back into row
                // 0 before it is selected.
                f.mainFilter()->sort(0, Qt::AscendingOrder);
                f.select(birch);
            }
            QAction* confirmAction = nullptr;
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("Confirm and buy."))
                    confirmAction = action;
            if (confirmAction) {
                // Read before the box is ticked: the entry must be disabled until the user has
                // ticked it, and only then can trigger() have an effect.
                confirmEnabledBeforeTick = confirmAction->isEnabled();
                if (confirm) {
                    menu->findChild<QCheckBox*>(QStringLiteral("tmpConfirmationCheckbox"))->setChecked(true);
                    confirmAction->trigger();
                }
            }
            // Closes the menu in the row without confirmation too, so that click() returns and the
            // count of requests can be taken.
            menu->close();
        });
        poll.start();
        button("BUY_BTN")->click();
        // Ends the polling in the case where no menu appeared; the empty menuName then fails the
        // next check.
        poll.stop();
        QCOMPARE(menuName, QStringLiteral("buyConfirmationMenu"));
        QVERIFY(!confirmEnabledBeforeTick);
        // By now Birch is current while the purchase was begun for Oak. The request must carry the
        // asset that buy was pressed for, so it may not be looked up again when the user confirms.
        if (refreshDuringMenu)
            QCOMPARE(f.window->currentAsset(), birch);
        QCOMPARE(m_buyRequests->size(), confirm ? 1 : 0);
        if (confirm)
            QCOMPARE(boughtAsset(0), oak);
    }

    void actionsFollowTheAssetThroughARefilter()
    {
        f.logIn();
        // Without the prompt a click sends the request at once, so the asset in it shows directly
        // which one the button acts on.
        HelperClass::setUserShowPrompt(false);
        DataClass::getSingleInstance()->setClientBalance(50);
        f.catalogueAsset(1, QStringLiteral("Alder"), 10);
        AssetClass* birch = f.catalogueAsset(2, QStringLiteral("Birch"), 10);
        f.catalogueAsset(3, QStringLiteral("Cherry"), 10);
        f.publish();
        f.select(birch);
        QCOMPARE(f.rowOf(birch), 1);
        // one keystroke: Alder leaves, Birch moves up to row 0 and Cherry takes row 1
        f.ui<QLineEdit>("SEARCH")->setText(QStringLiteral("h"));
        // The row number changed from 1 to 0 while the asset stayed current. A window that
        // remembered the number would now act on Cherry.
        QCOMPARE(f.rowOf(birch), 0);
        QCOMPARE(f.window->currentAsset(), birch);
        button("BUY_BTN")->click();
        QCOMPARE(m_buyRequests->size(), 1);
        QCOMPARE(boughtAsset(0), birch);

        // Birch filtered out: there is nothing to act on
        f.ui<QLineEdit>("SEARCH")->setText(QStringLiteral("Cherry"));
        // Cherry is still in view but does not take over: with the current asset gone there is
        // none until the user picks one. The number of requests therefore stays at 1 after the
        // next click.
        QCOMPARE(f.window->currentAsset(), nullptr);
        button("BUY_BTN")->click();
        QCOMPARE(m_buyRequests->size(), 1);
    }

    // ------------------------------------------------------------------ queue

    void doubleClickQueuesAndTheQueueFollows()
    {
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), 10, true);
        f.publish();
        QAbstractItemModel* queue = f.queueFilter();
        // Watches the filtered queue and not the table behind it, to catch a change announced with
        // an index of the wrong model.
        QSignalSpy changes(queue, &QAbstractItemModel::dataChanged);
        QCOMPARE(queue->rowCount(), 0);
        f.window->IconViewDoubleClicked(f.mainFilter()->index(f.rowOf(asset), 0));
        QVERIFY(asset->getFileQueedStatus());
        QCOMPARE(queue->rowCount(), 1);
        // An index handed out by a proxy model must belong to that proxy. One passed on unmapped
        // from the table model would name another row, or none, in the view.
        for (const QList<QVariant>& change : qAsConst(changes))
            QCOMPARE(change.at(0).toModelIndex().model(), queue);
        // an asset already queued stays as it is
        f.window->IconViewDoubleClicked(f.mainFilter()->index(f.rowOf(asset), 0));
        QCOMPARE(queue->rowCount(), 1);
    }

    void queueButtons()
    {
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), 10, true);
        f.publish();
        f.select(asset);
        // Queues the owned asset through the button, which takes the current asset and not a row
        // of the queue.
        button("DOWNLOAD_BTN")->click(); // the current asset
        QAbstractItemModel* queue = f.queueFilter();
        QCOMPARE(queue->rowCount(), 1);

        // nothing selected in the queue: the three buttons do nothing
        button("PAUSE_BTN")->click();
        button("DEL_BTN")->click();
        // The asset is still the current one in the main list, yet pause and delete leave it
        // alone: they go by the selection in the queue.
        QVERIFY(!asset->getFilePausedStatus());
        QCOMPARE(queue->rowCount(), 1);

        // Selects through the selection model, which works although the window and the queue pane
        // have not been shown. The whole row is taken, as a click on it would do.
        f.ui<QAbstractItemView>("DOWNLOAD_TABLE")->selectionModel()->select(
            queue->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        button("PAUSE_BTN")->click();
        QVERIFY(asset->getFilePausedStatus());
        button("PLAY_BTN")->click();
        QVERIFY(!asset->getFilePausedStatus());
        // Removal clears the queued mark on the asset as well as the row, so the asset can be
        // queued again.
        button("DEL_BTN")->click();
        QVERIFY(!asset->getFileQueedStatus());
        QCOMPARE(queue->rowCount(), 0);
    }


    // ------------------------------------------------------------------ what the window shows follows the asset

    void contextMenuBuyFollowsTheBuyRule_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("buyEntry");
        // The price is 39.5 throughout. 8.0 falls short, exactly 39.5 is enough, and the
        // logged-out row has 50.0 so that the missing session is the only thing in the way.
        QTest::newRow("balance too low") << true << 8.0 << "&Buy Asset (balance too low) (off)";
        QTest::newRow("balance enough") << true << 39.5 << "&Buy Asset";
        QTest::newRow("logged out") << false << 50.0 << "&Buy Asset (log in first) (off)";
    }
    void contextMenuBuyFollowsTheBuyRule()
    {
        QFETCH(bool, loggedIn);
        QFETCH(double, balance);
        QFETCH(QString, buyEntry);
        f.dismissLogin();
        if (loggedIn)
            f.window->loginResult(true, QStringLiteral("k"));
        DataClass::getSingleInstance()->setClientBalance(balance);
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), 39.5);
        f.publish();
        f.select(asset);
        // The click position is taken from the tile's rectangle on the screen, so the window must
        // be laid out and showing.
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        const QString menu = rightClickMenu(f.ui<QAbstractItemView>("ICON_VIEW"),
                                            QStringLiteral("context_menu_buy_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        // Takes the first entry of the joined line, everything before the first " | ".
        QCOMPARE(menu.section(QStringLiteral(" | "), 0, 0), buyEntry);
        // the button says the same
        QCOMPARE(button("BUY_BTN")->isEnabled(), !buyEntry.endsWith(QLatin1String("(off)")));
    }

    void buyThatCannotBuySaysWhy()
    {
        f.dismissLogin();
        f.window->loginResult(true, QStringLiteral("k"));
        DataClass::getSingleInstance()->setClientBalance(8.0);
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), 39.5);
        f.publish();
        f.select(asset);
        // Called directly, since a click on the disabled button would do nothing. The slot has to
        // check the balance itself and give the reason: 8.0 does not cover 39.5.
        f.window->buyButtonRelease(QPoint(10, 10));
        QCOMPARE(m_buyRequests->size(), 0);
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("Balance too low"));
    }

    void currentAssetLeavingTheViewEmptiesDetailsAndButtons_data()
    {
        QTest::addColumn<QString>("hiddenBy");
        // Three ways of hiding the same asset, with the same result expected. Each hides Birch and
        // leaves Cherry stone, so the view never becomes empty.
        QTest::newRow("search") << "search";
        QTest::newRow("type filter") << "type filter";
        QTest::newRow("category") << "category";
    }
    void currentAssetLeavingTheViewEmptiesDetailsAndButtons()
    {
        QFETCH(QString, hiddenBy);
        f.dismissLogin();
        f.window->loginResult(true, QStringLiteral("k"));
        DataClass* store = DataClass::getSingleInstance();
        store->setClientBalance(50);
        store->unwrappTaxonomyList(QJsonArray{term(10, 0, "Trees"), term(20, 0, "Stones")}, store->getCategoriesList(), true);
        store->categoriesListLoaded();
        AssetClass* birch = f.catalogueAsset(1, QStringLiteral("Birch"), 10);
        birch->pushCategoryId(10);
        AssetClass* cherry = f.catalogueAsset(2, QStringLiteral("Cherry stone"), 10);
        cherry->pushCategoryId(20);
        // Name, category and type all set this asset apart from Birch, which gives each of the
        // three filters something to separate them by.
        cherry->setModelType(qint64(AssetBasic::SCAN));
        f.publish();
        f.select(birch);
        // Buying is on offer and the details are filled at first, so the empty state below is a
        // change and not the starting state.
        QVERIFY(button("BUY_BTN")->isVisibleTo(f.window.get()));
        QCOMPARE(label("ASSE_NAME_LBL_2")->text(), QStringLiteral("Birch"));

        if (hiddenBy == QLatin1String("search")) {
            f.ui<QLineEdit>("SEARCH")->setText(QStringLiteral("Cherry"));
        } else if (hiddenBy == QLatin1String("type filter")) {
            f.ui<QComboBox>("FILTER_COMBOBOX")->setCurrentIndex(4); // scans
        } else {
            QTreeWidget* categories = f.ui<QTreeWidget>("CATEGORIES_TREE");
            categories->setCurrentItem(categories->findItems(QStringLiteral("Stones"), Qt::MatchRecursive).first());
        }
        // rowOf gives -1 for an asset that the filter holds back. The asset itself still exists in
        // the store.
        QCOMPARE(f.rowOf(birch), -1);
        QCOMPARE(f.window->currentAsset(), nullptr);
        QVERIFY2(!button("BUY_BTN")->isVisibleTo(f.window.get()), "buy is shown for an asset that left the view");
        QVERIFY(!button("BUY_BTN")->isEnabled());
        QVERIFY(!button("DOWNLOAD_BTN")->isVisibleTo(f.window.get()));
        QCOMPARE(label("ASSE_NAME_LBL_2")->text(), QString());
        QCOMPARE(label("PRICE_LBL_2")->text(), QString());
        QCOMPARE(label("PreviewsNrLabel")->text(), QStringLiteral("0/0"));
        QVERIFY(WindowFixture::showsPicture(label("IMAGE_PREVIEW"), ":/GRAPHIICS/Resources/no_preview.png"));
        saveScreenshot(f.window.get(), QStringLiteral("corvane_current_asset_hidden_by_%1").arg(hiddenBy).replace(' ', '_'));
    }

    void downloadButtonFollowsTheQueue()
    {
        f.dismissLogin();
        f.window->loginResult(true, QStringLiteral("k"));
        DataClass* store = DataClass::getSingleInstance();
        store->setClientBalance(50);
        AssetClass* oak = f.catalogueAsset(1, QStringLiteral("Oak"), 10, true);
        f.publish();
        f.select(oak);
        QPushButton* download = button("DOWNLOAD_BTN");
        QVERIFY(download->isVisibleTo(f.window.get()));
        download->click();
        QVERIFY(oak->getFileQueedStatus());
        // Nothing was selected again after the click. The change of the queued state alone must
        // take the button away.
        QVERIFY2(!download->isVisibleTo(f.window.get()), "download is still offered for a queued asset");

        // picked in the queue and taken out with its delete button: it left the list
        // it was picked in, so nothing is current
        QAbstractItemModel* queue = f.queueFilter();
        f.ui<QAbstractItemView>("DOWNLOAD_TABLE")->selectionModel()->select(
            queue->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        button("DEL_BTN")->click();
        QVERIFY(!oak->getFileQueedStatus());
        // Birch-like filtering is not involved here: Oak is still among the tiles, but the current
        // asset belongs to the list in which it was last picked.
        QCOMPARE(f.window->currentAsset(), nullptr);
        QVERIFY(!download->isVisibleTo(f.window.get()));
        // picked among the tiles again: download is offered again
        f.ui<QAbstractItemView>("ICON_VIEW")->selectionModel()->clear();
        // The selection of the tiles was cleared just before, because selecting a row that is
        // still selected would announce no change and the window would not hear of it.
        f.select(oak);
        QVERIFY(download->isVisibleTo(f.window.get()));

        // queued again, and the download connection reports the finished file
        download->click();
        QCOMPARE(queue->rowCount(), 1);
        // An index of the table model, found by the asset's post id, although setData is called on
        // the queue filter. The row in the queue may have another number.
        const QModelIndex tableRow = f.model()->index(f.model()->getRowNrByAssetPostID(1), 0);
        // A progress of 100 is what marks the file as downloaded, as the next check shows. The
        // button has to disappear with this change, without a new selection.
        queue->setData(tableRow, 100, ProgressRole);
        QVERIFY(oak->getSingleFileDownloadedStatus());
        QVERIFY2(!download->isVisibleTo(f.window.get()), "download is still offered for a downloaded asset");
    }

    void downloadButtonFollowsAPurchase()
    {
        f.dismissLogin();
        f.window->loginResult(true, QStringLiteral("k"));
        DataClass* store = DataClass::getSingleInstance();
        store->setClientBalance(50);
        AssetClass* oak = f.catalogueAsset(1, QStringLiteral("Oak"), 10);
        f.publish();
        f.select(oak);
        QVERIFY(button("BUY_BTN")->isVisibleTo(f.window.get()));
        // the purchase reply: the asset is owned, then queued
        store->addClientOwnedAsset(quint64(oak->getPostId()), true);
        // Ownership is recorded first, since only an owned asset is offered for download. Both
        // steps go to the store alone, so the window has to notice them by itself.
        store->tryAddingAssetToQuee(oak);
        QVERIFY(oak->getFileQueedStatus());
        QVERIFY(!button("BUY_BTN")->isVisibleTo(f.window.get()));
        QVERIFY2(!button("DOWNLOAD_BTN")->isVisibleTo(f.window.get()), "download is offered for a queued asset");
    }

    void detailsFollowDataThatArrivesLater_data()
    {
        QTest::addColumn<int>("firstChangedRow"); // the current asset is in row 1
        // The range announced runs from this row to row 2, so the two cases are rows 1 to 2 and
        // rows 0 to 2. A window that looked only at the first row of a range would miss Birch in
        // the second.
        QTest::newRow("the current row starts the change") << 1;
        QTest::newRow("the change spans the current row") << 0;
    }
    void detailsFollowDataThatArrivesLater()
    {
        QFETCH(int, firstChangedRow);
        DataClass* store = DataClass::getSingleInstance();
        f.catalogueAsset(1, QStringLiteral("Alder"), 3);
        AssetClass* birch = f.catalogueAsset(2, QStringLiteral("Birch"), 3);
        f.catalogueAsset(3, QStringLiteral("Cherry"), 3);
        f.publish();
        f.select(birch);
        QCOMPARE(f.rowOf(birch), 1);
        auto* tags = f.ui<QListWidget>("TAGS_LIST");
        // The list is empty before the tags arrive, so the one entry found later can only come
        // from the update.
        QCOMPARE(tags->count(), 0);

        // the tag list and the tag relations arrive after the first fill, as in the
        // loading sequence; a reply announces the rows it changed in one range
        store->unwrappTaxonomyList(QJsonArray{term(30, 0, "white bark")}, store->getTagsList(), false);
        store->tagsListLoaded();
        birch->pushTagsId(30);
        birch->setModelPolys(QStringLiteral("12000"));
        // The two setters above change the asset without telling anyone. This call announces the
        // rows, and it is what makes the details read the asset again.
        f.model()->emitRowsChanged(firstChangedRow, 2);
        QCOMPARE(tags->count(), 1);
        QCOMPARE(tags->item(0)->text(), QStringLiteral("white bark"));
        QCOMPARE(label("POLYCOUNT_VALUE_LBL")->text(), QStringLiteral("12000"));
        saveScreenshot(f.window.get(), QStringLiteral("corvane_details_after_tags_arrived"));
    }

    void detailsPriceAsTheTileShowsIt_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("shown");
        // Decimals appear only as far as they are needed: 7.5 stays "7.5c" and not "7.50c", and
        // 12.0 becomes "12c". A price of 0 is put into words.
        QTest::newRow("half") << 7.5 << "7.5c";
        QTest::newRow("cents") << 4.99 << "4.99c";
        QTest::newRow("whole") << 12.0 << "12c";
        QTest::newRow("free") << 0.0 << "free";
    }
    void detailsPriceAsTheTileShowsIt()
    {
        QFETCH(double, price);
        QFETCH(QString, shown);
        AssetClass* asset = f.catalogueAsset(1, QStringLiteral("Oak"), price);
        f.publish();
        f.select(asset);
        QCOMPARE(label("PRICE_LBL_2")->text(), shown);
    }

    void downloadNoteInTheToolTips()
    {
        f.dismissLogin();
        AssetClass* oak = f.catalogueAsset(1, QStringLiteral("Oak"), 10, true);
        f.publish();
        f.select(oak);
        button("DOWNLOAD_BTN")->click();
        QAbstractItemModel* queue = f.queueFilter();
        QCOMPARE(queue->rowCount(), 1);
        // The queue pane is opened directly, without its button. A row needs a place on the screen
        // before a tool tip can be asked for over it.
        f.ui<QWidget>("DOWNLOAD_VIEW")->show();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // what a download connection writes while the server sends nothing
        const QString note = QStringLiteral("The server sent nothing; next try in 30 s");
        const QModelIndex tableRow = f.model()->index(f.model()->getRowNrByAssetPostID(1), 0);
        // Written through the queue filter with an index of the table model. The note is stored
        // with the asset's row, so the queue and the tiles can both show it.
        QVERIFY(queue->setData(tableRow, note, DownloadNoteRole));

        auto* queueView = f.ui<QAbstractItemView>("DOWNLOAD_TABLE");
        const QString onRow = toolTipOver(queueView, queue->index(0, 0), QStringLiteral("corvane_queue_row_tool_tip"));
        QVERIFY2(onRow.contains(note), qPrintable(onRow));
        auto* tiles = f.ui<QAbstractItemView>("ICON_VIEW");
        const QString onTile = toolTipOver(tiles, f.mainFilter()->index(f.rowOf(oak), 0), QStringLiteral("corvane_tile_tool_tip"));
        QVERIFY2(onTile.contains(note), qPrintable(onTile));

        // a started transfer clears the note, and the tool tips with it
        QVERIFY(queue->setData(tableRow, QString(), DownloadNoteRole));
        // Only the words of the note have to be gone. The row may still show a tip with other
        // contents, so an empty text is not required.
        QVERIFY(!toolTipOver(queueView, queue->index(0, 0), QStringLiteral("corvane_queue_row_tool_tip_clear")).contains(QLatin1String("next try")));
    }

    void endedSessionLeavesNothingOnShow_data()
    {
        QTest::addColumn<bool>("refusedByTheServer"); // else the user logged out
        QTest::newRow("log-out") << false;
        QTest::newRow("session refused") << true;
    }
    void endedSessionLeavesNothingOnShow()
    {
        QFETCH(bool, refusedByTheServer);
        f.dismissLogin();
        QTRY_VERIFY(!f.loginDialog());
        RemoteClientClass* client = f.commandClient();
        // Clears any stored login, so that the name shown later comes from this session alone.
        HelperClass::setLoginDetails(QString(), QString(), QStringLiteral("0"));
        LoginFormClass* dialog = nullptr;
        // Opens a new dialog to log in through. Calling loginResult alone would leave the window
        // without a name, and the name is one of the things that must disappear.
        f.window->onUserButtonReleased();
        dialog = f.loginDialog();
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("userEdit"))->setText(QStringLiteral("ann@example.com"));
        dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("secret"));
        dialog->findChild<QPushButton*>(QStringLiteral("loginButton"))->click();
        emit client->loginResult(true, QStringLiteral("key"));
        QTRY_VERIFY(!f.loginDialog());
        DataClass* store = DataClass::getSingleInstance();
        store->setClientBalance(39.5);
        AssetClass* oak = f.catalogueAsset(1, QStringLiteral("Oak"), 10);
        AssetClass* free = f.catalogueAsset(2, QStringLiteral("Pebble"), 0);
        f.publish();
        f.select(oak);
        QCOMPARE(label("NAME")->text(), QStringLiteral("ann"));
        QCOMPARE(label("BALANCE")->text(), QStringLiteral(" 39.50 credits"));
        // Name, balance and button all show the session first, so each check after its end tests a
        // real change.
        QVERIFY(button("BUY_BTN")->isEnabled());

        // The refusal arrives as a signal of the client, with the key already cleared; the log-out
        // goes straight to the window. Both must leave the same display behind.
        if (refusedByTheServer) {
            client->setSessionKey(QString());
            emit client->loginResult(false, QString());
        } else {
            f.window->loginResult(false, QString());
        }
        // Requires only that the old amount is gone and leaves open what the label shows in its
        // place.
        QVERIFY2(!label("BALANCE")->text().contains(QLatin1String("39.50")), qPrintable(label("BALANCE")->text()));
        QCOMPARE(label("NAME")->text(), QStringLiteral("LOGGED OUT"));
        QVERIFY2(!button("BUY_BTN")->isEnabled(), "buy is enabled without a session");
        f.select(free);
        QCOMPARE(button("BUY_BTN")->text(), QStringLiteral("add"));
        // A free asset costs nothing, but adding it still needs a session, so a balance check
        // alone would not be enough here.
        QVERIFY2(!button("BUY_BTN")->isEnabled(), "add is enabled without a session");
        // A refused session has opened another login dialog, which is removed before the picture
        // is taken.
        f.dismissLogin();
        saveScreenshot(f.window.get(), QStringLiteral("corvane_after_session_end_%1").arg(refusedByTheServer ? "refused" : "logout"));
    }

    // ------------------------------------------------------------------ hand-off

    void mergeWithoutClientIsLogged()
    {
        AssetClass* asset = f.files.makeAsset(QStringLiteral("oak_pkg"), QStringLiteral("Oak"), AssetBasic::MODEL);
        f.publish();
        f.select(asset);
        f.window->onMrgButtonReleased();
        // The message has to be the last entry of the log, so nothing further may be attempted
        // after the missing client is noticed.
        QVERIFY(WindowFixture::readDebugLog().endsWith("::Merge error! Can't merge, local client got disconnected\n"));
    }

    void mergeToSketchUp()
    {
        RubySketchUp sketchUp;
        QVERIFY2(sketchUp.start(), "the bridge extension did not connect");
        // The extension has connected on its side, but the listener learns of it in the event
        // loop. A merge before that would be treated as one without a client.
        QTRY_VERIFY(KivLocalServerListener::getInstance()->isConnected());

        AssetClass* single = f.files.makeAsset(QStringLiteral("oak_pkg"), QStringLiteral("Oak"), AssetBasic::MODEL);
        QList<AssetClass*> members;
        AssetClass* bundle = f.files.makeBundle(QStringLiteral("Forest/Set"), 2, &members);
        AssetClass* empty = f.files.makeBundle(QStringLiteral("Nothing"), 0);
        f.publish();
        const QString extract = HelperClass::getExtractDir();

        f.select(single);
        f.window->onMrgButtonReleased();
        QCOMPARE(sketchUp.nextImport(), extract + QStringLiteral("/oak_pkg/Oak.kelpakthorn"));

        f.select(bundle);
        f.window->onMrgButtonReleased();
        // The slash in "Forest/Set" would name a folder, so it becomes an underscore in the file
        // name.
        const QString list = extract + QStringLiteral("/Forest_Set.Orvundhaven");
        QCOMPARE(sketchUp.nextImport(), list);
        // The list file holds one line for each member, in the bundle's order: folder, slash,
        // corrected name and extension, with a line end after the last one as well.
        QByteArray expected;
        for (AssetClass* member : members)
            expected += (member->getFileExtractPath() + QLatin1Char('/') + member->getFileExtractCorrectName(true)
                         + QStringLiteral(".Kelpakthorn\n"))
                            .toUtf8();
        QCOMPARE(testfiles::readFile(list), expected);

        // a bundle without a member: nothing goes out, and the status line and the log say why
        f.select(empty);
        f.window->onMrgButtonReleased();
        QVERIFY(sketchUp.importsNothing());
        QCOMPARE(label("BOTTOM_STATUS")->text(), QStringLiteral("The bundle lists no assets"));
        // The check for members must come before the list file is created, so that an empty bundle
        // leaves no file behind.
        QVERIFY(!QFile::exists(extract + QStringLiteral("/Nothing.Orvundhaven")));
        QVERIFY(WindowFixture::readDebugLog().contains("Merge error! The bundle \"Nothing\" has no member"));
    }

    void mergeKeepsBackslashesOfFolderNames()
    {
        RubySketchUp sketchUp;
        QVERIFY(sketchUp.start());
        QTRY_VERIFY(KivLocalServerListener::getInstance()->isConnected());
        // a folder whose name holds backslashes: characters of the name on Linux
        const QString extract = HelperClass::getExtractDir();
        // Set before the asset is made, so that its files are created below the folder with the
        // odd name. Each "\\" in the source is one backslash in the path.
        HelperClass::setExtractDir(extract + QStringLiteral("\\held\\back"));
        AssetClass* asset = f.files.makeAsset(QStringLiteral("oak_pkg"), QStringLiteral("Oak"), AssetBasic::MODEL);
        f.publish();
        f.select(asset);
        f.window->onMrgButtonReleased();
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and would hand the odd folder to the following tests.
        HelperClass::setExtractDir(extract);
        QCOMPARE(sketchUp.nextImport(), extract + QStringLiteral("\\held\\back/oak_pkg/Oak.kelpakthorn"));
    }

    void mergeWithAMaxClientSendsNothing()
    {
        MaxHost max;
        QVERIFY(max.connectAndSayHello());
        AssetClass* asset = f.files.makeAsset(QStringLiteral("oak_pkg"), QStringLiteral("Oak"), AssetBasic::MODEL);
        f.publish();
        f.select(asset);
        f.window->onMrgButtonReleased();
        // Proving that nothing arrives takes the whole wait, so it is kept to half a second. The
        // listener has a client here, but not one that a merge is meant for.
        QVERIFY(max.nextMessage(500).isEmpty());
    }

    void xrefToMax_data()
    {
        QTest::addColumn<int>("userType");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("sent");
        // Only the first row meets all the conditions: an administrator, an asset described as a
        // model, and a description that can be parsed. Each further row breaks one of them.
        QTest::newRow("administrator, model") << 1 << HandOffFixture::modelXml() << true;
        QTest::newRow("regular user") << 0 << HandOffFixture::modelXml() << false;
        QTest::newRow("material") << 1 << HandOffFixture::materialXml() << false;
        QTest::newRow("unreadable description") << 1 << QByteArray("<a") << false;
    }
    void xrefToMax()
    {
        QFETCH(int, userType);
        QFETCH(QByteArray, xml);
        QFETCH(bool, sent);
        MaxHost max;
        QVERIFY(max.connectAndSayHello());
        // Only the store is told the type, no login result follows, and the slot is called without
        // its button. The slot therefore has to check the type itself.
        DataClass::getSingleInstance()->setUserType(userType);
        AssetClass* asset = f.files.makeAsset(QStringLiteral("oak_pkg"), QStringLiteral("Oak"), AssetBasic::MODEL, xml);
        f.publish();
        f.select(asset);
        f.window->onXRefButtonReleased();
        // A message that is expected gets up to 3 seconds to arrive, while silence is accepted
        // after half a second.
        const QJsonObject message = max.nextMessage(sent ? 3000 : 500);
        QCOMPARE(!message.isEmpty(), sent);
        if (sent) {
            QCOMPARE(message.value(QStringLiteral("cmd")).toString(), QStringLiteral("kivRawMaxscript"));
            QVERIFY(message.value(QStringLiteral("data")).toString().contains(QStringLiteral("Oak.fbx")));
        }
        // Of the rows that send nothing, the one with the broken description must also leave an
        // error as the last log entry.
        if (xml == "<a")
            QVERIFY(WindowFixture::readDebugLog().endsWith("::Error! Parser returned false!\n"));
    }

    // ------------------------------------------------------------------ beta update and close

    void betaUpdateStartsTheToolAndCloses()
    {
        f.dismissLogin();
        const QString install = f.files.rootPath(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(install));
        // QFile::copy does not overwrite, so a tool left by an earlier run would make the copy
        // fail.
        QFile::remove(install + QStringLiteral("/maintenancetool"));
        QVERIFY(QFile::copy(QStringLiteral(CORVANE_MAINTENANCE_TOOL), install + QStringLiteral("/maintenancetool")));
        setInstallationValue(QStringLiteral("install/path"), install);
        f.window->show();
        f.window->performAdministrativUpdate();
        QVERIFY(!f.window->isVisible());
        const QString log = install + QStringLiteral("/maintenancetool.log");
        // The tool runs as a process of its own and outlives the close of the window, so its log
        // appears at a time of its choosing.
        QTRY_VERIFY(QFile::exists(log));
        // Polled separately from the file's existence, since a file can be there before its line
        // has been written. The line shows the arguments the tool was started with.
        QTRY_COMPARE(testfiles::readFile(log),
                     "--updater --setTempRepository " + HelperClass::getWebSiteAddress().toUtf8() + "repository_rc\n");
        // The key is system-wide and init() does not remove it, so the test takes it out itself.
        removeSystem(QStringLiteral("install/path"));
    }

    void betaUpdateThatCannotStartKeepsTheWindow()
    {
        f.dismissLogin();
        // The folder does not exist, so the start must fail. The window may close only after a
        // successful start; otherwise the user would be left with neither the tool nor the
        // program.
        setInstallationValue(QStringLiteral("install/path"), f.files.rootPath(QStringLiteral("no-such-install")));
        f.window->show();
        f.window->performAdministrativUpdate();
        QVERIFY(f.window->isVisible());
        QVERIFY(label("BOTTOM_STATUS")->text().contains(QStringLiteral("could not be started")));
        removeSystem(QStringLiteral("install/path"));
    }

    void closeWritesTheCacheOnlyAfterACompleteLoad()
    {
        const QString cache = DataClass::defaultCacheFile();
        // A cache from an earlier test would make the first check fail for the wrong reason.
        QFile::remove(cache);
        f.catalogueAsset(1, QStringLiteral("Oak"), 3);
        f.publish();
        f.window->close();
        QVERIFY(!QFile::exists(cache));

        // Starts over with a new window on the same store, this time with the load marked complete
        // before the close.
        f.window.reset();
        f.open();
        DataClass::getSingleInstance()->setLoadStatus(true);
        f.window->close();
        QVERIFY(QFile::exists(cache));
    }

    // At a large catalogue the cache file takes seconds to write: the window is
    // gone first, and the file is whole when the close has returned.
    void closeHidesTheWindowBeforeTheCacheIsWritten()
    {
        const QString cache = DataClass::defaultCacheFile();
        const QByteArray previous = "the cache of the last run";
        // Recognisable contents that the window would never write. Finding them at the moment of
        // hiding proves that the new cache had not been started.
        QVERIFY(testfiles::writeFile(cache, previous));
        f.catalogueAsset(1, QStringLiteral("Oak"), 3);
        f.publish();
        DataClass::getSingleInstance()->setLoadStatus(true);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        struct OnHide : QObject
        {
            QString cache;
            QByteArray seen;
            bool hidden = false;
            bool eventFilter(QObject*, QEvent* event) override
            {
                // Only the first hide counts. The filter sees the event while close() is still
                // running, and reading the file here captures its state at that instant. Returning
                // false lets the window handle the event as usual.
                if (event->type() == QEvent::Hide && !hidden) {
                    hidden = true;
                    seen = testfiles::readFile(cache);
                }
                return false;
            }
        } watcher;
        watcher.cache = cache;
        f.window->installEventFilter(&watcher);
        f.window->close();
        // The watcher lives on the stack and the window does not, so it is detached as soon as it
        // has done its work.
        f.window->removeEventFilter(&watcher);
        QVERIFY(watcher.hidden);
        QCOMPARE(watcher.seen, previous);
        QJsonParseError error;
        // Read directly after close() without waiting. A write still going on in the background
        // would give a document that does not parse.
        const QJsonDocument written = QJsonDocument::fromJson(testfiles::readFile(cache), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(written.object().value("AssetsList").toArray().size(), 1);
    }

    void restartFillsTheTreesBeforeAnyLogin()
    {
        DataClass* store = DataClass::getSingleInstance();
        store->unwrappTaxonomyList(QJsonArray{term(10, 0, "Trees"), term(11, 10, "Oaks")}, store->getCategoriesList(),
                                   true);
        store->unwrappTaxonomyList(QJsonArray{term(20, 0, "green")}, store->getTagsList(), false);
        f.catalogueAsset(1, QStringLiteral("Oak"), 3);
        f.publish();
        // Without this mark the close writes no cache, and the restart below would have nothing to
        // read.
        store->setLoadStatus(true);
        f.window->close();
        f.close();

        // the next start: the store reads what the last run wrote, then the window opens
        QVERIFY(store->loadWrappedModel(QString()));
        f.open();
        QTreeWidget* categories = f.ui<QTreeWidget>("CATEGORIES_TREE");
        QTreeWidget* tags = f.ui<QTreeWidget>("TAGS_LIST_VIEW");
        QVERIFY(f.loginDialog()); // no login yet
        // The trees must be filled from the store while the window opens, as no reply from a
        // server can have come yet.
        QVERIFY(categories->topLevelItemCount() > 0);
        // Oaks was stored as a child of Trees, so the search goes through all levels.
        QVERIFY(!categories->findItems(QStringLiteral("Oaks"), Qt::MatchRecursive).isEmpty());
        QVERIFY(!tags->findItems(QStringLiteral("green"), Qt::MatchRecursive).isEmpty());
    }

    // A cache file that the store could not read (here cut short) was kept aside
    // before the window's logs were open: the window names it in the debug log
    // and on the status line.
    void anUnreadableCacheFileIsToldAtTheStart()
    {
        // The store must read the file while no window exists, so the window opened by init() is
        // removed first. The message then has to wait in the store until the next window can show
        // it.
        f.window.reset();
        const QString path = DataClass::defaultCacheFile();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\n    \"AssetsList\": [\n        {\n            \"AssetBasic\": {\n");
        }
        DataClass* store = DataClass::getSingleInstance();
        store->loadWrappedModel(QString());
        f.open();
        f.window->show();
        // The end of the kept file's name is not known in advance, so the file is found by a
        // pattern. Its full name then serves to check the status line and the log.
        const QStringList kept = QDir(HelperClass::getCacheDir())
                                     .entryList({QFileInfo(path).fileName() + ".unreadable-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        const QString status = label("BOTTOM_STATUS")->text();
        QCOMPARE(status, QStringLiteral("Cache file unreadable, kept as ") + kept.first());
        const QByteArray log = WindowFixture::readDebugLog();
        // The reason in the brackets may be any text. The file name is escaped, because its dots
        // would otherwise match any character.
        QVERIFY2(QRegularExpression(QStringLiteral("Cache:WARNING: The cache file modelData.cache could not be read "
                                                   "\\(.+\\): kept as %1; started with the 0 assets that could be read.\n")
                                        .arg(QRegularExpression::escape(kept.first())))
                     .match(QString::fromUtf8(log))
                     .hasMatch(),
                 log.right(400).constData());
        saveScreenshot(f.window.get(), QStringLiteral("corvane_cache_file_kept_aside"));

        // Removed so that the next run of this test again finds exactly one kept file.
        QFile::remove(HelperClass::getCacheDir() + '/' + kept.first());
        store->loadWrappedModel(path); // no file: the next window has nothing to tell
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
