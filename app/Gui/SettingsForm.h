#ifndef SETTINGSFORM_H
#define SETTINGSFORM_H

#include <QDialog>

class QLineEdit;
class Ui_SettingsForm;

// The settings dialog: download and extract folders, the render engine of
// generated 3ds Max materials and the buy prompt, all kept by HelperClass; it
// also shows the installer's versions and opens the log viewer.
class SettingsForm : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);
    ~SettingsForm() override;

    void SettApplicationSettings();

private slots:
    void applyButtonReleased();
    void downloadDialog();
    void unpackDialog();
    void logsButtonReleased();

private:
    void chooseFolder(QLineEdit* edit, const QString& caption);

    Ui_SettingsForm* ui = nullptr;
};

#endif // SETTINGSFORM_H
