#ifndef EXTENDEDTABLEVIEW_H
#define EXTENDEDTABLEVIEW_H

#include <QTableView>
#include <QPoint>

class RightClickMenu;

// The list view of the assets: the standard view plus the asset context menu and
// the drag of an asset into a host application.
class ExtendedTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ExtendedTableView(QWidget *parent = nullptr);

    // The shared holder of the menu actions; not owned.
    void setMenuActions(RightClickMenu *menu);

protected slots:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    RightClickMenu *m_menu = nullptr;
    QPoint m_pressPoint;
};

#endif // EXTENDEDTABLEVIEW_H
