#include "DetailsWidgetForm.h"

#include "AssetModelRole.h"
#include "BigPreview.h"
#include "DataModel.h"
#include "DescriptionText.h"
#include "RegistryHelperClass.h"
#include "ui_DetailsWidgetForm.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

namespace {

// The description comes from the shop's server: its formatting is kept, but no
// resource that it names is ever read, neither a file (a QTextEdit's document
// otherwise opens local paths and the program's resources) nor data inlined
// into the text. Style sheets and backgrounds are asked of the document...
class InertTextDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

// ...but an image that the document cannot give is loaded from its name by the
// layout itself, so the description's images are taken out before it is parsed
// (DescriptionText). Whatever image the parser still made goes here, last first,
// one edit per fragment.
void removeImages(QTextDocument* document)
{
    QVector<QPair<int, int>> fragments;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                fragments.append({fragment.position(), fragment.length()});
        }
    }
    QTextCursor cursor(document);
    for (auto it = fragments.crbegin(); it != fragments.crend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

const char kNoPreviewPicture[] = ":/GRAPHIICS/Resources/no_preview.png";

void fillNames(QListWidget* list, const QVariant& names, const QString& fallback)
{
    list->clear();
    if (names.canConvert<QStringList>())
        list->addItems(names.toStringList());
    else
        list->addItem(fallback);
    list->setCurrentRow(-1); // names to read, not items to pick
}

// A text edit lays its document out as soon as the text is set, so the
// description is read into a document of its own, cleaned there, and only then
// handed to the edit.
void setDescription(QTextEdit* edit, const QString& text)
{
    const DescriptionText::Prepared prepared = DescriptionText::prepare(text);
    auto* document = new InertTextDocument(edit);
    document->setUndoRedoEnabled(false);
    edit->ensurePolished();
    document->setDefaultFont(edit->font());
    if (prepared.rich)
        document->setHtml(prepared.text);
    else
        document->setPlainText(prepared.text);
    removeImages(document);
    if (prepared.cut) {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat note;
        note.setFontItalic(true);
        cursor.insertBlock(QTextBlockFormat(), note);
        cursor.insertText(DescriptionText::cutNote(prepared), note);
    }
    // The edit deletes a document of its own making itself; one of ours goes here.
    QTextDocument* previous = edit->document()->parent() == edit ? edit->document() : nullptr;
    edit->setDocument(document);
    delete previous;
}

} // namespace

DetailsWidgetForm::DetailsWidgetForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_DetailsWidgetForm)
{
    ui->setupUi(this);
    ui->IMAGE_PREVIEW->setContentsMargins(0, 10, 0, 10);
    setDescription(ui->ASSET_DESC_EDIT, ui->ASSET_DESC_EDIT->toHtml());
    for (QListWidget* names : {ui->CATEGORY_LIST, ui->TAGS_LIST}) {
        names->setSelectionMode(QAbstractItemView::NoSelection);
        names->setFocusPolicy(Qt::NoFocus);
    }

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
    setDescription(ui->ASSET_DESC_EDIT, index.data(DescriptionRole).toString());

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

void DetailsWidgetForm::showNoAsset()
{
    setDetailsWidget(QModelIndex());
    setPriceLabelText(QString());
    m_previewIcons.clear();
    m_previewPosition = 0;
    m_previewCount = 0;
    ui->PreviewsNrLabel->setText(QStringLiteral("0/0"));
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
    m_bigPreview->setWindowTitle(index.data(TitleRole).toString());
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
