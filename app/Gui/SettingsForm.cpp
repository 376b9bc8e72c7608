/*
 * Edits the application settings that HelperClass keeps. The constructor loads them into the
 * widgets, the folder dialogs change only the text fields, and nothing is stored until Apply.
 * Apply checks and stores the values in sequence, reports a bad folder on the info label and stays
 * open, or closes the dialog when all is stored.
 */
#include "SettingsForm.h"

#include "RegistryHelperClass.h"
#include "ShowLogsForm.h"
#include "ui_SettingsForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>

namespace {

// A folder text is usable when it names a folder, or one that can be made with
// its missing parents. An empty text is not a folder (it would stand for
// whatever the working folder happens to be).
bool usableFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The check has a side effect: a missing folder is created right away. It fails when the path
    // cannot be made, for instance because a plain file has that name.
    return QFileInfo(path).isDir() || QDir().mkpath(path);
}

} // namespace

SettingsForm::SettingsForm(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SettingsForm)
{
    // The heading asks for the Black face, which is not shipped: the heaviest
    // Montserrat face there is stands in for it.
    QFont::insertSubstitution(QStringLiteral("Montserrat Black"), QStringLiteral("Montserrat"));
    ui->setupUi(this);
    connect(ui->applyButton, &QPushButton::released, this, &SettingsForm::applyButtonReleased);
    connect(ui->downloadDirDialog, &QPushButton::released, this, &SettingsForm::downloadDialog);
    connect(ui->unpackDirDialog, &QPushButton::released, this, &SettingsForm::unpackDialog);
    connect(ui->generateLogs, &QToolButton::released, this, &SettingsForm::logsButtonReleased);
    // Needs the widgets that setupUi creates.
    SettApplicationSettings();
}

SettingsForm::~SettingsForm()
{
    delete ui;
}

void SettingsForm::SettApplicationSettings()
{
    ui->downloadDir->setText(HelperClass::getDownloadDir());
    ui->unpackDir->setText(HelperClass::getExtractDir());
    ui->showPromptBox->setChecked(HelperClass::getUserShowPromt());
    // The engine is kept as the combo box's index, so reordering its entries would change what a
    // stored setting means.
    ui->materialEngine->setCurrentIndex(HelperClass::getMaterialCreatorEngine());
    const QStringList versions = HelperClass::getVersionInfo();
    // value() gives an empty string for a missing entry, so a list of two versions leaves the
    // third place blank instead of failing.
    ui->infoLabel->setText(QStringLiteral("P.Ver: %1 App.Ver: %2 Maint.Ver: %3")
                               .arg(versions.value(0), versions.value(1), versions.value(2)));
}

void SettingsForm::chooseFolder(QLineEdit* edit, const QString& caption)
{
    // Browsing starts at the folder in the field if it exists, otherwise at the application's own
    // folder.
    const QString start = QFileInfo(edit->text()).isDir() ? edit->text() : QCoreApplication::applicationDirPath();
    const QString chosen = QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the field then keeps its text.
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void SettingsForm::downloadDialog()
{
    chooseFolder(ui->downloadDir, QStringLiteral("Choose Directory for downloaded assets..."));
}

void SettingsForm::unpackDialog()
{
    chooseFolder(ui->unpackDir, QStringLiteral("Choose Directory for extracted assets..."));
}

void SettingsForm::applyButtonReleased()
{
    const QString download = ui->downloadDir->text();
    if (!usableFolder(download)) {
        ui->infoLabel->setText(QStringLiteral("Warning box: Download dir not accessable!"));
        return;
    }
    // Stored before the extraction folder is looked at: if that one is refused, the new download
    // folder is already kept, while the prompt and engine settings remain unchanged.
    HelperClass::setDownloadDir(download);

    const QString extract = ui->unpackDir->text();
    if (!usableFolder(extract)) {
        ui->infoLabel->setText(QStringLiteral("Warning box: Extraction dir not accessable!"));
        return;
    }
    HelperClass::setExtractDir(extract);

    HelperClass::setUserShowPrompt(ui->showPromptBox->isChecked());
    HelperClass::setMaterialCreatorEngine(ui->materialEngine->currentIndex());

    const QStringList versions = HelperClass::getVersionInfo();
    ui->infoLabel->setText(QStringLiteral("Info box: All ok. PV:%1 AV:%2 MT:%3")
                               .arg(versions.value(0), versions.value(1), versions.value(2)));
    // Closing a visible QDialog goes through reject(), so the dialog's result code is Rejected
    // even after a successful apply; callers cannot tell the two apart by it.
    close();
}

void SettingsForm::logsButtonReleased()
{
    // Lives on the stack without a parent; exec() blocks until the viewer is closed, so it
    // outlives its own event loop.
    ShowLogsForm viewer(nullptr);
    viewer.setModal(true);
    viewer.exec();
}
