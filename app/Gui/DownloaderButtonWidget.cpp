/*
 * Passes the button's toggle on as the widget's own signal and runs the blink on a QObject timer,
 * whose id also tells whether a blink is running: zero means idle.
 */
#include "DownloaderButtonWidget.h"

#include "ui_DownloaderButtonWidget.h"

#include <QTimerEvent>

namespace
{
constexpr int kBlinkPeriodMs = 200;
constexpr int kBlinkTicks = 10;
} // namespace

DownloaderButtonWidget::DownloaderButtonWidget(int x, int y, QWidget *parent)
    : QWidget(parent)
    , m_initialPosition(x, y)
    , ui(new Ui::DownloaderButtonWidget)
{
    ui->setupUi(this);
    connect(ui->QUEUE_BTN, &QPushButton::toggled, this, &DownloaderButtonWidget::ButtonToggledSlot);
}

DownloaderButtonWidget::~DownloaderButtonWidget()
{
    delete ui;
}

void DownloaderButtonWidget::StartBlinking()
{
    // A timer left running here would keep ticking under an id that the widget no longer holds.
    if (m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
    m_ticks = 0;
    m_timer = startTimer(kBlinkPeriodMs, Qt::CoarseTimer);
}

void DownloaderButtonWidget::ButtonToggledSlot(bool toggled)
{
    emit ButtonToggledSignal(toggled);
}

void DownloaderButtonWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer) {
        QWidget::timerEvent(event);
        return;
    }
    // Odd ticks paint yellow and even ticks grey; tick 10, about 10 x 200 ms = 2 s after the
    // start, ends the blink.
    ++m_ticks;
    ui->QUEUE_BTN->setStyleSheet(m_ticks % 2 ? QStringLiteral("background-color: #c7ba00")
                                             : QStringLiteral("background-color: #313235"));
    if (m_ticks >= kBlinkTicks) {
        killTimer(m_timer);
        m_timer = 0;
        // Back to the widget's own style sheet.
        ui->QUEUE_BTN->setStyleSheet(QString());
    }
    ui->QUEUE_BTN->repaint();
}
