/*
 * Shows one picture at a time in its own window: setNewReply takes over a download and shows the
 * progress bar, the progress slot fills it, and the finished slot swaps it for the picture or the
 * no-preview picture. m_reply is the download in charge; signals sent by any other reply must not
 * end it. The window owns the reply from setNewReply on and releases it with deleteLater.
 */
#include "BigPreview.h"

#include "BoundedPicture.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QScreen>
#include <QStyleHints>
#include <QVBoxLayout>

namespace {
const char kNoPreviewPicture[] = ":/GRAPHIICS/Resources/no_preview.png";

bool succeeded(const QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reply that did not come over HTTP carries no status and passes on its error code alone;
    // with one, 200 to 299 passes, while 304 or 404 fails.
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}
} // namespace

BigPreview::BigPreview(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_picture(1080, 675)
{
    setObjectName(QStringLiteral("BigPreview"));
    setStyleSheet(QStringLiteral("QWidget#BigPreview { background-color: rgb(49, 50, 53); }\n"
                                 "QProgressBar { font: 10pt \"Montserrat\"; color: #fff; border: 1px solid #fecd27; }\n"
                                 "QProgressBar::chunk { background-color: #fecd27; }"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    m_pictureLabel->hide();
    m_progressBar = new QProgressBar(this);
    m_progressBar->setValue(0);
    m_progressBar->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(m_pictureLabel);
    m_layout->addWidget(m_progressBar);
}

BigPreview::~BigPreview() = default;

QPixmap BigPreview::shownPicture() const
{
    return m_pictureLabel->pixmap(Qt::ReturnByValue);
}

void BigPreview::setNewReply(QNetworkReply* reply)
{
    m_pictureLabel->hide();
    m_progressBar->setValue(0);
    m_progressBar->show();
    if (m_reply) {
        // The older download must not finish into the newer one.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
    }
    m_reply = reply;
}

void BigPreview::bigPreviewDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    if (m_reply && sender() == m_reply && (bytesTotal > kMaxBodyBytes || bytesReceived > kMaxBodyBytes)) {
        m_reply->abort(); // finishes with an error: the no-preview picture
        return;
    }
    // The total is -1 while the server has not told the size, and the bar then stays where it is.
    // Otherwise 512000 of 2048000 bytes gives 25, worked out in 64 bits.
    if (bytesTotal > 0)
        m_progressBar->setValue(int(bytesReceived * 100 / bytesTotal));
}

void BigPreview::bigPreviewDownloadFinished()
{
    // A direct call has no sender and goes through; a signal from a replaced reply is ignored, and
    // so is a second one from a reply already handled, as m_reply is null by then.
    if (sender() && sender() != m_reply)
        return;
    m_progressBar->hide();
    m_progressBar->setValue(0);
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        // Reading one byte past the limit lets an oversized body be told from one of exactly
        // kMaxBodyBytes, without taking in the rest.
        if (succeeded(reply))
            imageDownloaded(reply->read(kMaxBodyBytes + 1));
        else
            showNoPreview();
        reply->deleteLater();
    }
    m_pictureLabel->show();
}

void BigPreview::imageDownloaded(QByteArray data)
{
    // Scaled once, while it is decoded, to fit the screen's width and the window's
    // height together: a strip of 8192 x 4 must not first become 1382400 x 675.
    const PictureBounds bounds{kMaxBodyBytes, kMaxPictureSide, QSize(maximumShownWidth(), m_maxHeight), true};
    const QImage image = BoundedPicture::decode(data, bounds);
    if (image.isNull()) {
        showNoPreview();
        return;
    }
    m_picture = QPixmap::fromImage(image);
    m_showsNoPreview = false;
    m_pictureLabel->setPixmap(m_picture);
    // The width follows the picture while the height stays at m_maxHeight, so a wide, flat picture
    // sits centred with background above and below.
    resize(m_picture.width(), m_maxHeight);
}

void BigPreview::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BigPreview::showNoPreview()
{
    m_picture = QPixmap(QString::fromLatin1(kNoPreviewPicture));
    m_showsNoPreview = true;
    m_pictureLabel->setPixmap(m_picture);
}

int BigPreview::maximumShownWidth() const
{
    // Without any screen the default width of 1080 stands in, so the decoder still gets a bound.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : m_maxWidth;
}

void BigPreview::myDialogCenter(int x, int y)
{
    const QStyleHints* hints = QGuiApplication::styleHints();
    // Where the platform shows windows full screen or maximized, size and position are left to it.
    if (hints->showIsFullScreen() || hints->showIsMaximized())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, m_maxWidth, m_maxHeight);
    resize(qMin(available.width(), m_maxWidth), qMin(available.height(), m_maxHeight));
    move(x, y);
}
