#ifndef LISTDELEGATEWIDGET_H
#define LISTDELEGATEWIDGET_H

#include <QWidget>

#include <memory>

class AssetClass;
class Ui_ListDelegateWidget;

// The editor that lies over the current tile: a favourite heart, and a download
// button and progress bar that are kept current but not shown. It re-reads its
// asset once a second until the asset is downloaded.
class ListDelegateWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ListDelegateWidget(QWidget *parent = nullptr);
    ~ListDelegateWidget() override;

    // Shows an asset; a null asset forgets the previous one and changes nothing else.
    void setData(AssetClass *asset, bool subscription);

    bool getDownloadFlag() const { return m_download; }
    // The download button was released since the asset was last read: only then
    // does the download flag say what the user wants rather than what was.
    bool isDownloadRequested() const { return m_downloadRequested; }
    bool getFavouriteFlag() const { return m_favourite; }
    bool getSelectedFlag() const { return m_selected; }
    AssetClass *getAsset() const { return m_asset; }
    int getProgress() const { return m_progress; }
    bool isRefreshing() const { return m_timer != -1; }

signals:
    // The download button was released: the delegate commits this editor.
    void downloadSignal(QWidget *editor);
    // The heart was released: the delegate commits this editor, so that the
    // favourites list follows at once.
    void favouriteSignal(QWidget *editor);

public slots:
    void downloadButtonRelease();
    void buttonPressed();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool m_download = false;
    bool m_downloadRequested = false;
    bool m_favourite = false;
    bool m_selected = false;
    std::unique_ptr<Ui_ListDelegateWidget> ui;
    int m_timer = -1;
    AssetClass *m_asset = nullptr;
    int m_progress = 0;
    bool m_subscription = false;
};

#endif // LISTDELEGATEWIDGET_H
