#ifndef SHOWLOGSFORM_H
#define SHOWLOGSFORM_H

#include <QDialog>
#include <QFile>
#include <QString>

class Ui_ShowLogsForm;

// Gathers what a user sends in for support into one text view: the installer's
// versions, its two files and the application's three logs, each framed by
// banners that name it. A file larger than kMaxShownBytes is shown by its last
// part, and the viewer says so.
class ShowLogsForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxShownBytes = 1024 * 1024;

    explicit ShowLogsForm(QWidget* parent = nullptr);
    ~ShowLogsForm() override;

private slots:
    void generateLogs();
    void generateWrapp(QFile& tmpFile, QString name);

private:
    Ui_ShowLogsForm* ui = nullptr;
};

#endif // SHOWLOGSFORM_H
