// The plug-in library loaded into this process the way the host loads it: its one
// export, the answers of the interface's operations, the application object's start and
// exit, and the order of the progress calls.
#include "MfcApp.h"
#include "RecordingProgressCallback.h"
#include "SketchUpApi.h"
#include "SketchUpImporterInterface.h"
#include "TestPackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <functional>

namespace {

// Turned into Qt strings so that QCOMPARE can compare whole lists and tests can cut off the load
// events with mid().
QStringList events() {
  QStringList list;
  for (const std::string& event : AfxLifecycleEvents()) list << QString::fromStdString(event);
  return list;
}

// A package in `dir` that converts; answers the package file's path.
std::string writeChairPackage(const QTemporaryDir& dir) {
  // An empty path means the package could not be written. qFail marks the test as failed but does
  // not leave this function, so the caller then still gets an empty path.
  const QString package = writeMinimalPackage(dir.path(), "chair");
  if (package.isEmpty()) QTest::qFail("cannot write the package", __FILE__, __LINE__);
  return package.toStdString();
}

}  // namespace

// Loads the library afresh before each test and unloads it afterwards, so no test sees an importer
// object or lifecycle events from the one before. A test may unload or reload in its own body,
// since cleanup() copes with either state.
class TestImporterPlugin : public QObject {
  Q_OBJECT

 private:
  void* library_ = nullptr;
  GetSketchUpModelImporterInterfaceFunction entry_ = nullptr;

  // Clears the log before dlopen, because opening the library already records its attach and start
  // events. A failed QVERIFY returns only from load(), not from a test that called it.
  void load() {
    AfxClearLifecycleEvents();
    // RTLD_NOW resolves the functions the library needs here, so a missing one fails the load
    // instead of a later call. RTLD_LOCAL keeps its symbols out of the process-wide lookup.
    library_ = dlopen(NIMRA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(library_, dlerror());
    entry_ = reinterpret_cast<GetSketchUpModelImporterInterfaceFunction>(dlsym(library_, SKP_IMPORTER_EXPORT_NAME));
    QVERIFY(entry_);
  }
  // Clearing both pointers makes a second call harmless: cleanup() still runs after tests that
  // unloaded the library themselves. No importer pointer may be used after this.
  void unload() {
    if (library_) QCOMPARE(dlclose(library_), 0);
    library_ = nullptr;
    entry_ = nullptr;
  }

 private slots:
  void init() { load(); }
  void cleanup() {
    unload();
    // Holds even for tests that left an object behind, because the library's exit deletes it
    // during unload().
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 0);
  }

  void exportsExactlyOneSymbol() {
    QProcess nm;
    // Reads the dynamic symbol table, which is what a host can look up. A line has the form
    // "address T name"; dropping the text before the first space leaves "T name", where T marks a
    // global function in the code section.
    nm.start("nm", {"-D", "--defined-only", NIMRA_PLUGIN_PATH});
    QVERIFY(nm.waitForFinished(10000));
    QCOMPARE(nm.exitCode(), 0);
    QStringList symbols;
    for (const QString& line : QString::fromLocal8Bit(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
      symbols << line.section(' ', 1).trimmed();
    QCOMPARE(symbols, QStringList{"T GetSketchUpModelImporterInterface"});
  }

  void exportGivesOneObjectForTheProcess() {
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 0);  // none before the first call
    SketchUpModelImporterInterface* first = entry_();
    QVERIFY(first);
    // The second call must answer the same pointer; the count below also rules out a further
    // object created on the side.
    QCOMPARE(entry_(), first);
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 1);
  }

  // The operation number is the index into the calls array of operationsAnswer(); the argument
  // matters only to operation 2.
  void operationsAnswer_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("argument");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0 identifier") << 0 << 0 << "com.zembrait.corvane.kelpakthorn";
    QTest::newRow("1 extension count") << 1 << 0 << "2";
    QTest::newRow("2 extension 0") << 2 << 0 << "Kelpakthorn";
    QTest::newRow("2 extension 1") << 2 << 1 << "Orvundhaven";
    // An index outside 0 and 1 is not an error: both 5 and -1 answer the second extension.
    QTest::newRow("2 extension 5") << 2 << 5 << "Orvundhaven";
    QTest::newRow("2 extension -1") << 2 << -1 << "Orvundhaven";
    QTest::newRow("3 description") << 3 << 0 << "Zembrait File type (*.Kelpakthorn)";
    QTest::newRow("4 yes/no") << 4 << 0 << "false";
    QTest::newRow("5 number") << 5 << 0 << "0";
    QTest::newRow("6 yes/no") << 6 << 0 << "true";
    // Operation 8 does nothing: no model call, no object, no event of the library.
    QTest::newRow("8 action") << 8 << 0 << "calls 0, live objects 0, events 3";
    QTest::newRow("9 number") << 9 << 0 << "1";
  }
  void operationsAnswer() {
    QFETCH(int, operation);
    QFETCH(int, argument);
    SketchUpModelImporterInterface& importer = *entry_();
    const auto yesNo = [](bool b) { return QString(b ? "true" : "false"); };
    // The position in this array is the operation number, so the unused entry 7 has to stay or 8
    // and 9 would shift. Row numbers must lie between 0 and 9, as the index is not checked.
    const std::function<QString()> calls[] = {
        [&] { return QString::fromStdString(importer.GetIdentifier()); },
        [&] { return QString::number(importer.GetFileExtensionCount()); },
        [&] { return QString::fromStdString(importer.GetFileExtension(argument)); },
        [&] { return QString::fromStdString(importer.GetDescription()); },
        [&] { return yesNo(importer.SupportsOptions()); },
        [&] { return QString::number(importer.GetOptionCount()); },
        [&] { return yesNo(importer.SupportsProgress()); },
        [&] { return QString(); },  // 7, convert: the conversion tests drive it
        [&] {
          // Reset first, so that the sum below covers just the calls made by the dialog operation.
          SUTestReset();
          importer.ShowOptionsDialog();
          int calls = 0;
          // The summary holds name=number parts separated by spaces; "A=2 B=1" would add up to 3,
          // and an empty summary gives 0. The three events expected in the row are those of the
          // load.
          for (const QString& call : QString::fromUtf8(SUTestCallSummary()).split(' ', Qt::SkipEmptyParts))
            calls += call.section('=', 1).toInt();
          return QString("calls %1, live objects %2, events %3")
              .arg(calls)
              .arg(SUTestLiveObjectCount())
              .arg(events().size());
        },
        [&] { return QString::number(importer.GetInterfaceVersion()); },
    };
    QTEST(calls[operation](), "expected");
  }

  void identifierIsReverseDomainOf32Characters() {
    const QString identifier = QString::fromStdString(entry_()->GetIdentifier());
    // 3 + 8 + 7 + 11 letters plus three dots make 32. The pattern below asks for at least three
    // parts, lower case throughout, with digits allowed only after the first.
    QCOMPARE(identifier.size(), 32);
    QVERIFY(QRegularExpression("^[a-z]+(\\.[a-z0-9]+){2,}$").match(identifier).hasMatch());
  }

  void applicationObjectStartsAndEndsWithTheLibrary() {
    QCOMPARE(events(), (QStringList{"attach NimraSkpImporterX64", "InitInstance in NimraSkpImporterX64",
                                    "InitInstance -> 1"}));
    QCOMPARE(QString(AfxGetModuleState()->moduleName), QString("host"));  // switched back
    // Creates the object, so that the exit below has something to delete.
    entry_();
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 1);
    unload();
    // mid(3) skips the three load events checked above and leaves what the unload added.
    QCOMPARE(events().mid(3), (QStringList{"detach NimraSkpImporterX64", "ExitInstance -> 0"}));
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 0);  // the exit deleted it

    // load() also empties the log; cleanup() closes this second handle.
    load();  // a fresh load starts without an object again
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 0);
  }

  // The export is never called here, so the exit runs without an object and must still log the
  // same two events.
  void exitWithoutObjectDeletesNothing() {
    unload();
    QCOMPARE(events().mid(3), (QStringList{"detach NimraSkpImporterX64", "ExitInstance -> 0"}));
  }

  // Operation 10: the host may destroy the object itself; the library must forget it,
  // hand out a fresh one afterwards, and not delete it again at exit.
  void destructorReleasesTheObject() {
    // A pointer kept by the library after this delete would make the next call answer a dead
    // object and the exit delete it twice. The fresh address is not compared with the old one,
    // since the allocator may reuse it.
    SketchUpModelImporterInterface* importer = entry_();
    delete importer;
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 0);
    SketchUpModelImporterInterface* fresh = entry_();
    QVERIFY(fresh);
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 1);
    QCOMPARE(entry_(), fresh);
    unload();
    QCOMPARE(SketchUpModelImporterInterface::liveInstanceCount(), 0);
  }

  void progressIsPercentThenMessageThenCancelQuery() {
    QTemporaryDir dir;
    RecordingProgressCallback progress;
    const std::string output = dir.filePath("out.skp").toStdString();
    QVERIFY(entry_()->ConvertToSkp(writeChairPackage(dir), output, &progress, nullptr));
    const std::vector<std::string>& calls = progress.calls();
    // Each step makes three calls, so the total divides by three. Six or more means that the first
    // and last steps are different ones.
    QVERIFY(calls.size() >= 6 && calls.size() % 3 == 0);
    QCOMPARE(QString::fromStdString(calls[0]), QString("percent 0"));
    QCOMPARE(QString::fromStdString(calls[1]), QString("message \"Zembrait begin importing file.\""));
    QCOMPARE(QString::fromStdString(calls[2]), QString("cancelled? no"));
    for (size_t i = 0; i < calls.size(); i += 3) {
      QVERIFY(QString::fromStdString(calls[i]).startsWith("percent "));
      QVERIFY(QString::fromStdString(calls[i + 1]).startsWith("message \"Zembrait "));
      QCOMPARE(QString::fromStdString(calls[i + 2]), QString("cancelled? no"));
    }
    // Counted from the end, the last step is percent, message, cancel query; with six calls these
    // are indexes 3, 4 and 5.
    QCOMPARE(QString::fromStdString(calls[calls.size() - 2]), QString("message \"Zembrait saving result.\""));
    QCOMPARE(QString::fromStdString(calls[calls.size() - 3]), QString("percent 95"));
    QCOMPARE(SUTestLiveObjectCount(), size_t(0));
  }

  void conversionWorksWithoutProgressCallback() {
    QTemporaryDir dir;
    const QString output = dir.filePath("out.skp");
    QVERIFY(entry_()->ConvertToSkp(writeChairPackage(dir), output.toStdString(), nullptr, nullptr));
    QVERIFY(QFile::exists(output));
    QCOMPARE(SUTestLiveObjectCount(), size_t(0));
    // Depth 0 means that each initialize of the API was matched by a terminate.
    QCOMPARE(SUTestInitializeDepth(), 0);
  }
};

QTEST_GUILESS_MAIN(TestImporterPlugin)
#include "tst_importerplugin.moc"
