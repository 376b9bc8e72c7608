#ifndef EXTENDEDLISTVIEW_H
#define EXTENDEDLISTVIEW_H

#include <QListView>
#include <QPoint>

class RightClickMenu;

// The tiles view of the assets: the standard view plus the asset context menu and
// the drag of an asset into a host application.
class ExtendedListView : public QListView
{
    Q_OBJECT
public:
    explicit ExtendedListView(QWidget *parent = nullptr);

    // The shared holder of the menu actions; not owned.
    void setMenuActions(RightClickMenu *menu);

protected slots:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    RightClickMenu *m_menu = nullptr;
    QPoint m_pressPoint;
};

#endif // EXTENDEDLISTVIEW_H
