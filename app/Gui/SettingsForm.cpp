#include "SettingsForm.h"

#include "RegistryHelperClass.h"
#include "ShowLogsForm.h"
#include "ui_SettingsForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QTemporaryFile>

namespace {

// The folder that a typed text names, cleaned, with a leading "~" standing for the
// home folder; `problem` says why it is refused (empty when it is usable). A usable
// folder is absolute (a relative one would land wherever the program was started),
// exists or can be made with its missing parents, and takes a new file.
struct FolderCheck
{
    QString path;
    QString problem;
};

FolderCheck checkFolder(const QString& typed)
{
    if (typed.isEmpty())
        return {QString(), QStringLiteral("No folder given.")};
    QString path = typed;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, QDir::homePath());
    if (!QDir::isAbsolutePath(path))
        return {QString(), QStringLiteral("Give an absolute path.")};
    path = QDir::cleanPath(path);
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return {QString(), QStringLiteral("It is a file.")};
    if (!info.isDir() && !QDir().mkpath(path))
        return {QString(), QStringLiteral("It cannot be made.")};
    // Permission bits do not tell (an administrator passes them, a read-only file
    // system does not): a file is made there and removed.
    QTemporaryFile probe(path + QStringLiteral("/.corvane-write-check-XXXXXX"));
    if (!probe.open())
        return {QString(), QStringLiteral("It cannot be written.")};
    return {path, QString()};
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
    const FolderCheck download = checkFolder(ui->downloadDir->text());
    if (!download.problem.isEmpty()) {
        ui->infoLabel->setText(QStringLiteral("Warning box: Download dir not accessable! ") + download.problem);
        return;
    }
    HelperClass::setDownloadDir(download.path);

    const FolderCheck extract = checkFolder(ui->unpackDir->text());
    if (!extract.problem.isEmpty()) {
        ui->infoLabel->setText(QStringLiteral("Warning box: Extraction dir not accessable! ") + extract.problem);
        return;
    }
    HelperClass::setExtractDir(extract.path);

    HelperClass::setUserShowPrompt(ui->showPromptBox->isChecked());
    HelperClass::setMaterialCreatorEngine(ui->materialEngine->currentIndex());

    const QStringList versions = HelperClass::getVersionInfo();
    ui->infoLabel->setText(QStringLiteral("Info box: All ok. PV:%1 AV:%2 MT:%3")
                               .arg(versions.value(0), versions.value(1), versions.value(2)));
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
