// The login dialog: its two states, the checks before a login is sent, what the
// result stores (the password only when "Remember me" is ticked, never the demo
// account), logging out, and Cancel/Esc, which end the application only before
// anyone has logged in.
#include "CorvaneFonts.h"
#include "GuiFixture.h"
#include "LoginFormClass.h"
#include "RegistryHelperClass.h"
#include "Screenshot.h"
#include "WidgetPart.h"
#include "SimpleCrypt.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

// Drives a LoginFormClass dialog through its widgets and checks what comes out of it in two
// places: its signals, caught by QSignalSpy, and the user settings that HelperClass and
// userStore() both read. A typical login goes from build() through type() and press() to the
// tryConnecting signal; the test then plays the server by calling loginResult() and looks at
// finished and at the stored details. The settings are emptied before each test and the dialog
// deleted after it, so tests share no state through them. The metatype declaration lets the
// command in tryConnecting be read back from a QVariant.
Q_DECLARE_METATYPE(ClientJsonCommand)

namespace {

// Syncing on each call writes out pending changes and loads what was written elsewhere, so a check
// sees what the dialog has just stored.
QSettings& userStore()
{
    // Built on the first call, which comes from init() and so after initTestCase() has installed
    // the fixture.
    static QSettings user(QSettings::UserScope, "Pravik", "Corvane");
    user.sync();
    return user;
}

// Writes a raw value past HelperClass::setLoginDetails(), so that a test can set up a store in
// another form, such as a password that is not enciphered.
void setUserValue(const QString& key, const QVariant& value)
{
    userStore().setValue(key, value);
    userStore().sync();
}

// The password as it is stored, deciphered.
QString storedPassword()
{
    return SimpleCrypt(HelperClass::getMyMagicKey()).decryptToString(userStore().value("user/pass").toString());
}

} // namespace

class TestLoginFormClass : public QObject
{
    Q_OBJECT
private:
    // Becomes null by itself when the dialog is destroyed. The dialog has WA_DeleteOnClose set, so
    // it can go away during a test, and cleanup() may then delete a null pointer, which does
    // nothing.
    QPointer<LoginFormClass> m_dialog;

    template <typename T> T* part(const char* name) const { return widgetPart<T>(m_dialog, name); }
    // Call it once per test: a second call would overwrite m_dialog and leave the first dialog,
    // which has no parent, undeleted. The dialog is shown because the tests click it, send it keys
    // and close it as a user would.
    LoginFormClass* build(bool loggedIn)
    {
        m_dialog = new LoginFormClass(nullptr, loggedIn);
        m_dialog->show();
        return m_dialog;
    }
    void type(const QString& user, const QString& password)
    {
        part<QLineEdit>("userEdit")->setText(user);
        part<QLineEdit>("passwordEdit")->setText(password);
    }
    // The click is delivered before this returns, so the tests check signals and texts straight
    // after it without waiting.
    void press(const char* button) { QTest::mouseClick(part<QPushButton>(button), Qt::LeftButton); }
    QString status() const { return part<QLabel>("statusInfo")->text(); }

private slots:
    void initTestCase()
    {
        QVERIFY(registerCorvaneFonts());
        qRegisterMetaType<ClientJsonCommand>("ClientJsonCommand");
        GuiFixture::installForTesting(QDir::currentPath()); // a cipher key and the demo account
        QVERIFY(HelperClass::getMyMagicKey() != 0);
    }
    // Runs before each data row too, so a row never finds the details stored by the row before it.
    void init() { userStore().clear(); }
    void cleanup() { delete m_dialog; }

    void formAsBuilt()
    {
        build(false);
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("The Zembra login dialog"));
        QCOMPARE(m_dialog->minimumSize(), QSize(230, 290));
        QCOMPARE(m_dialog->maximumSize(), QSize(230, 290));
        QCOMPARE(m_dialog->windowModality(), Qt::WindowModal);
        QVERIFY(m_dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(status(), QStringLiteral("Type in login, password and enter the hive"));
        QCOMPARE(part<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
        QVERIFY(part<QPushButton>("loginButton")->isDefault());
        QLabel* forgot = part<QLabel>("forgotLabel");
        QVERIFY(forgot->openExternalLinks());
        QCOMPARE(forgot->text(), QStringLiteral("<a href=\"%1\" style=\"color: #ffffff;\">Forgot my password</a>").arg(HelperClass::getWebSiteAddress()));
        QVERIFY(!part<QLabel>("label")->pixmap(Qt::ReturnByValue).isNull());
        saveScreenshot(m_dialog, "login_dialog");
    }

    void buildsFromTheStoredDetails_data()
    {
        QTest::addColumn<QStringList>("stored"); // login, password, remember; empty for none
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("button");
        QTest::newRow("nothing stored") << QStringList() << false << "" << "" << true << "Log In";
        QTest::newRow("remembered") << QStringList{"ann@example.com", "pw", "1"} << false << "ann@example.com" << "pw" << true << "Log In";
        QTest::newRow("not remembered") << QStringList{"ann@example.com", "", "0"} << false << "ann@example.com" << "" << false << "Log In";
        QTest::newRow("logged in") << QStringList{"ann@example.com", "pw", "1"} << true << "ann@example.com" << "pw" << true << "Log Out";
    }
    void buildsFromTheStoredDetails()
    {
        QFETCH(QStringList, stored);
        QFETCH(bool, loggedIn);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, remember);
        QFETCH(QString, button);
        // An empty list leaves the store untouched, so the dialog meets missing entries and not
        // empty ones; at(0) on it would also be out of range.
        if (!stored.isEmpty())
            HelperClass::setLoginDetails(stored.at(0), stored.at(1), stored.at(2));
        build(loggedIn);
        QCOMPARE(part<QLineEdit>("userEdit")->text(), user);
        QCOMPARE(part<QLineEdit>("passwordEdit")->text(), password);
        QCOMPARE(part<QCheckBox>("rememberForm")->isChecked(), remember);
        QCOMPARE(part<QPushButton>("loginButton")->text(), button);
        QCOMPARE(m_dialog->isLoggedIn(), loggedIn);
        QCOMPARE(part<QLineEdit>("userEdit")->isReadOnly(), loggedIn);
        QCOMPARE(part<QLineEdit>("passwordEdit")->isReadOnly(), loggedIn);
        QCOMPARE(part<QCheckBox>("rememberForm")->isEnabled(), !loggedIn);
        if (loggedIn)
            saveScreenshot(m_dialog, "login_dialog_logged_in");
    }

    void aLoggedInDialogStoresThePrefilledFieldsAgain()
    {
        // Details stored in plain form come back enciphered once the dialog stores them.
        setUserValue("user/login", "ann@example.com");
        setUserValue("user/pass", "pw");
        setUserValue("user/auto", "1");
        build(true);
        // init() emptied the store and this entry was not set above, where a missing value would
        // read as 0. The 1 therefore shows that building the dialog wrote the details.
        QCOMPARE(userStore().value("user/crypto").toInt(), 1);
        QCOMPARE(HelperClass::getLoginDetails(), (QStringList{"ann@example.com", "pw", "1"}));
    }

    void loginIsSentOnlyWithBothFields_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("no user") << "" << "pw" << "Fill the User ID!";
        QTest::newRow("no password") << "ann" << "" << "Type in the password!";
        QTest::newRow("neither") << "" << "" << "Fill the User ID!";
        QTest::newRow("both") << "ann" << "pw" << "Type in login, password and enter the hive";
        // Blanks count as content and are not trimmed: the signal must carry " ann " and " " as
        // typed.
        QTest::newRow("blanks are kept") << " ann " << " " << "Type in login, password and enter the hive";
    }
    void loginIsSentOnlyWithBothFields()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, status);
        build(false);
        QSignalSpy sent(m_dialog.data(), &LoginFormClass::tryConnecting);
        type(user, password);
        press("loginButton");
        // this-> is needed because the local status, the expected text, hides the method.
        QCOMPARE(this->status(), status);
        if (user.isEmpty() || password.isEmpty()) {
            QCOMPARE(sent.count(), 0);
            return;
        }
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().at(0).value<ClientJsonCommand>(), CmdLogin);
        QCOMPARE(sent.first().at(1).toStringList(), (QStringList{user, password}));
        QCOMPARE(sent.first().at(2).toLongLong(), 1LL);
        QVERIFY(!m_dialog->isLoggedIn());
    }

    void enterInAFieldLogsIn()
    {
        build(false);
        QSignalSpy sent(m_dialog.data(), &LoginFormClass::tryConnecting);
        type("ann", "pw");
        // Return must reach the button exactly once; a second handler for the key would make the
        // count 2.
        QTest::keyClick(part<QLineEdit>("passwordEdit"), Qt::Key_Return);
        QCOMPARE(sent.count(), 1);
    }

    void aSuccessfulLoginStoresWhatTheUserChose_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("remembered") << true << QStringList{"ann@example.com", "s3cret", "1"};
        QTest::newRow("not remembered") << false << QStringList{"ann@example.com", "", "0"};
    }
    void aSuccessfulLoginStoresWhatTheUserChose()
    {
        QFETCH(bool, remember);
        QFETCH(QStringList, stored);
        // An old password is stored first, so the row that does not remember proves that it is
        // erased and not merely left unwritten.
        HelperClass::setLoginDetails("ann@example.com", "old password", "1");
        build(false);
        QSignalSpy finished(m_dialog.data(), &QDialog::finished);
        type("ann@example.com", "s3cret");
        part<QCheckBox>("rememberForm")->setChecked(remember);
        press("loginButton");
        m_dialog->loginResult(true, "key");
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), 1);
        QCOMPARE(HelperClass::getLoginDetails(), stored);
        QCOMPARE(storedPassword(), stored.at(1));
        QCOMPARE(HelperClass::getUserName(), QStringLiteral("ann")); // the main window shows it
        // Deletion on close is deferred to the event loop, so the check has to keep the loop
        // running until the pointer turns null.
        QTRY_VERIFY(m_dialog.isNull()); // it deletes itself once closed
    }

    void aFailedLoginLetsTheUserTryAgain()
    {
        build(false);
        QSignalSpy sent(m_dialog.data(), &LoginFormClass::tryConnecting);
        QSignalSpy finished(m_dialog.data(), &QDialog::finished);
        type("ann", "wrong");
        press("loginButton");
        m_dialog->loginResult(false, QString());
        QCOMPARE(status(), QStringLiteral("<font color=\"red\"><b>Wrong authentication data.</b></font>"));
        QCOMPARE(finished.count(), 0);
        QVERIFY(!m_dialog->isLoggedIn());
        // The rejected password stays in the field, still editable, and the second click below
        // sends the form again; a dialog left waiting for an answer would stop the count at 1.
        QCOMPARE(part<QLineEdit>("passwordEdit")->text(), QStringLiteral("wrong"));
        QVERIFY(!part<QLineEdit>("passwordEdit")->isReadOnly());
        QVERIFY(HelperClass::getLoginDetails().isEmpty());
        saveScreenshot(m_dialog, "login_dialog_failed");
        press("loginButton");
        QCOMPARE(sent.count(), 2);
    }

    void theDemoAccountIsNeverStored()
    {
        build(false);
        QSignalSpy sent(m_dialog.data(), &LoginFormClass::tryConnecting);
        type("ann@example.com", "s3cret");
        press("previewButton");
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().at(1).toStringList(), (QStringList{GuiFixture::kDemoUser, GuiFixture::kDemoPassword}));
        QCOMPARE(part<QLineEdit>("userEdit")->text(), QStringLiteral("ann@example.com"));
        m_dialog->loginResult(true, "key");
        const QStringList stored = HelperClass::getLoginDetails();
        QVERIFY2(!stored.contains(GuiFixture::kDemoUser) && !stored.contains(GuiFixture::kDemoPassword),
                 qPrintable(stored.join(',')));
    }

    void loggingOut_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Log Out") << "loginButton";
        // While logged in, the demo button logs out as well and does not start a demo login.
        QTest::newRow("Demo Account") << "previewButton";
    }
    void loggingOut()
    {
        QFETCH(QString, button);
        HelperClass::setLoginDetails("ann@example.com", "pw", "1");
        build(true);
        QSignalSpy loggedOut(m_dialog.data(), &LoginFormClass::emitLoginResult);
        QSignalSpy sent(m_dialog.data(), &LoginFormClass::tryConnecting);
        press(button.toLatin1().constData());
        QCOMPARE(loggedOut.count(), 1);
        QCOMPARE(loggedOut.first(), (QVariantList{false, QString()}));
        QCOMPARE(sent.count(), 0);
        QVERIFY(!m_dialog->isLoggedIn());
        QCOMPARE(part<QPushButton>("loginButton")->text(), QStringLiteral("Log In"));
        QVERIFY(!part<QLineEdit>("userEdit")->isReadOnly());
        QVERIFY(part<QCheckBox>("rememberForm")->isEnabled());
        QCOMPARE(HelperClass::getLoginDetails(), (QStringList{"ann@example.com", "pw", "1"})); // nothing erased
    }

    void cancellingWhenLoggedInOnlyCloses_data()
    {
        QTest::addColumn<int>("how"); // 0 Cancel, 1 Esc, 2 the window's close button
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("close") << 2;
    }
    void cancellingWhenLoggedInOnlyCloses()
    {
        QFETCH(int, how);
        // It has to be the logged-in dialog: before any login, Esc ends the application.
        build(true);
        QSignalSpy finished(m_dialog.data(), &QDialog::finished);
        if (how == 0)
            press("cancelButton");
        else if (how == 1)
            QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
        else
            m_dialog->close();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), 0);
    }

    // Last: it ends every event loop, as it ends the application's.
    void escapeBeforeAnyLoginEndsTheApplication()
    {
        build(false);
        QSignalSpy finished(m_dialog.data(), &QDialog::finished);
        QEventLoop loop;
        // The key is sent from inside the loop, because quitting acts on loops that are already
        // running.
        QTimer::singleShot(0, m_dialog.data(), [this] { QTest::keyClick(m_dialog.data(), Qt::Key_Escape); });
        // A way out if Esc does nothing: after five seconds the loop ends with 7, which the check
        // below tells apart from the 0 of a normal quit.
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(7); });
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(finished.count(), 0);
    }
};

// Creates the QApplication and runs the private slots in the order they are declared, which is
// what keeps the Esc test last. The moc include below is needed because the Q_OBJECT class lives
// in a .cpp file.
QTEST_MAIN(TestLoginFormClass)
#include "tst_loginformclass.moc"
