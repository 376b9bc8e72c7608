#ifndef DETAILSWIDGETFORM_H
#define DETAILSWIDGETFORM_H

#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QWidget>

class BigPreview;
class DataModel;
class QMouseEvent;
class QModelIndex;
class QNetworkReply;
class Ui_DetailsWidgetForm;

// The right-hand pane: title, price, polycount, size, type and mesh of the
// current asset, its category and tag names, its description and its preview
// pictures with two arrows to step through them. A double click opens the
// full-size preview window. Everything is read from the table model's roles.
class DetailsWidgetForm : public QWidget
{
    Q_OBJECT
public:
    explicit DetailsWidgetForm(QWidget* parent = nullptr);
    ~DetailsWidgetForm() override;

    void setDataModel(DataModel* model);
    void setPriceLabelText(const QString& text);
    void setDetailsWidget(const QModelIndex& index);
    void setDetailsWidgetDecorator(const QModelIndex& index);
    // The panel without an asset: no texts, no price, the no-preview picture.
    void showNoAsset();
    void setSelectedIndex(const QModelIndex& index);
    void setNextImagePreview(int step);
    void bigPreviewRequest(const QModelIndex& index);

    BigPreview* bigPreview() const { return m_bigPreview; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_previewPosition = 0;
    int m_previewCount = 0;
    // Persistent, so that a refilled model leaves no index to a row that is gone.
    QPersistentModelIndex m_selectedIndex;
    // A copy, not the record's own list: "Clear images cache" empties that list
    // in place, and the arrows must not read past its new end. The model's next
    // report of new previews brings the new list.
    QList<QIcon> m_previewIcons;
    Ui_DetailsWidgetForm* ui = nullptr;
    BigPreview* m_bigPreview = nullptr;
    DataModel* m_dataModel = nullptr;
    QNetworkReply* m_bigPreviewReply = nullptr;
};

#endif // DETAILSWIDGETFORM_H
