// The settings dialog: what it shows from the store, the folder checks of
// "Apply changes" (a folder is made with its parents, one under a regular file
// is refused and stops the rest), the render engine's index, the folder
// pickers' start folder, and the log viewer it opens.
#include "CorvaneFonts.h"
#include "GuiFixture.h"
#include "RegistryHelperClass.h"
#include "Screenshot.h"
#include "WidgetPart.h"
#include "SettingsForm.h"
#include "ShowLogsForm.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// Runs `handle` on the next modal dialog of type T once it is open, while the
// caller's own modal call blocks.
template <typename T> void whenModalOpens(std::function<void(T*)> handle)
{
    // The timer fires inside the nested event loop that the modal call runs, so it has to be armed
    // before the click that opens the dialog. Code placed after that click would run only once the
    // dialog had closed again.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handle] {
        // A modal window of another type makes the cast give null, and polling goes on until a T
        // is the active one.
        if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the handler runs, so a handler that spins the event loop itself
            // cannot be entered a second time.
            poll->stop();
            // The timer is still emitting its own signal here, so it is deleted later, from the
            // event loop, not on the spot.
            poll->deleteLater();
            handle(dialog);
        }
    });
    poll->start(20);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of a data
// table, so every case starts with a new folder, a reset store and a new dialog.
class TestSettingsForm : public QObject
{
    Q_OBJECT
private:
    // A QPointer turns null when the dialog is destroyed. A test may therefore delete and rebuild
    // the dialog, and cleanup() can still delete whatever is left.
    QPointer<SettingsForm> m_dialog;
    QTemporaryDir* m_dir = nullptr;

    // Looks the widget up in the current dialog on each call, so nothing stale is kept when a test
    // replaces m_dialog.
    template <typename T> T* part(const char* name) const { return widgetPart<T>(m_dialog, name); }
    // The same label carries the version summary when the dialog opens and the result line after
    // "Apply changes".
    QString info() const { return part<QLabel>("infoLabel")->text(); }

private slots:
    void initTestCase()
    {
        QVERIFY(registerCorvaneFonts());
    }
    void init()
    {
        m_dir = new QTemporaryDir;
        // The obstacle for the folder checks: neither this path nor anything below it can become a
        // folder.
        QVERIFY(testfiles::writeFile(m_dir->filePath("file"), "a regular file"));
        // The "old" paths differ from those the tests type in, so finding one in the store
        // afterwards proves that nothing was written over it.
        HelperClass::setDownloadDir(m_dir->filePath("old/downloads"));
        HelperClass::setExtractDir(m_dir->filePath("old/extracted"));
        HelperClass::setUserShowPrompt(true);
        HelperClass::setMaterialCreatorEngine(0);
        // Only two of the three versions are set; the maintenance version stays out, which is why
        // the tests expect "Not set." for it.
        GuiFixture::setInstallationValue("install/ProductVersion", "2.1.0");
        GuiFixture::setInstallationValue("install/ApplicationVersion", "2.1.7");
        // Built after the store is filled, since it shows the stored values. A test that wants
        // other values at opening must build it again.
        m_dialog = new SettingsForm(nullptr);
        m_dialog->show();
    }
    void cleanup()
    {
        delete m_dialog;
        // Deleting the QTemporaryDir also removes the folder from disk with all that the test made
        // in it.
        delete m_dir;
    }

    void showsTheStoredSettings()
    {
        // The dialog from init() already shows the defaults, so it is replaced by one built after
        // the changed values are stored.
        delete m_dialog;
        HelperClass::setUserShowPrompt(false);
        HelperClass::setMaterialCreatorEngine(6);
        m_dialog = new SettingsForm(nullptr);
        m_dialog->show();
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("The Zembrait settings dialog"));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(m_dialog->minimumSize(), QSize(550, 300));
        QCOMPARE(m_dialog->maximumSize(), QSize(550, 300));
        QCOMPARE(part<QLineEdit>("downloadDir")->text(), m_dir->filePath("old/downloads"));
        QCOMPARE(part<QLineEdit>("unpackDir")->text(), m_dir->filePath("old/extracted"));
        QVERIFY(!part<QCheckBox>("showPromptBox")->isChecked());
        QComboBox* engines = part<QComboBox>("materialEngine");
        QStringList items;
        for (int i = 0; i < engines->count(); ++i)
            items << engines->itemText(i);
        // The store keeps the position in this list, not the name, so the order is part of the
        // stored format. Index 6 is "Redshift material"; an item inserted before it would give
        // existing settings another engine.
        QCOMPARE(items, (QStringList{"Auto detect engine", "Standard material", "VRay material", "Corona material",
                                     "Arnold material", "FStorm material", "Redshift material", "Octane material"}));
        QCOMPARE(engines->currentIndex(), 6);
        QCOMPARE(info(), QStringLiteral("P.Ver: 2.1.0 App.Ver: 2.1.7 Maint.Ver: Not set."));
        QCOMPARE(part<QLabel>("infoLabel")->textFormat(), Qt::PlainText); // the installer's texts, never markup
        QVERIFY(!part<QCheckBox>("checkBox")->isEnabled());
        QVERIFY(!part<QSpinBox>("spinBox")->isEnabled());
        saveScreenshot(m_dialog, "settings_dialog");
    }

    void applyChecksBothFolders_data()
    {
        QTest::addColumn<QString>("download"); // below the test's folder
        QTest::addColumn<QString>("extract");
        QTest::addColumn<bool>("downloadStored");
        QTest::addColumn<bool>("extractStored");
        QTest::addColumn<QString>("info");
        const QString ok = QStringLiteral("Info box: All ok. PV:2.1.0 AV:2.1.7 MT:Not set.");
        const QString badDownload = QStringLiteral("Warning box: Download dir not accessable!");
        const QString badExtract = QStringLiteral("Warning box: Extraction dir not accessable!");
        QTest::newRow("new folders with their parents") << "a/b/downloads" << "c/d/extracted" << true << true << ok;
        QTest::newRow("existing folders") << "" << "" << true << true << ok; // the test's folder itself
        // The extract folder of this row would be acceptable, yet it is expected not to be stored:
        // the download folder is checked first and its refusal ends the work.
        QTest::newRow("download folder under a file") << "file/downloads" << "extracted" << false << false << badDownload;
        // The path exists here, so a check for mere existence would let it pass; it must be a
        // folder.
        QTest::newRow("download folder is a file") << "file" << "extracted" << false << false << badDownload;
        // The steps are not undone as a whole: the download folder is created and stored before
        // the extract folder is refused, and it stays stored.
        QTest::newRow("extract folder under a file") << "downloads" << "file/extracted" << true << false << badExtract;
    }
    void applyChecksBothFolders()
    {
        QFETCH(QString, download);
        QFETCH(QString, extract);
        QFETCH(bool, downloadStored);
        QFETCH(bool, extractStored);
        QFETCH(QString, info);
        const QString downloadPath = download.isEmpty() ? m_dir->path() : m_dir->filePath(download);
        const QString extractPath = extract.isEmpty() ? m_dir->path() : m_dir->filePath(extract);
        part<QLineEdit>("downloadDir")->setText(downloadPath);
        part<QLineEdit>("unpackDir")->setText(extractPath);
        // Differs from the 0 that init() stored, so the engine check below can tell a stored
        // choice from an untouched one.
        part<QComboBox>("materialEngine")->setCurrentIndex(2);
        QTest::mouseClick(part<QPushButton>("applyButton"), Qt::LeftButton);

        // The fetched column "info" hides the method of that name, hence the explicit this.
        QCOMPARE(this->info(), info);
        QCOMPARE(HelperClass::getDownloadDir(), downloadStored ? downloadPath : m_dir->filePath("old/downloads"));
        QCOMPARE(HelperClass::getExtractDir(), extractStored ? extractPath : m_dir->filePath("old/extracted"));
        if (downloadStored)
            QVERIFY(QFileInfo(downloadPath).isDir());
        if (extractStored)
            QVERIFY(QFileInfo(extractPath).isDir());
        // The engine is stored only after both folders pass. In the row where just the extract
        // folder fails, the download folder is new but the engine is still 0.
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), extractStored ? 2 : 0);
        QCOMPARE(m_dialog->isVisible(), !extractStored); // closed only after everything was stored
        if (!extractStored) {
            QCOMPARE(part<QLineEdit>("downloadDir")->text(), downloadPath); // left for correction
            saveScreenshot(m_dialog, "settings_dialog_warning");
        }
    }

    void anEmptyFolderIsRefused()
    {
        // The extract field keeps its stored value, so the empty download field is the only change
        // that can cause the refusal.
        part<QLineEdit>("downloadDir")->clear();
        QTest::mouseClick(part<QPushButton>("applyButton"), Qt::LeftButton);
        QCOMPARE(info(), QStringLiteral("Warning box: Download dir not accessable!"));
        QCOMPARE(HelperClass::getDownloadDir(), m_dir->filePath("old/downloads"));
    }

    void applyStoresEngineAndPrompt()
    {
        part<QComboBox>("materialEngine")->setCurrentIndex(3); // the fourth item: Corona
        // init() stored true, so reading false afterwards shows that the box was really saved.
        part<QCheckBox>("showPromptBox")->setChecked(false);
        QTest::mouseClick(part<QPushButton>("applyButton"), Qt::LeftButton);
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), 3);
        QVERIFY(!HelperClass::getUserShowPromt());
        QVERIFY(!m_dialog->isVisible());
    }

    void escapeStoresNothing()
    {
        part<QComboBox>("materialEngine")->setCurrentIndex(3);
        part<QLineEdit>("downloadDir")->setText(m_dir->filePath("elsewhere"));
        QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), 0);
        QCOMPARE(HelperClass::getDownloadDir(), m_dir->filePath("old/downloads"));
        // Leaving by Escape must not touch the disk either: the typed folder is not created.
        QVERIFY(!QFileInfo::exists(m_dir->filePath("elsewhere")));
    }

    void folderPickers_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed"); // below the test's folder
        QTest::addColumn<bool>("startsThere"); // else in the program's folder
        QTest::addColumn<bool>("choose");
        QTest::newRow("download, existing folder, chosen") << "downloadDir" << "downloadDirDialog" << "old" << true << true;
        // A typed path that is no existing folder cannot be opened, so the picker falls back to
        // the program's folder; the next row expects the same for a regular file.
        QTest::newRow("download, no such folder") << "downloadDir" << "downloadDirDialog" << "missing" << false << true;
        QTest::newRow("extract, a file, cancelled") << "unpackDir" << "unpackDirDialog" << "file" << false << false;
        QTest::newRow("extract, existing folder, cancelled") << "unpackDir" << "unpackDirDialog" << "old" << true << false;
    }
    void folderPickers()
    {
        QFETCH(QString, edit);
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(bool, startsThere);
        QFETCH(bool, choose);
        // The rows that type "old" need it on disk, and "chosen" must exist to be picked.
        QVERIFY(QDir().mkpath(m_dir->filePath("old")));
        QVERIFY(QDir().mkpath(m_dir->filePath("chosen")));
        QLineEdit* field = part<QLineEdit>(edit.toLatin1().constData());
        field->setText(m_dir->filePath(typed));
        QString startedIn;
        const QString chosen = m_dir->filePath("chosen");
        // Capturing by reference is sound because the handler runs during the click below, while
        // these locals are alive. If no picker opened, startedIn would stay empty and the
        // comparison would fail.
        whenModalOpens<QFileDialog>([&](QFileDialog* picker) {
            startedIn = picker->directory().absolutePath();
            if (choose) {
                picker->setDirectory(chosen);
                // QFileDialog declares accept() protected while QDialog has it public, so the call
                // goes through the base type. It is virtual, so the picker's own version still
                // runs.
                static_cast<QDialog*>(picker)->accept();
            } else {
                picker->reject();
            }
        });
        QTest::mouseClick(part<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(startedIn, startsThere ? m_dir->filePath(typed) : QCoreApplication::applicationDirPath());
        // Cancelling must leave the typed text as it was, even when that text names no usable
        // folder.
        QCOMPARE(field->text(), choose ? chosen : m_dir->filePath(typed));
        QCOMPARE(HelperClass::getDownloadDir(), m_dir->filePath("old/downloads")); // nothing stored before "Apply changes"
    }

    void theLogsButtonOpensTheViewerModally()
    {
        bool opened = false;
        whenModalOpens<ShowLogsForm>([&](ShowLogsForm* viewer) {
            opened = viewer->isModal() && viewer->parent() == nullptr;
            // Closes the viewer; without this its modal loop would go on and the click would not
            // return.
            viewer->accept();
        });
        QTest::mouseClick(part<QToolButton>("generateLogs"), Qt::LeftButton);
        QVERIFY(opened);
        // Closing the viewer must not close the settings dialog with it.
        QVERIFY(m_dialog->isVisible());
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
