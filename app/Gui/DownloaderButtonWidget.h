#ifndef DOWNLOADERBUTTONWIDGET_H
#define DOWNLOADERBUTTONWIDGET_H

#include <QPoint>
#include <QWidget>

namespace Ui
{
class DownloaderButtonWidget;
}

// The tab-shaped "DOWNLOADER" toggle over the bottom edge of the centre pane. It
// shows or hides the download queue and blinks when an asset joins the queue.
class DownloaderButtonWidget : public QWidget
{
    Q_OBJECT
public:
    // (x, y): the position of the download tools frame.
    DownloaderButtonWidget(int x, int y, QWidget *parent = nullptr);
    ~DownloaderButtonWidget() override;

    // Written by the main window's paint handler; together they give the geometry.
    QPoint bottomRightPoint;
    QPoint topLeftPoint;

    QPoint initialPosition() const { return m_initialPosition; }
    bool isBlinking() const { return m_timer != 0; }

signals:
    void ButtonToggledSignal(bool toggled);

public slots:
    // Starts the blinking, or starts it again from its first tick.
    void StartBlinking();

protected slots:
    void ButtonToggledSlot(bool toggled);
    void timerEvent(QTimerEvent *event) override;

private:
    QPoint m_initialPosition;
    Ui::DownloaderButtonWidget *ui = nullptr;
    int m_timer = 0;
    int m_ticks = 0;
};

#endif // DOWNLOADERBUTTONWIDGET_H
