// The application object's start and exit as the library entry runs them.
#include "MfcApp.h"

#include <QtTest>

#include <memory>

namespace {

AfxModuleState testModule{"TestLibrary"};

// The exit answer 7 is a value of its own, so its event shows that the override's result was used.
class TestApp : public CWinApp {
 public:
  explicit TestApp(bool startAnswer) : CWinApp(&testModule), startAnswer_(startAnswer) {}
  bool InitInstance() override {
    // Makes the test module current during the base call and puts the former state back on return.
    const AfxModuleStateScope scope(&testModule);
    CWinApp::InitInstance();
    return startAnswer_;
  }
  int ExitInstance() override { return 7; }

 private:
  bool startAnswer_;
};

QStringList events() {
  QStringList list;
  for (const std::string& event : AfxLifecycleEvents()) list << QString::fromStdString(event);
  return list;
}

}  // namespace

class TestMfcApp : public QObject {
  Q_OBJECT

 private slots:
  // The event log is global and would otherwise carry over from the row before.
  void init() { AfxClearLifecycleEvents(); }

  void entryStartsAndEndsTheInstance_data() {
    QTest::addColumn<bool>("startAnswer");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("started") << true
                             << QStringList{"attach TestLibrary", "InitInstance in TestLibrary", "InitInstance -> 1",
                                            "detach TestLibrary", "ExitInstance -> 7"};
    // A refused start is still followed by the detach, but ExitInstance must not run.
    QTest::newRow("start refused") << false
                                   << QStringList{"attach TestLibrary", "InitInstance in TestLibrary",
                                                  "InitInstance -> 0", "detach TestLibrary"};
  }
  void entryStartsAndEndsTheInstance() {
    QFETCH(bool, startAnswer);
    TestApp app(startAnswer);
    {
      // The inner block ends the entry object before the events are compared, since its destructor
      // produces the closing ones.
      const AfxDllProcess entry(app);
      QCOMPARE(QString(AfxGetModuleState()->moduleName), QString("host"));  // restored after the start
    }
    QTEST(events(), "expected");
  }

  // Each scope must restore the state it found, not the host's: b gives way to a, and only then a
  // to host.
  void stateScopesNest() {
    AfxModuleState a{"a"}, b{"b"};
    {
      const AfxModuleStateScope outer(&a);
      {
        const AfxModuleStateScope inner(&b);
        QCOMPARE(QString(AfxGetModuleState()->moduleName), QString("b"));
      }
      QCOMPARE(QString(AfxGetModuleState()->moduleName), QString("a"));
    }
    QCOMPARE(QString(AfxGetModuleState()->moduleName), QString("host"));
  }
};

QTEST_GUILESS_MAIN(TestMfcApp)
#include "tst_mfcapp.moc"
