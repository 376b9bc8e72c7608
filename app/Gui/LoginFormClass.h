#ifndef LOGINFORMCLASS_H
#define LOGINFORMCLASS_H

#include "RemoteClientCommunication.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class Ui_LoginForm;

// The login dialog: logs in to the shop (through the command queue, by
// tryConnecting), logs out, or logs in to the shared demo account, and shows the
// outcome on its status line. It deletes itself when it closes.
//
// "Remember me" decides what is kept: ticked, the login and the password are
// stored (enciphered by HelperClass); unticked, only the login is stored, with an
// empty password, and a password stored before is overwritten.
class LoginFormClass : public QDialog
{
    Q_OBJECT
public:
    LoginFormClass(QWidget* parent, bool loggedIn);
    ~LoginFormClass() override;

    bool isLoggedIn() const { return m_loggedIn; }

signals:
    void tryConnecting(ClientJsonCommand theCommand, const QStringList& theParams, qlonglong theRetries);
    void emitLoginResult(bool success, QString theSesionKey);

public slots:
    void setLoggedIn(bool state);
    void loginResult(bool success, QString theSesionKey);
    void reject() override;

private slots:
    void loginButtonReleased();
    void previewButtonReleased();
    void cancelButtonReleased();

private:
    void storeLoginDetails();
    void logOut();

    Ui_LoginForm* ui = nullptr;
    bool m_loggedIn = false;
};

#endif // LOGINFORMCLASS_H
