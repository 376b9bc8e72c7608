// What the end-to-end tests share: every real part of the road from a login to a
// SketchUp model, driven through the window's own widgets on a real X display.
//  - the test shop (commands, downloads and pictures) where the window looks for it
//    (GuiFixture::Shop), with the development installation of scripts/install-dev;
//  - the SketchUp stand-in (platform/SketchUpApp): a Ruby process with the built
//    bridge extension, whose import runs the importer plug-in through its host;
//  - the main window `Corvane` with the installation an installer leaves.
// Users act through events on the widgets (clicks, keys, context menus); a step
// waits for what the user would see before the next one starts.
#pragma once

#include "GuiFixture.h"
#include "Screenshot.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "Corvane.h"
#include "DataClass.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "DownloadController.h"
#include "LoginFormClass.h"
#include "RemoteClientCommunication.h"
#include "ShopDownloads.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace EndToEnd
{
// The SketchUp stand-in as a child process; its standard output is one event a line.
class SketchUpApp
{
public:
    ~SketchUpApp() { stop(); }

    bool start(const QString& modelsFolder)
    {
        m_process.setProgram(QStringLiteral(CORVANE_RUBY));
        m_process.setArguments({QStringLiteral(CORVANE_SKETCHUP_APP), QStringLiteral("--extension"),
                                QStringLiteral(CORVANE_BRIDGE_EXTENSION), QStringLiteral("--host"),
                                QStringLiteral(CORVANE_IMPORT_HOST), QStringLiteral("--importer"),
                                QStringLiteral(CORVANE_IMPORTER_PLUGIN), QStringLiteral("--models"), modelsFolder,
                                QStringLiteral("--poll-ms"), QStringLiteral("100")});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_process.readAllStandardOutput();
            int end;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                m_lines.append(QString::fromUtf8(m_pending.left(end)));
                m_pending.remove(0, end + 1);
            }
        });
        m_process.start();
        return m_process.waitForStarted(10000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // the stand-in ends on SIGTERM
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    const QStringList& lines() const { return m_lines; }
    // The first line after `from` that matches, or an empty match.
    QRegularExpressionMatch find(const QRegularExpression& pattern, int from = 0) const
    {
        for (int i = from; i < m_lines.size(); ++i) {
            QRegularExpressionMatch match = pattern.match(m_lines[i]);
            if (match.hasMatch())
                return match;
        }
        return {};
    }
    bool has(const QString& line) const { return m_lines.contains(line); }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    QString transcript() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// The window and what the user does with it.
class Window
{
public:
    std::unique_ptr<Corvane> window;

    Corvane* open()
    {
        window = std::make_unique<Corvane>(nullptr);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), 10000))
            qWarning("the main window was not exposed");
        return window.get();
    }

    template <typename T = QWidget>
    T* ui(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    QAbstractItemView* tiles() const { return ui<QAbstractItemView>("ICON_VIEW"); }
    DataFilterMain* mainFilter() const { return static_cast<DataFilterMain*>(tiles()->model()); }
    RemoteClientClass* commandClient() const
    {
        return window->findChild<RemoteClientClass*>(QStringLiteral("CommSocket"));
    }
    DownloadController* downloads() const { return window->findChild<DownloadController*>(); }

    LoginFormClass* loginDialog() const
    {
        for (LoginFormClass* dialog : window->findChildren<LoginFormClass*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // Types the user name and password into the open login dialog and presses "Log In".
    void logIn(const QString& user, const QString& password)
    {
        LoginFormClass* dialog = loginDialog();
        QVERIFY2(dialog, "no login dialog is open");
        QVERIFY(QTest::qWaitForWindowExposed(dialog, 10000));
        auto* userEdit = dialog->findChild<QLineEdit*>(QStringLiteral("userEdit"));
        auto* passwordEdit = dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        userEdit->clear();
        QTest::keyClicks(userEdit, user);
        passwordEdit->clear();
        QTest::keyClicks(passwordEdit, password);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("loginButton")), Qt::LeftButton);
    }

    // Logs the buyer in through the login dialog, once it is open and the command
    // connection stands.
    void logInAsBuyer()
    {
        QTRY_VERIFY_WITH_TIMEOUT(loginDialog(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(commandClient()->IsEncrypted(), 15000);
        logIn(GuiFixture::kBuyer, GuiFixture::kBuyerPassword);
        QTRY_VERIFY_WITH_TIMEOUT(commandClient()->isUserLoggedIn(), 15000);
    }

    int rowOf(qint64 postId) const
    {
        for (int row = 0; row < mainFilter()->rowCount(); ++row)
            if (mainFilter()->index(row, 0).data(PostIdRole).toLongLong() == postId)
                return row;
        return -1;
    }

    // The tile's centre in the view's viewport, scrolled into sight.
    QPoint tileCentre(qint64 postId) const
    {
        const QModelIndex index = mainFilter()->index(rowOf(postId), 0);
        tiles()->scrollTo(index);
        QCoreApplication::processEvents();
        return tiles()->visualRect(index).center();
    }

    void clickTile(qint64 postId) { QTest::mouseClick(tiles()->viewport(), Qt::LeftButton, {}, tileCentre(postId)); }
    // Through the window, as the window system delivers it: press, release, press
    // (which the application turns into a double click) and release, each to the
    // widget under the pointer.
    void doubleClickTile(qint64 postId)
    {
        const QPoint at = tileCentre(postId);
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {},
                           tiles()->viewport()->mapTo(window.get(), at));
    }

    void click(const char* buttonName) { QTest::mouseClick(ui<QPushButton>(buttonName), Qt::LeftButton); }

    // Runs `open` (which shows a menu and returns when it closes); once the menu is
    // up, `inMenu` acts on it, as the user would, before it is left. False when no
    // menu came up.
    static bool withMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& inMenu)
    {
        bool seen = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            poll.stop();
            seen = true;
            inMenu(menu);
            if (menu->isVisible())
                menu->close();
        });
        poll.start();
        QTimer giveUp; // a menu that never opens must not hold the test
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] { poll.stop(); });
        giveUp.start(10000);
        open();
        poll.stop();
        return seen;
    }

    // Clicks the entry of an open menu whose text is `text`; false when there is none.
    static bool clickMenuEntry(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return true;
            }
        }
        return false;
    }

    // Right-clicks the tile and chooses `entry` in its context menu.
    bool chooseFromContextMenu(qint64 postId, const QString& entry, const QString& shotName = QString())
    {
        clickTile(postId);
        const QPoint at = tileCentre(postId);
        bool chosen = false;
        const bool opened = withMenu(
            [&] {
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, tiles()->viewport()->mapToGlobal(at));
                QApplication::sendEvent(tiles()->viewport(), &event);
            },
            [&](QMenu* menu) {
                if (!shotName.isEmpty())
                    saveScreenshot(menu, shotName);
                chosen = clickMenuEntry(menu, entry);
            });
        return opened && chosen;
    }

    // True once every visible one of the first `rows` tiles shows its own
    // thumbnail (not the placeholder) and the picture is in the image cache.
    bool showsThumbnails(int rows) const
    {
        const qint64 placeholder = AssetDecorator::getThumbnailReplacement().cacheKey();
        for (int row = 0; row < qMin(rows, mainFilter()->rowCount()); ++row) {
            const QModelIndex index = mainFilter()->index(row, 0);
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            auto* asset = index.data(AssetRole).value<AssetClass*>();
            if (icon.isNull() || icon.cacheKey() == placeholder || !QFile::exists(DataModel::thumbnailCacheFile(asset)))
                return false;
        }
        return true;
    }
};

// The tests run on a real window system (tests/with-xvfb), never offscreen.
inline bool onAnXDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// What the X display shows of a window, read back from the screen (a widget's own
// picture, saveScreenshot, is painted afresh and can differ from it).
inline QString saveScreenGrab(QWidget* window, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath()) + QLatin1Char('/') + name
                         + QStringLiteral(".png");
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window->winId());
    if (shot.isNull() || !shot.save(path))
        qWarning("screen grab %s could not be saved", qPrintable(path));
    return path;
}

inline AssetClass* asset(qint64 postId)
{
    return DataClass::getSingleInstance()->getAssetByPostId(quint64(postId));
}

inline bool isUnpacked(qint64 postId)
{
    AssetClass* a = asset(postId);
    return a && a->getSingleFileDownloadedStatus() && a->getSingleFileMd5CheckedStatus()
           && a->getSingleFileExtractedStatus();
}

inline QString shotName(const char* test, const char* state)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(test), QLatin1String(state));
}

// The first post that `account` does not own, whose price is above 0 and within the balance.
inline const ShopCatalogue::Post* pricedPost(const ShopCatalogue& catalogue, const ShopCatalogue::Account& account)
{
    for (const ShopCatalogue::Post& post : catalogue.posts())
        if (!account.owned.contains(post.postId) && post.price.toDouble() > 0
            && post.price.toDouble() <= account.balance)
            return &post;
    return nullptr;
}

// The range requests the shop served completely for a file.
inline QList<ShopDownloads::ServedRange> rangesOf(const ShopDownloads& downloads, const QString& fileId)
{
    QList<ShopDownloads::ServedRange> ranges;
    for (const ShopDownloads::ServedRange& range : downloads.servedRanges())
        if (range.fileId == fileId)
            ranges.append(range);
    return ranges;
}
} // namespace EndToEnd
