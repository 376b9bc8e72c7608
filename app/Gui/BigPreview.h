#ifndef BIGPREVIEW_H
#define BIGPREVIEW_H

#include "BoundedPicture.h"

#include <QByteArray>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QNetworkReply;
class QProgressBar;
class QVBoxLayout;

// The full-size preview: a top-level window that shows the progress of the
// picture's download and then the picture, scaled to the window's height and
// the screen's width.
// What comes from the web site is bounded: an error status, a body over
// kMaxBodyBytes or a picture larger than kMaxPictureSide on either side (read
// from its header, before anything is decoded) shows the no-preview picture.
class BigPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = BoundedPicture::kMaxBodyBytes;
    static constexpr int kMaxPictureSide = BoundedPicture::kMaxSide;

    explicit BigPreview(QWidget* parent = nullptr);
    ~BigPreview() override;

    void myDialogCenter(int x, int y);

    // What the window shows now (null while the download runs).
    QPixmap shownPicture() const;
    bool isShowingNoPreview() const { return m_showsNoPreview; }

public slots:
    void imageDownloaded(QByteArray data);
    void bigPreviewDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void bigPreviewDownloadFinished();
    void setNewReply(QNetworkReply* reply);

protected:
    // Esc closes the window, as it closes a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showNoPreview();
    int maximumShownWidth() const;

    const int m_maxWidth = 1080;
    const int m_maxHeight = 675;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_pictureLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPixmap m_picture;
    QNetworkReply* m_reply = nullptr;
    bool m_showsNoPreview = false;
};

#endif // BIGPREVIEW_H
