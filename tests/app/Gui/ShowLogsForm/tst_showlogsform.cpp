// The log viewer: the version line and each file's banners in their order, file
// bodies cut at their first NUL byte, bad UTF-8 shown with replacement
// characters, a missing file with an empty body, a large log shown by its end,
// the installation folder read as an absolute path, and a second press that
// shows the text once.
#include "CorvaneFonts.h"
#include "GuiFixture.h"
#include "RegistryHelperClass.h"
#include "Screenshot.h"
#include "ShowLogsForm.h"
#include "TestFiles.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One file as the viewer frames it.
QString framed(const QString& title, const QString& path, const QString& body)
{
    const QString stars(74, QLatin1Char('*'));
    QString text = stars + "\n***  " + title + "\n***  " + path + "\n" + stars + "\n**  Begin file! **\n";
    // An empty body adds no line of its own, so the end banner directly follows the begin banner;
    // any other body is followed by one extra line break.
    if (!body.isEmpty())
        text += body + "\n";
    return text + "**  End of file! **";
}

} // namespace

// Each test gets a new folder and a new viewer from init(), writes the files it needs and then
// presses the button through generate(). The settings live outside these objects and survive a
// test, so init() writes them again, which also undoes the changes that single tests make to them.
class TestShowLogsForm : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir* m_dir = nullptr;
    ShowLogsForm* m_viewer = nullptr;

    // Has no slash at its end, while init() records the same folder with one. The expected banners
    // join with a single slash, so the viewer must not double it.
    QString install() const { return m_dir->filePath("install"); }
    QString debug() const { return m_dir->filePath("downloads/debug"); }
    // The click is delivered before mouseClick() returns and nothing waits afterwards, so the
    // viewer has to fill the text during the press. Both children are found by object name;
    // renaming one in the form makes findChild() return null here.
    QString generate()
    {
        QTest::mouseClick(m_viewer->findChild<QPushButton*>("generateLogsButton"), Qt::LeftButton);
        return m_viewer->findChild<QPlainTextEdit*>("logsEdit")->toPlainText();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(registerCorvaneFonts());
    }
    void init()
    {
        m_dir = new QTemporaryDir;
        // The settings are in place before the viewer is constructed. Tests that change one later
        // therefore also prove that the viewer reads it at the press.
        GuiFixture::setInstallationValue("install/path", install() + "/");
        GuiFixture::setInstallationValue("install/ProductVersion", "2.1.0");
        GuiFixture::setInstallationValue("install/MaintenanceToolVersion", "4.0");
        HelperClass::setDownloadDir(m_dir->filePath("downloads"));
        m_viewer = new ShowLogsForm(nullptr);
        m_viewer->show();
    }
    void cleanup()
    {
        // Runs after a failed test too. The next init() assigns both pointers anew, so they are
        // not reset here.
        delete m_viewer;
        delete m_dir;
    }

    void formAsBuilt()
    {
        QCOMPARE(m_viewer->windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(m_viewer->size(), QSize(650, 550));
        QVERIFY(m_viewer->isModal());
        QVERIFY(m_viewer->findChild<QPlainTextEdit*>("logsEdit")->toPlainText().isEmpty());
        QSignalSpy accepted(m_viewer, &QDialog::accepted);
        QTest::mouseClick(m_viewer->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
    }

    void everyFileInItsBanners()
    {
        QVERIFY(testfiles::writeFile(install() + "/InstallationLog.txt", "installed\nall fine"));
        QVERIFY(testfiles::writeFile(install() + "/components.xml", "<Packages/>"));
        // The length is explicit because a plain literal would end at its NUL: 15 characters, the
        // NUL and 8 more make 24 bytes. Only the first 15 may be shown.
        QVERIFY(testfiles::writeFile(debug() + "/_Quessel_Loggs.log", QByteArray("before the zero\0after it", 24)));
        // The bytes c3 a9 are one valid character, while ff and fe never occur in UTF-8, so each
        // of them becomes its own replacement character in the expected text.
        QVERIFY(testfiles::writeFile(debug() + "/_Quessel_Loader.log", "caf\xc3\xa9 \xff\xfe ok"));
        // xml_debugger.log is missing.
        const QString text = generate();
        const QStringList expected{
            "Version info:: ProductVersion: 2.1.0ApplicationVersion: Not set.MaintenanceToolVersion: 4.0",
            framed("The installation logs", install() + "/InstallationLog.txt", "installed\nall fine"),
            framed("The installed components", install() + "/components.xml", "<Packages/>"),
            framed("The kiv working logs", debug() + "/_Quessel_Loggs.log", "before the zero"),
            framed("The kiv starting logs", debug() + "/_Quessel_Loader.log",
                   QString::fromUtf8("caf\xc3\xa9 ") + QChar(QChar::ReplacementCharacter) + QChar(QChar::ReplacementCharacter) + " ok"),
            framed("The kiv xml logs", debug() + "/xml_debugger.log", QString()),
        };
        QCOMPARE(text, expected.join('\n'));
        QCOMPARE(generate(), text); // a second press shows it once, not twice
        saveScreenshot(m_viewer, "log_viewer");
    }

    void aLargeLogIsShownByItsEnd()
    {
        QByteArray log;
        // Stops just above three times the bound, so roughly two thirds of the log must be left
        // out.
        for (int line = 0; log.size() <= 3 * ShowLogsForm::kMaxShownBytes; ++line)
            log += "CommSocket: INFO line " + QByteArray::number(line) + "\n";
        // The search starts at size - 2 to skip the final line end. For "a\nb\n" it finds index 1,
        // and the text from index 2, trimmed, is "b".
        const QByteArray lastLine = log.mid(log.lastIndexOf('\n', log.size() - 2) + 1).trimmed();
        QVERIFY(testfiles::writeFile(debug() + "/_Quessel_Loggs.log", log));
        const QString text = generate();
        const int begin = text.indexOf("The kiv working logs");
        // Searched from the title onwards, because the sections before this one have end banners
        // of their own.
        const int end = text.indexOf("**  End of file! **", begin);
        const QString body = text.mid(begin, end - begin);
        QVERIFY2(body.contains(QStringLiteral("**  The file holds %1 bytes: only its last").arg(log.size())), "the viewer says that the file is cut");
        QVERIFY(!body.contains("INFO line 0\n"));
        QVERIFY(body.contains(QString::fromLatin1(lastLine) + "\n"));
        const int firstShown = body.indexOf("CommSocket:");
        QVERIFY2(body.mid(firstShown - 1, 1) == "\n", "the shown part starts with a whole line");
        // The log is plain ASCII, one character per byte, so twice the bound leaves ample room for
        // the banner and the note about the cut.
        QVERIFY(body.size() < 2 * ShowLogsForm::kMaxShownBytes);
    }

    // No line starts inside the last part (a reply logged as one long line, with or
    // without its line end): the part is shown as it is, never an empty body.
    void aLogEndingInOneLongLineShowsItsLastPart_data()
    {
        QTest::addColumn<QByteArray>("ending");
        // Here the only line end in the last part is the final byte, so skipping to the next whole
        // line would leave nothing. The other row has no line end there at all.
        QTest::newRow("line end last") << QByteArray("\n");
        QTest::newRow("no line end") << QByteArray();
    }
    void aLogEndingInOneLongLineShowsItsLastPart()
    {
        QFETCH(QByteArray, ending);
        // 16 bytes repeated a bound's eighth times give a line of about twice the bound, so the
        // cut falls inside it and "first line" lies before the shown part.
        const QByteArray log = "first line\n" + QByteArray("0123456789abcdef").repeated(int(ShowLogsForm::kMaxShownBytes / 8))
                             + "the end of the reply" + ending;
        QVERIFY(testfiles::writeFile(debug() + "/_Quessel_Loggs.log", log));
        const QString text = generate();
        const int begin = text.indexOf("The kiv working logs");
        const QString body = text.mid(begin, text.indexOf("**  End of file! **", begin) - begin);
        QVERIFY2(body.contains(QStringLiteral("**  The file holds %1 bytes: only its last %2 bytes are shown. **")
                                   .arg(log.size())
                                   .arg(ShowLogsForm::kMaxShownBytes)),
                 qPrintable(body.left(400)));
        QVERIFY(body.contains("0123456789abcdef0123456789abcdef"));
        // In the row without a line end, the break after the text comes from the framing.
        QVERIFY(body.contains("the end of the reply\n"));
        QVERIFY(!body.contains("first line"));
        // Shown in pieces of a bounded length, so that the viewer lays it out at once.
        for (const QString& line : body.split('\n'))
            QVERIFY2(line.size() <= 1024, qPrintable(QString::number(line.size())));
    }

    // The device never reports an end, so only a bounded read returns. Its first byte is already
    // NUL, which cuts the body to nothing, and the exact frame also rules out a note about a cut.
    void aFileWithoutEndIsReadWithinTheBound()
    {
        if (!QFileInfo::exists("/dev/zero"))
            QSKIP("this machine has no /dev/zero");
        QVERIFY(QDir().mkpath(install()));
        QVERIFY(QFile::link("/dev/zero", install() + "/InstallationLog.txt"));
        const QString text = generate(); // returns at all: the read stops at the bound
        QVERIFY(text.contains(framed("The installation logs", install() + "/InstallationLog.txt", QString())));
    }

    void withoutARecordedInstallFolderTheProgramFolderIsRead()
    {
        GuiFixture::setInstallationValue("install/path", "./"); // what an installer that recorded nothing gives
        // Makes sure the recorded folder really is relative; otherwise the checks below would not
        // exercise the change to an absolute path.
        QVERIFY(!QDir::isAbsolutePath(HelperClass::getInstallDir()));
        const QString text = generate();
        QVERIFY2(text.contains("***  " + QCoreApplication::applicationDirPath() + "/InstallationLog.txt\n"), qPrintable(text.left(400)));
        QVERIFY(text.contains("***  " + QCoreApplication::applicationDirPath() + "/components.xml\n"));
    }

    void aChangedDownloadFolderIsReadAfresh()
    {
        QVERIFY(testfiles::writeFile(m_dir->filePath("moved/debug/xml_debugger.log"), "<material/>"));
        // The viewer already exists and was made while the other folder was set, so a path
        // remembered from its construction would fail here.
        HelperClass::setDownloadDir(m_dir->filePath("moved"));
        // This log is the last section, so its frame must end the whole text.
        QVERIFY(generate().endsWith(framed("The kiv xml logs", m_dir->filePath("moved/debug/xml_debugger.log"), "<material/>")));
    }
};

QTEST_MAIN(TestShowLogsForm)
#include "tst_showlogsform.moc"
