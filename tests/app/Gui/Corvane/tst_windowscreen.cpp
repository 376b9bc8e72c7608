// The main window as the user sees it on a real X display: what the tests read is
// what the screen shows (QScreen::grabWindow), since popups, hover and window
// sizes only come out there. Runs under tests/with-xvfb with the xcb platform.
#include "WindowFixture.h"

#include "CorvaneFonts.h"
#include "RightClickMenu.h"
#include "Screenshot.h"
#include "SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The screen's pixels of a top-level window (or of rect inside it), saved under
// the screenshots folder as `name`.
QImage screenOf(QWidget* window, const QString& name, const QRect& rect = QRect())
{
    // Handles events still in the queue, repaints among them, so the grab shows what the test has
    // just changed.
    QCoreApplication::processEvents();
    // A default QRect is invalid and stands for the whole window; a given rect is in the window's
    // own coordinates.
    const QRect area = rect.isValid() ? rect : QRect(QPoint(0, 0), window->size());
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Without the variable the pictures go to the temporary folder. A save that fails is a warning
    // and not a test failure, since the checks read the returned image and not the file.
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    if (!image.save(dir + QStringLiteral("/windowscreen_") + name + QStringLiteral(".png")))
        qWarning("screen grab %s could not be saved", qPrintable(name));
    return image;
}

// How far the colours of `rect` of the image stray from `background`: the largest
// difference of grey level.
int strayFrom(const QImage& image, const QRect& rect, QRgb background)
{
    // One pixel is enough to set the result, whether lighter or darker: on a background of grey
    // 40, a text pixel of 200 and a frame pixel of 10 give 160 and 30, so 160 is returned. A rect
    // wholly outside the image gives 0, which fails the callers' "greater than" checks.
    int largest = 0;
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            largest = qMax(largest, qAbs(qGray(image.pixel(x, y)) - qGray(background)));
    return largest;
}

// Grey level of the lightest single pixel in the rect, so light text or a light frame decides the
// result however small its share of the area. The rect is clipped to the image first, as pixel()
// needs valid coordinates.
int brightest(const QImage& image, const QRect& rect)
{
    int level = 0;
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            level = qMax(level, qGray(image.pixel(x, y)));
    return level;
}

// Compares channel by channel, limits included. For the accent (1, 170, 235) and a tolerance of
// 40, red may reach 41, green runs from 130 to 210 and blue from 195 up, which leaves room for
// antialiasing.
bool near(QRgb pixel, const QColor& colour, int tolerance = 40)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
           && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QColor(pixel).name();
}

// Where the check box draws its indicator, in the box's coordinates.
QRect indicatorOf(QCheckBox* box)
{
    // The option is filled by hand because QCheckBox::initStyleOption is protected. The widget is
    // passed along too, so style sheet rules for this box count in the result. Callers must map
    // the rectangle to the grabbed window before reading pixels.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
}

// Runs `open`, which shows a popup or a dialog and returns when it closes; once a
// widget that `find` names is up, `inside` looks at it, then it is closed.
bool whileOpen(const std::function<void()>& open, const std::function<QWidget*()>& find,
               const std::function<void(QWidget*)>& inside)
{
    // open() is expected to block in an event loop of its own, so the look inside has to come from
    // timers that fire within that loop. Both timers live on this stack frame and end with it, so
    // their by-reference captures cannot outlast the call.
    bool seen = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* shown = find();
        // Returning with the timer still running means another try at the next tick, 50 ms later,
        // until the widget is there and exposed.
        if (!shown || !shown->isVisible() || !QTest::qWaitForWindowExposed(shown->window(), 2000))
            return;
        // Stopped before `inside` runs: that callback handles events itself, and a further tick
        // would start it a second time.
        poll.stop();
        // Says that the widget came up, not that the checks in `inside` passed; callers keep a
        // flag of their own for that.
        seen = true;
        QTest::qWait(100); // the first frame reaches the screen
        inside(shown);
        // Closing the window ends the blocking call in open(). window() is used because `find` may
        // return a child of the popup.
        shown->window()->close();
    });
    poll.start();
    // Without this limit a popup that `find` does not recognise would block open() for good. After
    // 10 seconds whatever popup and modal dialog are active get closed, open() can return, and
    // `seen` stays false.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        poll.stop();
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    giveUp.start(10000);
    open();
    // Also covers an open() that returned without showing anything, when the poll is still
    // running.
    poll.stop();
    return seen;
}

} // namespace

// The fixture is shared by the whole run, while its window is opened before and closed after each
// test function, or each data row of one. Tests therefore begin with showWithAssets() and set up
// for themselves the ownership or login they need.
class WindowScreenTest : public QObject
{
    Q_OBJECT

    WindowFixture f;

    // Fetched from the fixture at each call instead of being stored, because init() and cleanup()
    // open and close the window around each test.
    Corvane* window() const { return f.window.get(); }
    QAbstractItemView* tiles() const { return f.ui<QAbstractItemView>("ICON_VIEW"); }

    // The window on the screen over a few assets, with the login dialog gone.
    void showWithAssets(int count = 6)
    {
        DataClass::getSingleInstance()->setClientBalance(50);
        // Asset numbers start at 1 and model rows at 0: a count of 6 makes "Asset 1" to "Asset 6",
        // with 11 to 16 as the last argument.
        for (int i = 1; i <= count; ++i)
            f.catalogueAsset(i, QStringLiteral("Asset %1").arg(i), 10 + i);
        f.publish();
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // The login dialog opens with the window; left open, it would take the input.
        QTRY_VERIFY(f.loginDialog());
        f.dismissLogin();
        QTRY_VERIFY(!f.loginDialog());
        // Leaves the asset of row 0 selected, the starting point for the checks on the ribbon's
        // buttons.
        f.select(f.mainFilter()->index(0, 0).data(AssetRole).value<AssetClass*>());
        QTest::qWait(100);
    }

    // Visible children of `parent` that overlap or are squeezed below the least
    // size their contents need.
    static QStringList crowded(QWidget* parent)
    {
        // Gathers faults instead of stopping at the first; an empty list means the container is in
        // order. Grandchildren are not looked at, so a caller has to pass each nested container by
        // itself.
        QStringList faults;
        QList<QWidget*> shown;
        // Direct children have their geometry in the same parent coordinates, so their rectangles
        // can be compared. Hidden widgets take no room, separate windows lie elsewhere, and
        // splitter handles are left out by name.
        for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow() && child->objectName() != QLatin1String("qt_splithandle_"))
                shown << child;
        for (int i = 0; i < shown.size(); ++i) {
            QWidget* a = shown[i];
            // What a layout grants at least: the set minimum, else the hint, within the maximum.
            QSize least = a->minimumSizeHint();
            // A set minimum replaces the hint even when it is smaller. With a hint of 120x30, a
            // minimum width of 80 and a maximum width of 60, the width goes from 120 to 80 and is
            // then capped at 60, so 60x30 is required.
            if (a->minimumWidth() > 0)
                least.setWidth(a->minimumWidth());
            if (a->minimumHeight() > 0)
                least.setHeight(a->minimumHeight());
            least = least.boundedTo(a->maximumSize());
            if (a->width() < least.width() || a->height() < least.height())
                faults << QStringLiteral("%1 %2x%3 below %4x%5")
                              .arg(a->objectName())
                              .arg(a->width())
                              .arg(a->height())
                              .arg(least.width())
                              .arg(least.height());
            if (!parent->rect().contains(a->geometry()))
                faults << QStringLiteral("%1 reaches out of %2").arg(a->objectName(), parent->objectName());
            // Starting at i + 1 tests each pair once. Neighbours that merely touch pass: x ranges
            // 0..99 and 100..199 share no pixel.
            for (int j = i + 1; j < shown.size(); ++j)
                if (a->geometry().intersects(shown[j]->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(a->objectName(), shown[j]->objectName());
        }
        return faults;
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs no test function when this slot fails, so on another platform the run ends
        // here with the reason instead of with odd pixel values.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs on an X display (tests/with-xvfb)");
        QVERIFY(f.setUp());
        // Done before the first window opens, since the text widths and minimum sizes measured
        // later depend on the fonts in use.
        registerCorvaneFonts();
        qRegisterMetaType<AssetClass*>();
    }

    void init()
    {
        // Set anew before each window opens, so that a test does not depend on what an earlier one
        // left behind.
        HelperClass::setUserShowPrompt(true);
        f.open();
    }

    void cleanup()
    {
        // Runs after a failed test too. A check that returns early, as in filterListIsOpaque(),
        // can leave its popup open, and it has to go before the window does.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        f.close();
    }

    // ------------------------------------------------------------------ sizes

    void opensAtTheGivenSizeAndGoesDownTo1024x600_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("widestRibbon");
        QTest::newRow("as given") << QSize(1222, 693) << false;
        QTest::newRow("1152 wide") << QSize(1152, 648) << false;
        QTest::newRow("1024x600") << QSize(1024, 600) << false;
        QTest::newRow("1024x600, administrator, download button") << QSize(1024, 600) << true;
    }
    void opensAtTheGivenSizeAndGoesDownTo1024x600()
    {
        QFETCH(QSize, size);
        QFETCH(bool, widestRibbon);
        showWithAssets(12);
        // Checks the size the window opens with, before any resize. The "as given" row then asks
        // for the same size again.
        QCOMPARE(window()->size(), QSize(1222, 693));
        if (widestRibbon) {
            // An owned asset shows the wider download button instead of the buy
            // button, and an administrator has the XRef button as well.
            auto* asset = f.mainFilter()->index(1, 0).data(AssetRole).value<AssetClass*>();
            // Ownership is set before select(), so the selection finds the asset already owned.
            // Row 1 is used because showWithAssets() has selected row 0, which makes this a real
            // change of selection.
            asset->setFileOwnedStatus(true);
            f.select(asset);
            // Shown by hand, which gives the administrator's ribbon width without an
            // administrator's login.
            f.ui("XREF_BTN")->show();
            QVERIFY(f.ui("DOWNLOAD_BTN")->isVisible());
        } else {
            QVERIFY(f.ui("BUY_BTN")->isVisible());
        }
        window()->resize(size);
        // On X11 a resize takes effect through events, so the size is polled. A window whose
        // minimum is larger than the size asked for does not get there and fails here.
        QTRY_COMPARE(window()->size(), size);
        QTest::qWait(100);
        QCOMPARE(window()->size(), size); // and the layout, once settled, keeps it
        screenOf(window(), QStringLiteral("window_%1x%2%3").arg(size.width()).arg(size.height())
                               .arg(widestRibbon ? QStringLiteral("_widest_ribbon") : QString()));

        // Faults from the listed containers are joined into one message, so a single run names
        // them together.
        QStringList faults;
        for (const char* container : {"centralwidget", "TOP", "frame_2", "MIDDLE", "CENTER", "TOOLS_RIBBON",
                                      "FRAME_CENTER", "RIGHT", "BOTTOM"})
            faults << crowded(f.ui(container));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));

        // The tiles reflow into the narrower view: every tile lies wholly inside it.
        QWidget* viewport = tiles()->viewport();
        for (int row = 0; row < f.mainFilter()->rowCount(); ++row) {
            // The rectangle is in viewport coordinates and right() is inclusive, so in a view 800
            // wide the last allowed value is 799. Just the horizontal extent is checked; later
            // rows may lie below the visible part.
            const QRect tile = tiles()->visualRect(f.mainFilter()->index(row, 0));
            QVERIFY2(tile.left() >= 0 && tile.right() < viewport->width(),
                     qPrintable(QStringLiteral("tile %1 at %2..%3 in a view %4 wide")
                                    .arg(row).arg(tile.left()).arg(tile.right()).arg(viewport->width())));
        }
    }

    void connectionTextIsShownWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty queue") << "Download Quee is Empty.";
        QTest::newRow("disconnected") << "Disconnected from Zembra server.";
        QTest::newRow("waiting") << "Connected with Zembra server. Waiting for encrypted SSL.";
        QTest::newRow("logged in") << "SSL connected with Zembra server. Logged in.";
        QTest::newRow("not logged in") << "SSL connected with Zembra server. Not logged in.";
    }
    void connectionTextIsShownWhole()
    {
        QFETCH(QString, text);
        showWithAssets(1);
        window()->resize(1024, 600); // or the least the window takes
        QTest::qWait(100);
        // The text is put straight into the label, so no server connection is needed to see each
        // message.
        auto* label = f.ui<QLabel>("DWNLD_STATUS_LBL");
        label->setText(text);
        QTest::qWait(50);
        // Compares the text's advance width with the contents rectangle, which leaves out the
        // label's frame and margins.
        const int needed = label->fontMetrics().horizontalAdvance(text);
        const int room = label->contentsRect().width();
        const bool whole = room >= needed;
        // The other accepted outcome: the label holds a different text from the one set, and its
        // tool tip carries the full one. A text needing 420 px in a label with 300 px passes only
        // this way.
        const bool elidedWithTip = label->text() != text && label->toolTip() == text;
        QVERIFY2(whole || elidedWithTip,
                 qPrintable(QStringLiteral("\"%1\" needs %2 px, the label gives %3").arg(text).arg(needed).arg(room)));
        // A long message must not win its room by squeezing or covering its neighbours in the
        // bottom bar.
        QVERIFY(crowded(f.ui("BOTTOM")).isEmpty());
        // Saves just the bottom bar. Spaces in the row's name become underscores, so "not logged
        // in" gives windowscreen_status_not_logged_in.png.
        screenOf(window(), QStringLiteral("status_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'),
                 QRect(f.ui("BOTTOM")->mapTo(window(), QPoint(0, 0)), f.ui("BOTTOM")->size()));
    }

    // ------------------------------------------------------------------ readable

    void filterListIsOpaque()
    {
        showWithAssets(1);
        auto* combo = f.ui<QComboBox>("FILTER_COMBOBOX");
        combo->showPopup();
        // The list opens in a top-level window of its own, so that window is grabbed and item
        // positions are mapped to it, not to the main window.
        QWidget* popup = combo->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QTest::qWait(150);
        const QImage shot = screenOf(popup, QStringLiteral("filter_list"));
        QAbstractItemView* list = combo->view();
        for (int row = 0; row < combo->count(); ++row) {
            // Clipped to the viewport first and to the picture after mapping, so that no pixel
            // outside the image is read. An entry scrolled out of sight ends up empty and fails
            // the check below.
            const QRect visual = list->visualRect(combo->model()->index(row, 0)) & list->viewport()->rect();
            const QRect item = QRect(list->viewport()->mapTo(popup, visual.topLeft()), visual.size()) & shot.rect();
            QVERIFY(!item.isEmpty());
            // Right of the text lies the list's own background: the dark theme, or
            // the accent under the current entry.
            const QRgb background = shot.pixel(item.right() - 3, item.center().y());
            // Two conditions per row: the background must be dark, and something on it must differ
            // by more than 120. Background 45 with text at 220 differs by 175 and passes; text at
            // 150 differs by 105 and fails.
            QVERIFY2(qGray(background) < 160,
                     qPrintable(QStringLiteral("row %1 lies on %2, not on the dark theme").arg(row).arg(describe(background))));
            QVERIFY2(strayFrom(shot, item, background) > 120,
                     qPrintable(QStringLiteral("the text of row %1 does not stand out of %2").arg(row).arg(describe(background))));
        }
        combo->hidePopup();
    }

    void uncheckedRememberMeShowsItsFrame()
    {
        showWithAssets(1);
        // showWithAssets() has dismissed the first login dialog, so it is opened again here. This
        // call returns while the dialog is up, so whileOpen() is not needed.
        window()->onUserButtonReleased();
        LoginFormClass* dialog = f.loginDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("rememberForm"));
        for (bool ticked : {false, true}) {
            box->setChecked(ticked);
            QTest::qWait(100);
            const QImage shot = screenOf(dialog, ticked ? QStringLiteral("login_remember_ticked")
                                                       : QStringLiteral("login_remember_unticked"));
            const QRect indicator = indicatorOf(box).translated(box->mapTo(dialog, QPoint(0, 0)));
            // The background is sampled three pixels left of the indicator, and at column 0 if
            // that would leave the image: an indicator at x 20 is compared with x 17, one at x 2
            // with x 0.
            const QRgb background = shot.pixel(indicator.left() - 3 < 0 ? 0 : indicator.left() - 3, indicator.center().y());
            QVERIFY2(strayFrom(shot, indicator, background) > 80,
                     qPrintable(QStringLiteral("the %1 box hardly shows on %2")
                                    .arg(ticked ? "ticked" : "unticked", describe(background))));
        }
        // The qualified name calls QDialog's own done() and bypasses an override in the dialog's
        // class.
        dialog->QDialog::done(QDialog::Rejected);
    }

    void uncheckedRealMoneyBoxShowsItsFrame()
    {
        showWithAssets(1);
        // Buying needs a session.
        f.logIn();
        // Selected again now that the session exists; the enabled buy button is the precondition
        // for opening the confirmation.
        f.select(f.mainFilter()->index(0, 0).data(AssetRole).value<AssetClass*>());
        QVERIFY(f.ui("BUY_BTN")->isEnabled());
        // A QVERIFY that fails inside the lambda leaves just the lambda. This flag is set on its
        // last line, so it shows that the checks were reached and passed, whereas `opened` shows
        // only that the menu appeared.
        bool looked = false;
        const bool opened = whileOpen(
            [&] { window()->buyButtonRelease(window()->mapToGlobal(QPoint(400, 200))); },
            [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
            [&](QWidget* menu) {
                auto* box = menu->findChild<QCheckBox*>(QStringLiteral("tmpConfirmationCheckbox"));
                QVERIFY(box);
                QVERIFY(!box->isChecked());
                const QImage shot = screenOf(menu, QStringLiteral("confirmation_unticked"));
                const QRect indicator = indicatorOf(box).translated(box->mapTo(menu, QPoint(0, 0)));
                const QRgb background = shot.pixel(qMax(0, indicator.left() - 2), indicator.center().y());
                QVERIFY2(strayFrom(shot, indicator, background) > 80,
                         qPrintable(QStringLiteral("the unticked box hardly shows on %1").arg(describe(background))));
                // The ticked state is saved as a picture only; no pixel check follows it.
                box->setChecked(true);
                QTest::qWait(100);
                screenOf(menu, QStringLiteral("confirmation_ticked"));
                looked = true;
            });
        QVERIFY(opened);
        QVERIFY(looked);
    }

    void contextMenuShortcutsKeepClearOfTheEdge()
    {
        showWithAssets(1);
        const QModelIndex first = f.mainFilter()->index(0, 0);
        // Marked as owned before the menu is requested, so the menu is built for an owned asset.
        first.data(AssetRole).value<AssetClass*>()->setFileOwnedStatus(true);
        const QPoint at = tiles()->visualRect(first).center();
        bool looked = false;
        const bool opened = whileOpen(
            [&] {
                // Sent straight to the viewport, with the position in its coordinates and in those
                // of the screen. The mouse pointer need not be there.
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, tiles()->viewport()->mapToGlobal(at));
                QApplication::sendEvent(tiles()->viewport(), &event);
            },
            [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
            [&](QWidget* shown) {
                auto* menu = qobject_cast<QMenu*>(shown);
                const QImage shot = screenOf(menu, QStringLiteral("context_menu"));
                for (QAction* action : menu->actions()) {
                    if (action->isSeparator() || action->shortcut().isEmpty())
                        continue;
                    const QRect row = menu->actionGeometry(action);
                    // Two pixels in from the row's left end, used as the reference for ink along
                    // the whole row.
                    const QRgb background = shot.pixel(row.left() + 2, row.center().y());
                    int lastInk = -1;
                    // Text marks part of a column; the menu's frame, a whole one.
                    for (int x = row.left(); x <= row.right(); ++x) {
                        // The scan skips two pixels at the top and bottom, so a row 24 high has 20
                        // scanned pixels per column. A column with 1 to 19 marked counts as text;
                        // one with all 20 is taken for the frame and ignored.
                        int marked = 0;
                        for (int y = row.top() + 2; y <= row.bottom() - 2; ++y)
                            if (qAbs(qGray(shot.pixel(x, y)) - qGray(background)) > 30)
                                ++marked;
                        if (marked > 0 && marked < row.height() - 4)
                            lastInk = x;
                    }
                    // Distance from the last text column to the row's right end: with right() at
                    // 199, ink ending at 190 leaves 9 and passes, ink ending at 192 leaves 7 and
                    // fails.
                    const int clearance = row.right() - lastInk;
                    QVERIFY2(clearance >= 8, qPrintable(QStringLiteral("\"%1\" (%2) ends %3 px before the menu's edge")
                                                            .arg(action->text(), action->shortcut().toString())
                                                            .arg(clearance)));
                }
                looked = true;
            });
        QVERIFY(opened);
        QVERIFY(looked);
    }

    void settingsDisabledControlsLookDisabled()
    {
        showWithAssets(1);
        bool looked = false;
        const bool opened = whileOpen([&] { window()->onSettingsButtonReleased(); },
                                      [] { return qobject_cast<SettingsForm*>(QApplication::activeModalWidget()); },
                                      [&](QWidget* dialog) {
                                          const QImage shot = screenOf(dialog, QStringLiteral("settings"));
                                          // Gives a named control's rectangle in the dialog's
                                          // coordinates, which are also those of the screenshot.
                                          auto part = [&](const char* name) {
                                              QWidget* widget = dialog->findChild<QWidget*>(QLatin1String(name));
                                              return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
                                          };
                                          // The brightness comparison means something only if
                                          // these two controls really are disabled, so that is
                                          // checked first.
                                          QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("checkBox"))->isEnabled());
                                          QVERIFY(!dialog->findChild<QWidget*>(QStringLiteral("spinBox"))->isEnabled());
                                          // The disabled "autodownload" against the enabled prompt box, the
                                          // disabled spin box against the enabled render-engine box.
                                          const int enabledBox = brightest(shot, part("showPromptBox"));
                                          const int disabledBox = brightest(shot, part("checkBox"));
                                          // The brightest pixel stands for text and frame. With
                                          // the enabled box at 220, the disabled one must stay at
                                          // 169 or lower.
                                          QVERIFY2(disabledBox < enabledBox - 50,
                                                   qPrintable(QStringLiteral("disabled box %1, enabled %2")
                                                                  .arg(disabledBox).arg(enabledBox)));
                                          const int enabledField = brightest(shot, part("materialEngine"));
                                          const int disabledField = brightest(shot, part("spinBox"));
                                          QVERIFY2(disabledField < enabledField - 50,
                                                   qPrintable(QStringLiteral("disabled spin box %1, enabled combo box %2")
                                                                  .arg(disabledField).arg(enabledField)));
                                          looked = true;
                                      });
        QVERIFY(opened);
        QVERIFY(looked);
    }

    // ------------------------------------------------------------------ states

    void hoveredTileShowsItsAccentFrame()
    {
        showWithAssets(6);
        const QModelIndex hovered = f.mainFilter()->index(2, 0);
        const QRect tile = tiles()->visualRect(hovered);
        // Must match the outline the tile is drawn with. For a tile starting at x 10 the outline
        // is at 13 and the probe at 14: a 3-pixel pen centred on 13 covers 12 to 14, a 1-pixel pen
        // just 13.
        const QRect outer = tile.adjusted(3, 3, -3, -3);
        // One pixel inside the outline's left edge: the 3-pixel accent pen covers it,
        // the 1-pixel normal pen does not.
        const QPoint probe = tiles()->viewport()->mapTo(window(), QPoint(outer.left() + 1, outer.center().y()));
        const QColor accent(1, 170, 235);

        // The real pointer is first parked over the details panel. Showing that the probe lacks
        // the accent there ties the later accent to the hover.
        QCursor::setPos(f.ui("DetailsPanelWidget")->mapToGlobal(QPoint(50, 50)));
        QTest::qWait(200);
        QImage shot = screenOf(window(), QStringLiteral("tiles_not_hovered"));
        QVERIFY2(!near(shot.pixel(probe), accent), qPrintable(describe(shot.pixel(probe))));

        QCursor::setPos(tiles()->viewport()->mapToGlobal(tile.center()));
        const QString hoveredShot = QStringLiteral("tile_hovered");
        // Each retry takes a fresh grab and overwrites the same file, so the repaint may take up
        // to 3 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(near(screenOf(window(), hoveredShot).pixel(probe), accent), 3000);
        // Grabbed once more, so the final check can name the colour it found and confirms that the
        // frame stays.
        shot = screenOf(window(), hoveredShot);
        QVERIFY2(near(shot.pixel(probe), accent), qPrintable(describe(shot.pixel(probe))));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowScreenTest)
#include "tst_windowscreen.moc"
