#ifndef FIRSTPAINTREPORT_H
#define FIRSTPAINTREPORT_H

#include <QObject>

// For the start bench: with CORVANE_REPORT_FIRST_PAINT set, the program writes
// "first page painted" to its standard output once the tiles view has painted
// its first page, so that a driver outside the process can time the start and
// read its memory at that moment. Without the variable it does nothing.
class FirstPaintReport : public QObject
{
    Q_OBJECT
public:
    static void installWhenAsked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FirstPaintReport(QObject* parent);
    bool m_seen = false;
};

#endif // FIRSTPAINTREPORT_H
