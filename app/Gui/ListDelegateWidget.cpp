/*
 * Mirrors one asset's state in a small editor widget and turns button releases into flags and
 * signals for the delegate. setData copies the asset into the members and buttons and starts the
 * timer, and each tick runs setData again until the asset is downloaded. The button slots update
 * the members before they emit, because receivers get only the widget and read its getters.
 */
#include "ListDelegateWidget.h"

#include "AssetClass.h"
#include "ui_ListDelegateWidget.h"

#include <QTimerEvent>

namespace
{
constexpr int kRefreshPeriodMs = 1000;
} // namespace

ListDelegateWidget::ListDelegateWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_ListDelegateWidget)
{
    ui->setupUi(this);
    connect(ui->downloadButton, &QPushButton::released, this, &ListDelegateWidget::downloadButtonRelease);
    connect(ui->favouriteButton, &QPushButton::released, this, &ListDelegateWidget::buttonPressed);
    ui->downloadButton->hide();
    ui->progressBar->hide();
}

// Defined here because the unique_ptr member needs the complete Ui_ListDelegateWidget to delete
// it, and the header only declares that class.
ListDelegateWidget::~ListDelegateWidget()
{
    if (m_timer != -1)
        killTimer(m_timer);
}

void ListDelegateWidget::setData(AssetClass *asset, bool subscription)
{
    m_subscription = subscription;
    m_asset = asset;
    if (!asset)
        return;

    const bool downloaded = asset->getFileDownloadedStatus();
    m_progress = downloaded ? 100 : int(asset->getProgress());
    // Full progress overrides the queue flag: a queued asset at 100 gives false, one at 40 gives
    // true.
    m_download = m_progress == 100 ? false : asset->getFileQueedStatus();
    m_downloadRequested = false;
    m_favourite = asset->getFileFavoriteStatus();
    m_selected = asset->getFileSelectedStatus();

    ui->progressBar->setStyleSheet(QStringLiteral("QProgressBar{ border: 0px solid grey; } \n"));
    if (downloaded) {
        ui->progressBar->setValue(0);
        ui->progressBar->setTextVisible(false);
        ui->downloadButton->setEnabled(false);
        ui->downloadButton->setChecked(true);
        ui->downloadButton->setToolTip(QStringLiteral("Downloaded"));
    } else if (asset->getFileQueedStatus()) {
        ui->downloadButton->setChecked(false);
        ui->downloadButton->setEnabled(false);
        ui->downloadButton->setToolTip(QStringLiteral("In Download Quee"));
    } else {
        ui->downloadButton->setChecked(false);
        ui->downloadButton->setEnabled(true);
        ui->downloadButton->setToolTip(QStringLiteral("Add To Download Quee"));
    }
    ui->favouriteButton->setChecked(m_favourite);

    if (m_timer == -1)
        m_timer = startTimer(kRefreshPeriodMs, Qt::CoarseTimer);
}

void ListDelegateWidget::downloadButtonRelease()
{
    m_download = ui->downloadButton->isChecked();
    m_downloadRequested = true;
    emit downloadSignal(this);
}

void ListDelegateWidget::buttonPressed()
{
    m_favourite = ui->favouriteButton->isChecked();
    if (!m_asset)
        return;
    // The asset gets the new flag before the signal, so a receiver that reads the asset sees the
    // change.
    m_asset->setFileFavoriteStatus(m_favourite);
    m_asset->setFileSelectedStatus(m_selected);
    emit favouriteSignal(this);
}

void ListDelegateWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer) {
        QWidget::timerEvent(event);
        return;
    }
    if (!m_asset)
        return;
    // Must come before the timer is stopped: with m_timer at -1, setData would start a new one.
    setData(m_asset, m_subscription);
    if (m_asset->getFileDownloadedStatus()) {
        killTimer(m_timer);
        m_timer = -1;
    }
}
