// Conversions run the way the host runs them: the host program loads the plug-in and
// converts a package or a bundle list with a recording progress dialog. Every run must
// end with no live model object and the model library terminated, whatever happened.
#include "TestFiles.h"
#include "TestPackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct HostRun {
  int exitCode = -1;
  QString output;
  bool result = false;
  bool written = false;
  int cancellationQueries = -1;
  QStringList messages;  // the progress texts, in order
  QString calls;         // "SUModelCreate=1 ..."
  QString summary;       // of the saved model
  int begunImports() const { return messages.count("Zembrait begin importing file."); }
};

QString field(const QString& output, const QString& name) {
  for (const QString& line : output.split('\n'))
    if (line.startsWith(name + ' ')) return line.mid(name.size() + 1);
  return QString();
}

// Runs one conversion and checks what must hold after every one of them.
HostRun convert(const QString& workDir, const QString& input, const QString& output,
                const QStringList& options = {}) {
  HostRun run;
  QProcess host;
  host.setWorkingDirectory(workDir);
  host.start(SKETCHUP_IMPORT_HOST_PATH, QStringList{NIMRA_PLUGIN_PATH, "convert", input, output} + options);
  if (!host.waitForFinished(30000)) {
    host.kill();
    host.waitForFinished();
    QTest::qFail("the host program did not finish", __FILE__, __LINE__);
    return run;
  }
  run.exitCode = host.exitCode();
  run.output = QString::fromUtf8(host.readAllStandardOutput());
  run.result = field(run.output, "result") == "true";
  run.written = field(run.output, "written") == "yes";
  run.cancellationQueries = field(run.output, "cancellation queries").toInt();
  run.calls = field(run.output, "calls");
  const int summaryAt = run.output.indexOf("\nsummary\n");
  if (summaryAt >= 0) run.summary = run.output.mid(summaryAt + 9);
  for (const QString& line : run.output.split('\n')) {
    const int at = line.indexOf(" message \"");
    if (line.startsWith("progress ") && at > 0) run.messages << line.mid(at + 10).chopped(1);
  }
  const QString what = QString("%1 %2:\n%3%4").arg(input, options.join(' '), run.output,
                                                    QString::fromLocal8Bit(host.readAllStandardError()));
  if (field(run.output, "live objects") != "0")
    QTest::qFail(qPrintable("model objects left alive after " + what), __FILE__, __LINE__);
  else if (field(run.output, "initialize depth") != "0")
    QTest::qFail(qPrintable("model library not terminated after " + what), __FILE__, __LINE__);
  else if (run.exitCode != (run.result ? 0 : 1))
    QTest::qFail(qPrintable("host program failed on " + what), __FILE__, __LINE__);
  else if (run.written != run.result)
    QTest::qFail(qPrintable("saved model does not match the answer after " + what), __FILE__, __LINE__);
  return run;
}

void writeFile(const QString& path, const QByteArray& content) {
  if (!testfiles::writeFile(path, content)) QTest::qFail(qPrintable("cannot write " + path), __FILE__, __LINE__);
}

// An unpacked package: the package file (never opened), the FBX scene with one empty
// node and the material description beside it.
QString writePackage(const QString& folder, const QString& base) {
  const QString package = writeMinimalPackage(folder, base);
  if (package.isEmpty()) QTest::qFail(qPrintable("cannot write the package " + base), __FILE__, __LINE__);
  return package;
}

// Each imported package adds one component definition to the saved model.
QString definitionsLine(int packages) { return QString("\ndefinitions %1\n").arg(packages); }

}  // namespace

class TestConversion : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString chair_, lamp_, desk_, missing_;

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    chair_ = writePackage(dir_.filePath("chair"), "chair");
    lamp_ = writePackage(dir_.filePath("lamp"), "lamp");
    desk_ = writePackage(dir_.filePath("desk"), "desk");
    missing_ = dir_.filePath("gone/table.Kelpakthorn");
    QFile::remove(dir_.filePath("out.skp"));
  }

  void hostQueriesThePlugin() {
    QProcess host;
    host.start(SKETCHUP_IMPORT_HOST_PATH, {NIMRA_PLUGIN_PATH, "query"});
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(host.readAllStandardOutput()),
             QString("identifier \"com.zembrait.corvane.kelpakthorn\"\n"
                     "extension count 2\n"
                     "extension 0 \"Kelpakthorn\"\n"
                     "extension 1 \"Orvundhaven\"\n"
                     "description \"Zembrait File type (*.Kelpakthorn)\"\n"
                     "supports options no\n"
                     "option count 0\n"
                     "supports progress yes\n"
                     "interface version 1\n"));
  }

  // Which inputs are read as a bundle list and which as one package.
  void routing_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("imports");
    QTest::newRow("package") << "chair/chair.Kelpakthorn" << true << 1;
    QTest::newRow("package extension in lower case") << "chair/chair.kelpakthorn" << true << 1;
    QTest::newRow("package without its FBX file") << "gone/table.Kelpakthorn" << false << 1;
    QTest::newRow("bundle list") << "set.Orvundhaven" << true << 2;
    // Only the exact bundle extension makes a list: this one is a package whose FBX
    // file (set.fbx) does not exist.
    QTest::newRow("bundle extension in lower case") << "set.orvundhaven" << false << 1;
    QTest::newRow("path shorter than an extension") << "a.fbx" << false << 1;
    QTest::newRow("path that is only the bundle extension") << "Orvundhaven" << true << 2;
  }
  void routing() {
    QFETCH(QString, input);
    const QByteArray list = (chair_ + "\n" + lamp_ + "\n").toUtf8();
    writeFile(dir_.filePath("set.Orvundhaven"), list);
    writeFile(dir_.filePath("set.orvundhaven"), list);
    writeFile(dir_.filePath("Orvundhaven"), list);
    writeFile(dir_.filePath("a.fbx"), "scene");
    const HostRun run = convert(dir_.path(), input, dir_.filePath("out.skp"));
    QTEST(run.result, "result");
    QTEST(run.begunImports(), "imports");
  }

  void bundleLoop_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("imports");
    const QByteArray chair = chair_.toUtf8(), lamp = lamp_.toUtf8(), desk = desk_.toUtf8(),
                     missing = missing_.toUtf8();
    QTest::newRow("three members") << chair + "\n" + lamp + "\n" + desk + "\n" << true << 3;
    QTest::newRow("last line without LF") << chair + "\n" + lamp << true << 2;
    QTest::newRow("second of three lines empty") << chair + "\n\n" + desk + "\n" << true << 1;
    QTest::newRow("second line of 11 characters") << chair + "\n12345678901\n" + desk + "\n" << true << 1;
    QTest::newRow("second member fails") << chair + "\n" + missing + "\n" + desk + "\n" << false << 2;
    // The CR stays part of the path, which then names no FBX file.
    QTest::newRow("CR before LF") << chair + "\r\n" + lamp + "\r\n" << false << 1;
    QTest::newRow("empty list") << QByteArray() << true << 0;
    QTest::newRow("first line empty") << "\n" + chair + "\n" << true << 0;
  }
  void bundleLoop() {
    QFETCH(QByteArray, list);
    QFETCH(bool, result);
    writeFile(dir_.filePath("set.Orvundhaven"), list);
    const HostRun run = convert(dir_.path(), dir_.filePath("set.Orvundhaven"), dir_.filePath("out.skp"));
    QTEST(run.result, "result");
    QTEST(run.begunImports(), "imports");
    QCOMPARE(run.messages.last(), QString("Zembrait saving result."));
    if (result) QVERIFY(run.summary.contains(definitionsLine(run.begunImports())));
  }

  // A list that cannot be read is a failed conversion, not an empty model.
  void unreadableBundleListFails_data() {
    QTest::addColumn<QString>("list");
    QTest::newRow("missing") << "nowhere.Orvundhaven";
    QTest::newRow("folder") << "folder.Orvundhaven";
  }
  void unreadableBundleListFails() {
    QFETCH(QString, list);
    QDir(dir_.path()).mkdir("folder.Orvundhaven");
    const HostRun run = convert(dir_.path(), dir_.filePath(list), dir_.filePath("out.skp"));
    QVERIFY(!run.result);
    QCOMPARE(run.begunImports(), 0);
  }

  // Cancelling at any progress report fails the conversion, writes nothing and still
  // releases everything (checked by convert()).
  void cancelAtEveryProgressCall_data() {
    QTest::addColumn<bool>("bundle");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("queries");  // of a conversion that is not cancelled
    const int package = kMinimalPackageProgressReports, bundle = 2 * kMinimalPackageProgressReports - 1;
    for (int n = 1; n <= package + 1; ++n) QTest::addRow("package, query %d", n) << false << n << package;
    for (int n = 1; n <= bundle + 1; ++n) QTest::addRow("bundle of two, query %d", n) << true << n << bundle;
  }
  void cancelAtEveryProgressCall() {
    QFETCH(bool, bundle);
    QFETCH(int, cancelAt);
    QFETCH(int, queries);
    QString input = chair_;
    if (bundle) {
      input = dir_.filePath("set.Orvundhaven");
      writeFile(input, (chair_ + "\n" + lamp_ + "\n").toUtf8());
    }
    const HostRun run = convert(dir_.path(), input, dir_.filePath("out.skp"), {"--cancel-at", QString::number(cancelAt)});
    const bool cancelled = cancelAt <= queries;
    QCOMPARE(run.result, !cancelled);
    // After a cancel the current package stops at once and only the final report follows.
    QCOMPARE(run.cancellationQueries, cancelled ? qMin(cancelAt + 1, queries) : queries);
    QCOMPARE(run.messages.last(), QString("Zembrait saving result."));
  }

  void saveWritesTheModelAndReplacesAnOldFile() {
    const QString output = dir_.filePath("out.skp");
    writeFile(output, QByteArray(4096, 'x'));
    const HostRun run = convert(dir_.path(), chair_, output);
    QVERIFY(run.result);
    QVERIFY(run.summary.contains(definitionsLine(1)));
    QCOMPARE(QDir(dir_.path()).entryList({"out.skp*"}, QDir::Files), QStringList{"out.skp"});  // no temporary left
  }

  void failedConversionLeavesAnOldFileAlone() {
    const QString output = dir_.filePath("out.skp");
    writeFile(output, "previous model");
    const HostRun run = convert(dir_.path(), missing_, output);
    QVERIFY(!run.result);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("previous model"));
  }

  void saveIntoMissingFolderFails() {
    const HostRun run = convert(dir_.path(), chair_, dir_.filePath("no/such/folder/out.skp"));
    QVERIFY(!run.result);
  }

  // Every model library call of a bundle conversion, failed one at a time: the
  // conversion answers as the failure deserves and leaves nothing alive. The packages
  // have meshes, materials, a texture and nested nodes, so every kind of call happens.
  void faultAtEveryModelCall_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("result");
    QVERIFY(dir_.isValid());
    const QString list = dir_.filePath("set.Orvundhaven");
    const QString chair = writeFurnishedPackage(dir_.filePath("chair"), "chair");
    const QString lamp = writeFurnishedPackage(dir_.filePath("lamp"), "lamp");
    QVERIFY(!chair.isEmpty() && !lamp.isEmpty());
    writeFile(list, (chair + "\n" + lamp + "\n").toUtf8());
    const HostRun baseline = convert(dir_.path(), list, dir_.filePath("baseline.skp"));
    QVERIFY(baseline.result);
    const QStringList calls = baseline.calls.split(' ', Qt::SkipEmptyParts);
    QVERIFY(calls.contains("SUModelCreate=1") && calls.contains("SUModelSaveToFile=1"));
    for (const char* kind : {"SUGeometryInputAddFace=", "SUMaterialCreate=", "SUTextureCreateFromFile=",
                             "SUGeometryInputFaceSetFrontMaterial=", "SUAttributeDictionarySetValue="})
      QVERIFY2(calls.filter(kind).size() == 1, kind);
    for (const QString& call : calls) {
      const QString operation = call.section('=', 0, 0);
      const int count = call.section('=', 1).toInt();
      // The model's own creation and its save are what the answer depends on; the
      // layer lookup's answer is not used by the import.
      const bool result = operation != "SUModelCreate" && operation != "SUModelSaveToFile";
      for (int k = 1; k <= count; ++k)
        QTest::addRow("%s call %d", qPrintable(operation), k) << QString("%1:%2").arg(operation).arg(k) << result;
    }
  }
  void faultAtEveryModelCall() {
    QFETCH(QString, fault);
    const HostRun run = convert(dir_.path(), dir_.filePath("set.Orvundhaven"), dir_.filePath("out.skp"), {"--fail", fault});
    QTEST(run.result, "result");
  }
};

QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
