// The settings dialog: what it shows from the store, the folder checks of
// "Apply changes" (a folder is made with its parents; "~" stands for the home
// folder; a relative folder, one under a regular file or one that takes no file
// is refused with the reason and stops the rest), the render engine's index, the
// folder pickers' start folder, and the log viewer it opens.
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
    // Must be called before the click that opens the dialog, since that click does not return
    // until the dialog closes. The timer fires inside the dialog's own event loop. `handle` is
    // copied into the lambda, but what it captures by reference must live until the dialog is
    // handled.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handle] {
        // A modal dialog of another type gives null here, and the timer simply tries again at the
        // next tick.
        if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the handler runs, so a handler that lets events through cannot be
            // started a second time for the same dialog.
            poll->stop();
            // Not a plain delete: the running lambda belongs to a connection of this timer and
            // would be destroyed while it executes.
            poll->deleteLater();
            handle(dialog);
        }
    });
    poll->start(20);
}

} // namespace

class TestSettingsForm : public QObject
{
    Q_OBJECT
private:
    // Becomes null by itself when the dialog is destroyed, so the delete in cleanup() stays valid
    // in every case.
    QPointer<SettingsForm> m_dialog;
    // Made anew for each data row; deleting it removes the folder with all that the row created in
    // it.
    QTemporaryDir* m_dir = nullptr;

    template <typename T> T* part(const char* name) const { return widgetPart<T>(m_dialog, name); }
    QString info() const { return part<QLabel>("infoLabel")->text(); }

private slots:
    void initTestCase()
    {
        // A failure here makes QtTest skip all the test functions.
        QVERIFY(registerCorvaneFonts());
    }
    // Sets the baseline the tests compare with: folders below "old", prompt on, engine 0. The
    // values are stored through static setters and outlast a test, so they are written again for
    // each row, and before the dialog is built from them.
    void init()
    {
        m_dir = new QTemporaryDir;
        // A regular file, for the rows that need a path which exists but is not a folder.
        QVERIFY(testfiles::writeFile(m_dir->filePath("file"), "a regular file"));
        HelperClass::setDownloadDir(m_dir->filePath("old/downloads"));
        HelperClass::setExtractDir(m_dir->filePath("old/extracted"));
        HelperClass::setUserShowPrompt(true);
        HelperClass::setMaterialCreatorEngine(0);
        // Two of the three versions are given. The third is left out, which is why the dialog
        // shows "Maint.Ver: Not set."
        GuiFixture::setInstallationValue("install/ProductVersion", "2.1.0");
        GuiFixture::setInstallationValue("install/ApplicationVersion", "2.1.7");
        m_dialog = new SettingsForm(nullptr);
        m_dialog->show();
    }
    void cleanup()
    {
        // The dialog goes before the folder its fields point to.
        delete m_dialog;
        delete m_dir;
    }

    void showsTheStoredSettings()
    {
        // The dialog from init() was built with the baseline values, so it is replaced after the
        // store has changed.
        delete m_dialog;
        HelperClass::setUserShowPrompt(false);
        HelperClass::setMaterialCreatorEngine(6);
        m_dialog = new SettingsForm(nullptr);
        m_dialog->show();
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("The Zembrait settings dialog"));
        // Equal minimum and maximum mean that the user cannot resize the dialog.
        QCOMPARE(m_dialog->minimumSize(), QSize(550, 300));
        QCOMPARE(m_dialog->maximumSize(), QSize(550, 300));
        QCOMPARE(part<QLineEdit>("downloadDir")->text(), m_dir->filePath("old/downloads"));
        QCOMPARE(part<QLineEdit>("unpackDir")->text(), m_dir->filePath("old/extracted"));
        QVERIFY(!part<QCheckBox>("showPromptBox")->isChecked());
        QComboBox* engines = part<QComboBox>("materialEngine");
        QStringList items;
        for (int i = 0; i < engines->count(); ++i)
            items << engines->itemText(i);
        // The order is part of the contract, because the engine is stored as the index in this
        // list: 6 is "Redshift material", counting from 0. Inserting an item in the middle would
        // change the meaning of stored values.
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
        // The two flags follow the order of the checks: the download folder comes first. There is
        // no row with only the extraction folder stored.
        QTest::addColumn<bool>("downloadStored");
        QTest::addColumn<bool>("extractStored");
        QTest::addColumn<QString>("info");
        const QString ok = QStringLiteral("Info box: All ok. PV:2.1.0 AV:2.1.7 MT:Not set.");
        const QString badDownload = QStringLiteral("Warning box: Download dir not accessable! ");
        const QString badExtract = QStringLiteral("Warning box: Extraction dir not accessable! ");
        QTest::newRow("new folders with their parents") << "a/b/downloads" << "c/d/extracted" << true << true << ok;
        QTest::newRow("existing folders") << "" << "" << true << true << ok; // the test's folder itself
        // "extracted" would be a valid folder, yet it is not stored: the first refusal ends the
        // whole step.
        QTest::newRow("download folder under a file") << "file/downloads" << "extracted" << false << false
                                                      << badDownload + "It cannot be made.";
        QTest::newRow("download folder is a file") << "file" << "extracted" << false << false << badDownload + "It is a file.";
        // The download folder was already stored when the extraction folder is refused, and it is
        // not rolled back.
        QTest::newRow("extract folder under a file") << "downloads" << "file/extracted" << true << false
                                                     << badExtract + "It cannot be made.";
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
        // Differs from the 0 set in init(), so it can be seen whether the engine was stored.
        part<QComboBox>("materialEngine")->setCurrentIndex(2);
        QTest::mouseClick(part<QPushButton>("applyButton"), Qt::LeftButton);

        // this-> is needed because the fetched column `info` hides the member function of that
        // name.
        QCOMPARE(this->info(), info);
        QCOMPARE(HelperClass::getDownloadDir(), downloadStored ? downloadPath : m_dir->filePath("old/downloads"));
        QCOMPARE(HelperClass::getExtractDir(), extractStored ? extractPath : m_dir->filePath("old/extracted"));
        if (downloadStored)
            QVERIFY(QFileInfo(downloadPath).isDir());
        if (extractStored)
            QVERIFY(QFileInfo(extractPath).isDir());
        // The engine is stored only after both folders have passed, so the extraction flag alone
        // decides: it is never true in a row where the download flag is false.
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), extractStored ? 2 : 0);
        QCOMPARE(m_dialog->isVisible(), !extractStored); // closed only after everything was stored
        if (!extractStored) {
            QCOMPARE(part<QLineEdit>("downloadDir")->text(), downloadPath); // left for correction
            saveScreenshot(m_dialog, "settings_dialog_warning");
        }
    }

    void folderRule_data()
    {
        QTest::addColumn<QString>("typedDownload");
        QTest::addColumn<QString>("typedExtract");
        QTest::addColumn<QString>("storedDownload"); // "" when refused; "~" stands for the home folder
        QTest::addColumn<QString>("storedExtract");
        QTest::addColumn<QString>("info");           // "" when all is well
        // The typed "~/Corvane/extracted/" ends in a slash and is stored without it.
        QTest::newRow("a folder below the home folder")
            << "~/Corvane/downloads" << "~/Corvane/extracted/" << "~/Corvane/downloads" << "~/Corvane/extracted" << "";
        // The path is tidied before it is stored: "~/x/../extracted" becomes "~/extracted".
        QTest::newRow("the home folder itself") << "~" << "~/x/../extracted" << "~" << "~/extracted" << "";
        QTest::newRow("a relative download folder")
            << "downloads" << "~/extracted" << "" << ""
            << "Warning box: Download dir not accessable! Give an absolute path.";
        QTest::newRow("a relative extract folder")
            << "~/downloads" << "extracted" << "~/downloads" << ""
            << "Warning box: Extraction dir not accessable! Give an absolute path.";
        // Only "~" alone or followed by a slash counts as the home folder; "~nobody" is taken as
        // an ordinary name and is therefore relative.
        QTest::newRow("another user's home is not expanded")
            << "~nobody/downloads" << "~/extracted" << "" << ""
            << "Warning box: Download dir not accessable! Give an absolute path.";
        // /proc exists and is absolute, so it passes the earlier checks, but it takes no new
        // files, even from the superuser. The row depends on a system that has it.
        QTest::newRow("a folder nobody can write")
            << "/proc" << "~/extracted" << "" << ""
            << "Warning box: Download dir not accessable! It cannot be written.";
    }
    void folderRule()
    {
        QFETCH(QString, typedDownload);
        QFETCH(QString, typedExtract);
        QFETCH(QString, storedDownload);
        QFETCH(QString, storedExtract);
        QFETCH(QString, info);
        // The rows with "~" make real folders below this path. They lie outside m_dir and are not
        // removed with it.
        const QString home = QDir::homePath();
        QVERIFY2(home.startsWith(qEnvironmentVariable("CORVANE_TEST_ROOT")) && !home.isEmpty(), "not the test's home folder");
        // Replaces just the first character: "~/extracted" becomes the home path plus
        // "/extracted", and "~" the home path itself. The argument is a copy because replace()
        // changes it in place.
        const auto expanded = [&home](QString path) { return path.isEmpty() ? path : path.replace(0, 1, home); };
        // whatever a relative folder would be made against
        const QString working = QDir::currentPath();
        // An empty folder of its own as the working folder, so that anything a relative path
        // created would be the only thing in it.
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        part<QLineEdit>("downloadDir")->setText(typedDownload);
        part<QLineEdit>("unpackDir")->setText(typedExtract);
        QTest::mouseClick(part<QPushButton>("applyButton"), Qt::LeftButton);
        // Restored right after the click, before the first comparison. A failed QCOMPARE returns
        // at once and would leave later tests in a folder that has just been deleted.
        QDir::setCurrent(working);

        // A refused folder must leave the value from init() in place, not an empty one.
        QCOMPARE(HelperClass::getDownloadDir(), storedDownload.isEmpty() ? m_dir->filePath("old/downloads") : expanded(storedDownload));
        QCOMPARE(HelperClass::getExtractDir(), storedExtract.isEmpty() ? m_dir->filePath("old/extracted") : expanded(storedExtract));
        if (!storedDownload.isEmpty())
            QVERIFY(QFileInfo(expanded(storedDownload)).isDir());
        if (!storedExtract.isEmpty())
            QVERIFY(QFileInfo(expanded(storedExtract)).isDir());
        QVERIFY2(QDir(elsewhere.path()).isEmpty(), "a relative folder was made in the working folder");
        // An empty text stands for success, where the dialog closes and there is no message left
        // to compare.
        QCOMPARE(m_dialog->isVisible(), !info.isEmpty());
        if (!info.isEmpty()) {
            QCOMPARE(this->info(), info);
            // The row's name becomes part of the picture's name, with underscores for spaces:
            // "settings_dialog_refuses_a_relative_download_folder".
            saveScreenshot(m_dialog, QStringLiteral("settings_dialog_refuses_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        }
    }

    void anEmptyFolderIsRefused()
    {
        // The extraction field keeps its valid value, so the refusal can come from the download
        // folder only. An empty field has its own reason and is not reported as a relative path.
        part<QLineEdit>("downloadDir")->clear();
        QTest::mouseClick(part<QPushButton>("applyButton"), Qt::LeftButton);
        QCOMPARE(info(), QStringLiteral("Warning box: Download dir not accessable! No folder given."));
        QCOMPARE(HelperClass::getDownloadDir(), m_dir->filePath("old/downloads"));
    }

    void applyStoresEngineAndPrompt()
    {
        part<QComboBox>("materialEngine")->setCurrentIndex(3); // the fourth item: Corona
        // init() stored true, so reading false afterwards proves that it was written. The folder
        // fields keep the "old" paths, which do not exist yet and are made on the way.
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
        // Escape rejects a QDialog. The changes typed above must be dropped, and the folder must
        // not have been made either.
        QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(HelperClass::getMaterialCreatorEngine(), 0);
        QCOMPARE(HelperClass::getDownloadDir(), m_dir->filePath("old/downloads"));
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
        QTest::newRow("download, no such folder") << "downloadDir" << "downloadDirDialog" << "missing" << false << true;
        // "file" exists but is not a folder, so the picker starts in the program's folder, just as
        // it does for a missing path.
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
        // "old" and "chosen" have to exist before the picker opens; "missing" is left out on
        // purpose.
        QVERIFY(QDir().mkpath(m_dir->filePath("old")));
        QVERIFY(QDir().mkpath(m_dir->filePath("chosen")));
        // The temporary from toLatin1() lives until the end of the full expression, so the pointer
        // is valid for the whole call.
        QLineEdit* field = part<QLineEdit>(edit.toLatin1().constData());
        field->setText(m_dir->filePath(typed));
        QString startedIn;
        const QString chosen = m_dir->filePath("chosen");
        // Capturing by reference works because the click below blocks in this function until the
        // picker is closed.
        whenModalOpens<QFileDialog>([&](QFileDialog* picker) {
            // Read first, because setDirectory() below changes the folder.
            startedIn = picker->directory().absolutePath();
            if (choose) {
                picker->setDirectory(chosen);
                // accept() is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own version still runs.
                static_cast<QDialog*>(picker)->accept();
            } else {
                picker->reject();
            }
        });
        QTest::mouseClick(part<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(startedIn, startsThere ? m_dir->filePath(typed) : QCoreApplication::applicationDirPath());
        // Cancelling keeps the typed text, even where it names no folder.
        QCOMPARE(field->text(), choose ? chosen : m_dir->filePath(typed));
        QCOMPARE(HelperClass::getDownloadDir(), m_dir->filePath("old/downloads")); // nothing stored before "Apply changes"
    }

    void theLogsButtonOpensTheViewerModally()
    {
        bool opened = false;
        whenModalOpens<ShowLogsForm>([&](ShowLogsForm* viewer) {
            // Judged while the viewer is open; if it never appears or is not modal, `opened` stays
            // false and the test fails.
            opened = viewer->isModal() && viewer->parent() == nullptr;
            // Needed to end the viewer's event loop, otherwise the click below would not return.
            viewer->accept();
        });
        QTest::mouseClick(part<QToolButton>("generateLogs"), Qt::LeftButton);
        QVERIFY(opened);
        // Closing the viewer must not close the settings dialog with it.
        QVERIFY(m_dialog->isVisible());
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots of the
// class.
QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
