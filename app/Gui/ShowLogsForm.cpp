#include "ShowLogsForm.h"

#include "RegistryHelperClass.h"
#include "ui_ShowLogsForm.h"


namespace {
const QString kStars(74, QLatin1Char('*'));

// Lines longer than this are shown in pieces of this length: one line of a
// megabyte (a server reply) would keep the viewer in its layout for minutes.
constexpr int kMaxShownLineChars = 1024;

QString withLongLinesBroken(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / kMaxShownLineChars + 1);
    int line = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            line = 0;
        } else if (++line > kMaxShownLineChars && !c.isLowSurrogate()) {
            out.append(QLatin1Char('\n'));
            line = 1;
        }
        out.append(c);
    }
    return out;
}
} // namespace

ShowLogsForm::ShowLogsForm(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ShowLogsForm)
{
    // setupUi creates the button, so it has to run before the connect below uses it.
    ui->setupUi(this);
    connect(ui->generateLogsButton, &QPushButton::released, this, &ShowLogsForm::generateLogs);
}

ShowLogsForm::~ShowLogsForm()
{
    delete ui;
}

void ShowLogsForm::generateLogs()
{
    ui->logsEdit->clear();
    // value() yields an empty string for an entry that is not there, so a short list leaves a gap
    // in the text instead of failing.
    const QStringList versions = HelperClass::getVersionInfo();
    ui->logsEdit->appendPlainText(QStringLiteral("Version info:: ProductVersion: ") + versions.value(0)
                                  + QStringLiteral("ApplicationVersion: ") + versions.value(1)
                                  + QStringLiteral("MaintenanceToolVersion: ") + versions.value(2));

    const QString install = HelperClass::getAbsoluteInstallDir();
    const QString debug = HelperClass::getDebugDir();
    const struct
    {
        QString path;
        const char* title;
    } files[] = {
        {install + QStringLiteral("/InstallationLog.txt"), "The installation logs"},
        {install + QStringLiteral("/components.xml"), "The installed components"},
        {debug + QStringLiteral("/_Quessel_Loggs.log"), "The kiv working logs"},
        {debug + QStringLiteral("/_Quessel_Loader.log"), "The kiv starting logs"},
        {debug + QStringLiteral("/xml_debugger.log"), "The kiv xml logs"},
    };
    for (const auto& entry : files) {
        QFile file(entry.path);
        generateWrapp(file, QString::fromLatin1(entry.title));
    }
}

void ShowLogsForm::generateWrapp(QFile& tmpFile, QString name)
{
    QPlainTextEdit* view = ui->logsEdit;
    view->appendPlainText(kStars);
    view->appendPlainText(QStringLiteral("***  ") + name + QStringLiteral("\n***  ") + tmpFile.fileName());
    view->appendPlainText(kStars + QStringLiteral("\n**  Begin file! **"));

    if (tmpFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const qint64 size = tmpFile.size();
        QByteArray content;
        if (size > kMaxShownBytes) {
            // The logs grow for as long as Corvane runs: their end is what
            // matters, from the first whole line of the last part.
            tmpFile.seek(size - kMaxShownBytes);
            content = tmpFile.read(kMaxShownBytes);
            // From the first whole line, when one starts in the part; a part that
            // one long line fills is shown as it is.
            const int lineStart = content.indexOf('\n');
            if (lineStart >= 0 && lineStart + 1 < content.size())
                content.remove(0, lineStart + 1);
            view->appendPlainText(QStringLiteral("**  The file holds %1 bytes: only its last %2 bytes are shown. **")
                                      .arg(size)
                                      .arg(content.size()));
        } else {
            // Bounded even here: a device file reports no size and never ends.
            content = tmpFile.read(kMaxShownBytes);
        }
        tmpFile.close();
        const int zero = content.indexOf('\0');
        if (zero >= 0)
            content.truncate(zero);
        if (!content.isEmpty())
            view->appendPlainText(withLongLinesBroken(QString::fromUtf8(content)));
    }

    view->appendPlainText(QStringLiteral("**  End of file! **"));
}
