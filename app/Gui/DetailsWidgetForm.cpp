#include "DetailsWidgetForm.h"

#include "AssetModelRole.h"
#include "BigPreview.h"
#include "DataModel.h"
#include "RegistryHelperClass.h"
#include "ui_DetailsWidgetForm.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextDocument>
#include <QUrl>

namespace {

// The description comes from the shop's server: its formatting is kept, but no
// image, style sheet or other resource that it names is ever read, neither from
// a file (a QTextEdit's document otherwise opens local paths and resources)
// nor from data inlined into the text.
class InertTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

const char kNoPreviewPicture[] = ":/GRAPHIICS/Resources/no_preview.png";

void fillNames(QListWidget* list, const QVariant& names, const QString& fallback)
{
    list->clear();
    if (names.canConvert<QStringList>())
        list->addItems(names.toStringList());
    else
        list->addItem(fallback);
}

} // namespace

DetailsWidgetForm::DetailsWidgetForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DetailsWidgetForm)
{
    ui->setupUi(this);
    ui->IMAGE_PREVIEW->setContentsMargins(0, 10, 0, 10);
    ui->ASSET_DESC_EDIT->setDocument(new InertTextDocument(ui->ASSET_DESC_EDIT));
    ui->ASSET_DESC_EDIT->setHtml(QStringLiteral("<p>The asset's description appears here.</p>"));
    ui->TAGS_LIST->setCurrentRow(-1);

    m_bigPreview = new BigPreview(nullptr);

    connect(ui->RIGHT_BUTTON, &QPushButton::released, this, [this] { setNextImagePreview(1); });
    connect(ui->LEFT_BUTTON, &QPushButton::released, this, [this] { setNextImagePreview(-1); });
}

DetailsWidgetForm::~DetailsWidgetForm()
{
    delete m_bigPreview;
    delete ui;
}

void DetailsWidgetForm::setDataModel(DataModel* model)
{
    m_dataModel = model;
}

void DetailsWidgetForm::setPriceLabelText(const QString& text)
{
    ui->PRICE_LBL_2->setText(text);
}

void DetailsWidgetForm::setDetailsWidget(const QModelIndex& index)
{
    setSelectedIndex(index);

    const auto column = [&index](int c) { return index.sibling(index.row(), c).data().toString(); };
    ui->ASSE_NAME_LBL_2->setText(column(0));
    ui->TYPE_VALUE_LBL->setText(column(2));
    ui->SIZE_VALUE_LBL->setText(column(3));

    ui->POLYCOUNT_VALUE_LBL->setText(index.data(PolycountRole).toString());
    ui->MESH_VALUE_LBL->setText(index.data(MeshRole).toString());
    ui->ASSET_DESC_EDIT->setText(index.data(DescriptionRole).toString());

    fillNames(ui->CATEGORY_LIST, index.data(CategoryNamesRole), QStringLiteral("No categories"));
    fillNames(ui->TAGS_LIST, index.data(TagNamesRole), QStringLiteral("No tags"));
}

void DetailsWidgetForm::setDetailsWidgetDecorator(const QModelIndex& index)
{
    setSelectedIndex(index);
    const QList<QIcon>* icons = index.data(PreviewIconsRole).value<QList<QIcon>*>();
    if (!icons)
        return;
    m_previewIcons = *icons;
    m_previewPosition = 0;
    m_previewCount = m_previewIcons.size();
    setNextImagePreview(0);
}

void DetailsWidgetForm::setSelectedIndex(const QModelIndex& index)
{
    m_selectedIndex = index;
}

void DetailsWidgetForm::setNextImagePreview(int step)
{
    if (m_previewCount <= 0) {
        ui->IMAGE_PREVIEW->setPixmap(QPixmap(QString::fromLatin1(kNoPreviewPicture)));
        return;
    }
    m_previewPosition += step;
    if (m_previewPosition < 0)
        m_previewPosition = m_previewCount - 1;
    else if (m_previewPosition >= m_previewCount)
        m_previewPosition = 0;

    ui->PreviewsNrLabel->setText(QStringLiteral("%1/%2").arg(m_previewPosition + 1).arg(m_previewCount));
    const int side = ui->IMAGE_PREVIEW->width();
    ui->IMAGE_PREVIEW->setPixmap(m_previewIcons.at(m_previewPosition).pixmap(QSize(side, side), QIcon::Normal, QIcon::Off));
}

void DetailsWidgetForm::bigPreviewRequest(const QModelIndex& index)
{
    if (!index.isValid() || !m_dataModel)
        return;
    const QList<QString>* names = index.data(PreviewFilesRole).value<QList<QString>*>();
    if (!names || names->isEmpty() || m_previewPosition >= names->size())
        return;
    QString name = names->at(m_previewPosition);
    if (name.isEmpty())
        return;
    name.replace(QLatin1String("-300x300."), QLatin1String("."));

    const QNetworkRequest request(QUrl(HelperClass::getHttpsAddress() + name));
    m_bigPreviewReply = m_dataModel->getNetworkManager()->get(request);

    m_bigPreview->setNewReply(m_bigPreviewReply);
    connect(m_bigPreviewReply, &QNetworkReply::downloadProgress, m_bigPreview, &BigPreview::bigPreviewDownloadProgress);
    connect(m_bigPreviewReply, &QNetworkReply::finished, m_bigPreview, &BigPreview::bigPreviewDownloadFinished);

    const QWidget* active = QApplication::activeWindow();
    const QPoint at = active ? active->pos() : QPoint();
    m_bigPreview->myDialogCenter(at.x(), at.y());
    m_bigPreview->setWindowModality(Qt::ApplicationModal);
    m_bigPreview->show();
}

void DetailsWidgetForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        bigPreviewRequest(m_selectedIndex);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
