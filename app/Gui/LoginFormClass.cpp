/*
 * Runs the login dialog as a two-state form, logged out or logged in, with m_loggedIn deciding
 * what each button does. A login attempt leaves as the tryConnecting signal, and its outcome comes
 * back through loginResult, which locks the fields, stores the details and closes the dialog.
 * Logging out is announced by emitLoginResult and leaves the dialog open for another attempt.
 */
#include "LoginFormClass.h"

#include "RegistryHelperClass.h"
#include "ui_LoginForm.h"

#include <QCoreApplication>

LoginFormClass::LoginFormClass(QWidget* parent, bool loggedIn)
    : QDialog(parent)
    , ui(new Ui_LoginForm)
{
    ui->setupUi(this);
    // The label's white text does not reach a link: the anchor carries its colour.
    ui->forgotLabel->setText(QStringLiteral("<a href=\"%1\" style=\"color: #ffffff;\">Forgot my password</a>")
                                 .arg(HelperClass::getWebSiteAddress().toHtmlEscaped()));

    const QStringList details = HelperClass::getLoginDetails();
    // The list holds login, password and remember flag in that order; a shorter one leaves the
    // fields as they are. A flag that is no number converts to 0 and unticks the box.
    if (details.size() >= 3) {
        ui->userEdit->setText(details.at(0));
        ui->passwordEdit->setText(details.at(1));
        ui->rememberForm->setChecked(details.at(2).toInt() != 0);
    }
    // Has to follow the filling of the fields: in the logged-in state with the box ticked it
    // stores their contents, and would otherwise store blanks.
    setLoggedIn(loggedIn);

    connect(ui->cancelButton, &QPushButton::released, this, &LoginFormClass::cancelButtonReleased);
    connect(ui->previewButton, &QPushButton::released, this, &LoginFormClass::previewButtonReleased);
    // The dialog must be created with new, since closing deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
}

LoginFormClass::~LoginFormClass()
{
    delete ui;
}

void LoginFormClass::setLoggedIn(bool state)
{
    ui->userEdit->setReadOnly(state);
    ui->passwordEdit->setReadOnly(state);
    ui->rememberForm->setEnabled(!state);
    if (state && ui->rememberForm->isChecked())
        storeLoginDetails();
    ui->loginButton->setText(state ? QStringLiteral("Log Out") : QStringLiteral("Log In"));
    m_loggedIn = state;
}

void LoginFormClass::storeLoginDetails()
{
    // Unticked, the password is not kept: the login alone is stored, with an
    // empty password in place of one stored before.
    const bool remember = ui->rememberForm->isChecked();
    HelperClass::setLoginDetails(ui->userEdit->text(), remember ? ui->passwordEdit->text() : QString(),
                                 remember ? QStringLiteral("1") : QStringLiteral("0"));
}

void LoginFormClass::logOut()
{
    emit emitLoginResult(false, QString());
    setLoggedIn(false);
}

void LoginFormClass::loginButtonReleased()
{
    if (m_loggedIn) {
        logOut();
        return;
    }
    if (ui->userEdit->text().isEmpty()) {
        ui->statusInfo->setText(QStringLiteral("Fill the User ID!"));
        return;
    }
    if (ui->passwordEdit->text().isEmpty()) {
        ui->statusInfo->setText(QStringLiteral("Type in the password!"));
        return;
    }
    emit tryConnecting(CmdLogin, QStringList{ui->userEdit->text(), ui->passwordEdit->text()}, 1);
}

void LoginFormClass::previewButtonReleased()
{
    if (m_loggedIn) {
        logOut();
        return;
    }
    // The demo account goes straight into the request, so the edit fields keep their text and are
    // not checked for being empty.
    emit tryConnecting(CmdLogin, QStringList{HelperClass::getDemoUserName(), HelperClass::getDemoPassword()}, 1);
}

void LoginFormClass::cancelButtonReleased()
{
    // Logged in, this only closes the dialog; logged out, it ends the whole application, as there
    // is no session to return to.
    if (m_loggedIn)
        done(0);
    else
        QCoreApplication::exit(0);
}

// Escape and the window's close button arrive here, so they act just like Cancel. done() does not
// call reject(), so there is no recursion.
void LoginFormClass::reject()
{
    cancelButtonReleased();
}

void LoginFormClass::loginResult(bool success, QString theSesionKey)
{
    Q_UNUSED(theSesionKey);
    if (!success) {
        ui->statusInfo->setText(QStringLiteral("<font color=\"red\"><b>Wrong authentication data.</b></font>"));
        return;
    }
    ui->statusInfo->setText(QStringLiteral("<font color=\"green\"><b>User authentication success.</b></font>"));
    setLoggedIn(true);
    // setLoggedIn stores the details only when the box is ticked; this call covers the unticked
    // case, where a password kept earlier must be overwritten.
    storeLoginDetails();
    done(1);
}
