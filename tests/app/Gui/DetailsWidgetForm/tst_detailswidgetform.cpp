// The details panel on a fixture catalogue: its texts and lists from the model's
// roles (outside text shown as plain text, the description loading nothing it
// names), the preview arrows and their wrap, a cleared image cache under the
// arrows, and the full-size preview against the test shop's pictures on the
// image address: the name it asks for, and the bounds on what comes back.
#include "BigPreview.h"
#include "TestMemoryLimit.h"
#include "CorvaneFonts.h"
#include "DetailsWidgetForm.h"
#include "GuiFixture.h"
#include "Screenshot.h"
#include "WidgetPart.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPainter>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace {

// arrowsWrap expects preview number i to show entry i of this list. With five entries, up to five
// previews can be told apart; a sixth would be red again, since assetWithPreviews takes the index
// modulo the size.
const QList<QColor> kColours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};

// A stand-in for a rendered asset: a studio backdrop with a ball of `colour`
// in the middle, so that the centre pixel tells which picture is shown.
QImage renderedAsset(int width, int height, const QColor& colour)
{
    // QImage leaves its pixels uninitialised here; the gradient fill below writes the whole
    // rectangle, so no random pixels reach a comparison.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient backdrop(0, 0, 0, height);
    backdrop.setColorAt(0, QColor(236, 236, 238));
    backdrop.setColorAt(1, QColor(170, 172, 178));
    painter.fillRect(image.rect(), backdrop);
    // A 300x300 picture gets a radius of 100. The floor of 1.0 matters for pictures one or two
    // pixels high or wide, where a third of the shorter side is less than a pixel.
    const qreal radius = qMax(1.0, qMin(width, height) / 3.0);
    const QPointF centre(width / 2.0, height / 2.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shadow is painted before the ball so that the ball covers it. In the other order the
    // half-transparent black would darken part of the ball.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(QPointF(centre.x(), centre.y() + radius * 0.9), radius * 0.9, radius * 0.25);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
    return image;
}

QIcon colouredIcon(const QColor& colour)
{
    return QIcon(QPixmap::fromImage(renderedAsset(300, 300, colour)));
}

// Encodes the ball picture as a PNG body for the server. PNG is lossless, so a test can compare
// the centre pixel of the downloaded picture with the exact colour given here.
QByteArray pngBytes(int width, int height, const QColor& colour)
{
    const QImage image = renderedAsset(width, height, colour);
    QByteArray bytes;
    // The buffer writes into `bytes`, which is declared first and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Integer halves give a pixel inside the ball, away from its antialiased edge, so exact colour
// comparison works after scaling as well. A null pixmap gives an invalid colour, which equals none
// of the expected ones.
QColor centreColour(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Keeps the row order, so comparing the result with a list checks the order of the entries as well
// as their texts.
QStringList itemTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so the panel, its
// model and its catalogue are new every time. The picture server is started once for the whole
// run; files, behaviours and request counts set on it stay from one test to the next.
class TestDetailsWidgetForm : public QObject
{
    Q_OBJECT
private:
    ShopCatalogue* m_shopCatalogue = nullptr; // what the pictures are drawn for
    ShopImages* m_images = nullptr;
    // Belongs to m_images, so it is not deleted on its own. Stays null when the image address is
    // not a loopback address.
    HttpsTestServer* m_server = nullptr; // the pictures' server, for bodies of the test's own
    // The path part of the image address. File names are appended without a separator, so it has
    // to end in a slash.
    QString m_uploadPath;
    GuiFixture::Catalogue* m_catalogue = nullptr;
    // Borrowed from m_catalogue and valid only as long as that lives.
    DataModel* m_model = nullptr;
    DetailsWidgetForm* m_panel = nullptr;

    template <typename T> T* part(const char* name) const { return widgetPart<T>(m_panel, name); }
    QString counter() const { return part<QLabel>("PreviewsNrLabel")->text(); }
    // Reads the pixmap the label holds, not a grab of the screen, so the result does not depend on
    // whether the panel has been painted yet.
    QColor shownColour() const { return centreColour(part<QLabel>("IMAGE_PREVIEW")->pixmap(Qt::ReturnByValue)); }

    // An asset with `previews` loaded preview pictures, coloured after kColours.
    AssetClass* assetWithPreviews(qint64 postId, const QString& title, int previews)
    {
        // Builds names and icons in the same order and number: asset 41 with two previews gets
        // "a41_p0-300x300.png" with a red ball and "a41_p1-300x300.png" with a green one. The
        // "-300x300" part is what the full-size request strips, and tests that need another name
        // call setPreviewsFileList again before showing the asset.
        AssetClass* asset = fixture::addAsset(postId, title);
        QList<QString> names;
        for (int i = 0; i < previews; ++i) {
            names << QStringLiteral("a%1_p%2-300x300.png").arg(postId).arg(i);
            asset->setSinglePreview(colouredIcon(kColours.at(i % kColours.size())));
        }
        asset->setPreviewsFileList(names, false);
        return asset;
    }
    QModelIndex indexOf(const AssetClass* asset) const
    {
        // Looks the row up by post id at each call, so an index is not kept across assets added
        // later.
        return m_model->index(m_model->getRowNrByAssetPostID(asset->getPostId()), 0);
    }
    void show(const AssetClass* asset)
    {
        // Two separate steps: the first fills the texts and lists, the second takes the previews.
        // Tests that concern texts alone call just the first.
        m_panel->setDetailsWidget(indexOf(asset));
        m_panel->setDetailsWidgetDecorator(indexOf(asset));
    }
    void requireServer()
    {
        if (!m_server)
            QSKIP("the image address is not a loopback address of this machine");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(registerCorvaneFonts());
        qRegisterMetaType<QNetworkReply*>();
        // The server has to listen on the very address the application asks for pictures, which
        // can be done only if that address names this machine. Otherwise m_server stays null and
        // no server is started.
        const QUrl base(HelperClass::getHttpsAddress());
        if (base.host() == "127.0.0.1" || base.host() == "localhost") {
            m_shopCatalogue = new ShopCatalogue(GuiFixture::smallCatalogue());
            m_images = new ShopImages(m_shopCatalogue, this);
            QVERIFY2(m_images->listen(base), qPrintable("cannot serve the image address " + base.toString()));
            m_server = &m_images->server();
            m_uploadPath = base.path();
        }
    }
    void init()
    {
        // The order matters: the model comes out of the catalogue, and the panel is given the
        // model before it is shown or handed an index.
        m_catalogue = new GuiFixture::Catalogue;
        m_model = m_catalogue->model();
        m_panel = new DetailsWidgetForm(nullptr);
        m_panel->setDataModel(m_model);
        m_panel->show();
    }
    void cleanup()
    {
        // The panel was given the catalogue's model, so it goes first; the other way round it
        // would be left with a dangling model pointer.
        delete m_panel;
        m_panel = nullptr;
        delete m_catalogue;
        m_catalogue = nullptr;
    }
    void cleanupTestCase()
    {
        // m_images was built on m_shopCatalogue, so it goes first. It is also a child of this
        // object, but deleting it here takes it off the parent's list, so it is not deleted twice.
        // Both are null if no server was started, and deleting null does nothing.
        delete m_images;
        delete m_shopCatalogue;
    }

    // Checks the panel before any asset is set. The texts "All-categories" and "All-tags" come
    // with the form and differ from "No categories" and "No tags", which an invalid index brings
    // later. Equal minimum and maximum widths hold the panel at 332 pixels.
    void formAsBuilt()
    {
        QCOMPARE(m_panel->windowTitle(), QStringLiteral("Details Panel"));
        QCOMPARE(m_panel->minimumWidth(), 332);
        QCOMPARE(m_panel->maximumWidth(), 332);
        QCOMPARE(part<QLabel>("IMAGE_PREVIEW")->size(), QSize(280, 290));
        QCOMPARE(counter(), QStringLiteral("0/0"));
        QCOMPARE(itemTexts(part<QListWidget>("CATEGORY_LIST")), QStringList{"All-categories"});
        QCOMPARE(itemTexts(part<QListWidget>("TAGS_LIST")), QStringList{"All-tags"});
        QVERIFY(part<QTextEdit>("ASSET_DESC_EDIT")->isReadOnly());
        QVERIFY(m_panel->bigPreview()->isWindow());
        QVERIFY(!m_panel->bigPreview()->isVisible());
    }

    void fillsTextsAndListsFromTheRoles()
    {
        DataClass* store = DataClass::getSingleInstance();
        // The lists map term ids to names, and the assets below carry ids only. They must be
        // filled before the panel asks the model for names. The last argument is false for tags
        // and true for categories.
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(5, 0, "Wood"), fixture::termObject(6, 0, "Stone")},
                                   store->getTagsList(), false);
        store->unwrappTaxonomyList(QJsonArray{fixture::termObject(9, 0, "Seating"), fixture::termObject(10, 0, "Indoor")},
                                   store->getCategoriesList(), true);
        AssetClass* asset = assetWithPreviews(11, "Oak chair with a long title that the list cuts short", 2);
        asset->setFileSize(3 * 1024 * 1024);
        asset->setModelPolys("1200");
        asset->setModelMesh("QUAD");
        asset->setPostDescription("<p>Solid <b>oak</b>.</p>");
        // The two ids are pushed in descending order. The expected list is read from the role, so
        // the test asks that the panel keep the model's order, whatever that is.
        asset->pushCategoryId(10);
        asset->pushCategoryId(9);
        asset->pushTagsId(6);
        AssetClass* bare = fixture::addAsset(12, "Bare");

        m_panel->setPriceLabelText("12");
        show(asset);
        const QModelIndex index = indexOf(asset);
        // Name, type and size are compared with columns 0, 2 and 3 of the same row instead of
        // fixed strings, so a change of formatting in the model does not break this test as long
        // as the panel follows it.
        QCOMPARE(part<QLabel>("ASSE_NAME_LBL_2")->text(), index.sibling(index.row(), 0).data().toString());
        QVERIFY2(part<QLabel>("ASSE_NAME_LBL_2")->text().endsWith("..."), "the title is cut as the views cut it");
        QCOMPARE(part<QLabel>("TYPE_VALUE_LBL")->text(), index.sibling(index.row(), 2).data().toString());
        QCOMPARE(part<QLabel>("SIZE_VALUE_LBL")->text(), index.sibling(index.row(), 3).data().toString());
        QCOMPARE(part<QLabel>("PRICE_LBL_2")->text(), QStringLiteral("12"));
        QCOMPARE(part<QLabel>("POLYCOUNT_VALUE_LBL")->text(), QStringLiteral("1200"));
        QCOMPARE(part<QLabel>("MESH_VALUE_LBL")->text(), QStringLiteral("QUAD"));
        QCOMPARE(part<QTextEdit>("ASSET_DESC_EDIT")->toPlainText(), QStringLiteral("Solid oak."));
        QCOMPARE(itemTexts(part<QListWidget>("CATEGORY_LIST")), index.data(CategoryNamesRole).toStringList());
        QCOMPARE(part<QListWidget>("CATEGORY_LIST")->count(), 2);
        // Both tags exist in the store, but the asset was given id 6 alone, so "Wood" must not
        // appear.
        QCOMPARE(itemTexts(part<QListWidget>("TAGS_LIST")), QStringList{"Stone"});
        QCOMPARE(counter(), QStringLiteral("1/2"));
        saveScreenshot(m_panel, "details_panel");

        // An asset without terms has empty lists; only an index without an asset
        // gets the fallback items.
        m_panel->setDetailsWidget(indexOf(bare));
        QCOMPARE(part<QListWidget>("CATEGORY_LIST")->count(), 0);
        QCOMPARE(part<QListWidget>("TAGS_LIST")->count(), 0);
        m_panel->setDetailsWidget(QModelIndex());
        QCOMPARE(itemTexts(part<QListWidget>("CATEGORY_LIST")), QStringList{"No categories"});
        QCOMPARE(itemTexts(part<QListWidget>("TAGS_LIST")), QStringList{"No tags"});
    }

    // As the main window drives it: the asset's texts, then its previews once the
    // model has fetched them from the shop and reported them, then the full size.
    void aShopAssetAsTheWindowShowsIt()
    {
        requireServer();
        QVERIFY(m_catalogue->load());
        const qint64 postId = m_catalogue->shopCatalogue().posts().at(2).postId;
        const QModelIndex index = m_catalogue->index(postId);
        QVERIFY2(index.isValid(), "the catalogue has that post");
        // Feeds the model the shop's answer that lists this post's images, and the return value
        // names the command it was taken for. After that the post's image list is marked as
        // loaded.
        QCOMPARE(GuiFixture::readReply(m_model, m_catalogue->shopCatalogue().imagesData(postId)), int(CmdLsImages));
        DataClass::getSingleInstance()->imagesListLoaded(quint64(postId));
        // Connected before the index is set, so a report that comes while the panel is being
        // filled is not missed. With m_panel as the context object, the connection ends when
        // cleanup deletes the panel, although the model lives a little longer.
        connect(m_model, &QAbstractItemModel::dataChanged, m_panel,
                [this, index](const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles) {
                    // A report covers a range of rows, so the test asks whether this row lies
                    // within it instead of comparing for equality.
                    if (roles.contains(PreviewIconsRole) && first.row() <= index.row() && index.row() <= last.row())
                        m_panel->setDetailsWidgetDecorator(index);
                });
        m_panel->setDetailsWidget(index);
        m_panel->setPriceLabelText(index.data(PriceTextRole).toString());
        // The previews may be there already, in which case no further report would come. A null
        // role means they are still being fetched.
        if (!index.data(PreviewIconsRole).isNull())
            m_panel->setDetailsWidgetDecorator(index);
        const int previews = ShopCatalogue::imageViews().size();
        // Waits for the event loop to bring the pictures. The counter must reach the full number
        // of views, not merely some of them.
        QTRY_COMPARE_WITH_TIMEOUT(counter(), QStringLiteral("1/%1").arg(previews), 10000);
        QTest::mouseClick(part<QPushButton>("RIGHT_BUTTON"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("2/%1").arg(previews));
        QCOMPARE(part<QLabel>("ASSE_NAME_LBL_2")->text(), index.data().toString());
        saveScreenshot(m_panel, "details_panel_shop_asset");

        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        BigPreview* preview = m_panel->bigPreview();
        QTRY_VERIFY_WITH_TIMEOUT(!preview->shownPicture().isNull(), 10000);
        QVERIFY(!preview->isShowingNoPreview());
        const int widest = QGuiApplication::primaryScreen()->availableGeometry().width();
        // The size the picture has when scaled to 675 pixels high, with the width cut to a whole
        // number. On a screen narrower than that, the expectation below shrinks to the screen's
        // width and keeps the proportions.
        const QSize full(ShopImages::kFullWidth * 675 / ShopImages::kFullHeight, 675);
        QCOMPARE(preview->shownPicture().size(), full.width() > widest ? full.scaled(widest, 675, Qt::KeepAspectRatio) : full);
        saveScreenshot(preview, "big_preview");
        preview->hide();
    }

    void priceIsShownWhole_data()
    {
        // The rows run from two characters ("8c") to eight ("1234.99c"), so the label is tried
        // both at its smallest and when it needs more room.
        QTest::addColumn<QString>("price");
        QTest::newRow("free") << QStringLiteral("free");
        QTest::newRow("whole") << QStringLiteral("8c");
        QTest::newRow("half") << QStringLiteral("40.5c");
        QTest::newRow("cents") << QStringLiteral("4.99c");
        QTest::newRow("four digits") << QStringLiteral("1234.99c");
    }
    void priceIsShownWhole()
    {
        QFETCH(QString, price);
        // The long title competes with the price for width, which is the case where a price could
        // be squeezed.
        show(fixture::addAsset(21, QStringLiteral("A title long enough to want all the room it can get")));
        m_panel->setPriceLabelText(price);
        // A changed text only marks the layout as outdated; the new sizes would come with a later
        // event. Activating it here makes the widths read below current.
        m_panel->layout()->activate();
        auto* label = part<QLabel>("PRICE_LBL_2");
        // contentsRect still includes the label's own margin, so the margin is added to the text's
        // width once for each side.
        const int needed = label->fontMetrics().horizontalAdvance(price) + label->margin() * 2;
        QVERIFY2(label->contentsRect().width() >= needed,
                 qPrintable(QStringLiteral("\"%1\" needs %2 px, the label gives %3")
                                .arg(price).arg(needed).arg(label->contentsRect().width())));
        // The floor of 45 pixels holds for a short price too, such as "8c".
        QVERIFY(label->width() >= 45);
        saveScreenshot(m_panel, QStringLiteral("details_price_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    }

    void outsideTextIsShownAsPlainText()
    {
        const QString markup = QStringLiteral("<b>Bold</b><img src=\"x.png\">");
        AssetClass* asset = fixture::addAsset(21, markup);
        asset->setModelPolys(markup);
        asset->setModelMesh(markup);
        m_panel->setPriceLabelText(markup);
        m_panel->setDetailsWidget(indexOf(asset));
        // A QLabel's default format guesses rich text from the tags it finds, so the format itself
        // is checked. That also covers labels whose present text holds no markup, such as the
        // counter.
        for (const char* name : {"ASSE_NAME_LBL_2", "PRICE_LBL_2", "POLYCOUNT_VALUE_LBL", "SIZE_VALUE_LBL",
                                 "TYPE_VALUE_LBL", "MESH_VALUE_LBL", "PreviewsNrLabel"}) {
            QVERIFY2(part<QLabel>(name)->textFormat() == Qt::PlainText, name);
        }
        QCOMPARE(part<QLabel>("MESH_VALUE_LBL")->text(), markup);
    }

    void theDescriptionLoadsNothingItNames()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath("secret.png");
        // The file really exists and is a valid picture. If it did not, the null resource checked
        // below would prove nothing about the panel.
        QVERIFY(testfiles::writeFile(picture, pngBytes(40, 40, Qt::red)));
        const QUrl file = QUrl::fromLocalFile(picture);
        const QUrl resource(QStringLiteral("qrc:/GRAPHIICS/Resources/no_preview.png"));
        const QUrl inlined(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(8, 8, Qt::red).toBase64()));
        AssetClass* asset = fixture::addAsset(31, "Chair");
        // The arg call with four strings replaces the markers in one pass, so a percent sign
        // inside one of the addresses is not taken for a marker.
        asset->setPostDescription(QStringLiteral("<p><i>Nice</i> chair</p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\"><img src=\"%4\">")
                                      .arg(file.toString(), picture, resource.toString(), inlined.toString()));
        m_panel->setDetailsWidget(indexOf(asset));
        QTextEdit* edit = part<QTextEdit>("ASSET_DESC_EDIT");
        edit->grab(); // lays the text out, which is when images are asked for
        QTextDocument* document = edit->document();
        // Covers four ways to name a picture: a file address, a bare path, a Qt resource and
        // inline data. The message is cut to 60 characters because the inline one carries the
        // whole picture.
        for (const QUrl& url : {file, QUrl(picture), resource, inlined})
            QVERIFY2(document->resource(QTextDocument::ImageResource, url).isNull(), qPrintable(url.toString().left(60)));
        QVERIFY2(edit->toHtml().contains("font-style:italic"), "the description keeps its formatting");
        // An image left in a document shows up in its plain text as an object replacement
        // character, so this comparison would fail even for an image that could not be loaded.
        QCOMPARE(edit->toPlainText(), QStringLiteral("Nice chair")); // no image left in the text
    }

    // What is laid out is bounded whatever the description holds: its images go
    // with their quoted '>' and all, a long one is shown by its head with a note,
    // and a run without spaces gets break opportunities.
    void descriptionsAreBoundedBeforeTheyAreLaidOut_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("shownStart");
        QTest::addColumn<bool>("cut");
        // The source is 93,000 characters long (31 for each of 3000 repeats), but without the
        // images only about 3000 remain. It must therefore not be cut: the limit applies to what
        // is shown, not to the markup.
        QTest::newRow("many images") << QStringLiteral("<p>Oak <b>table</b></p>")
                                            + QStringLiteral("<IMG alt=\"a > b\" src='t.png'/>x").repeated(3000)
                                     << QStringLiteral("Oak table") << false;
        QTest::newRow("one long run") << QStringLiteral("A").repeated(300000) << QStringLiteral("AAAA") << true;
        // Each repeat is six characters of source but shows as two, so 900,000 characters become
        // 300,000 shown. The expected start also checks that an entity is not left as "&amp;" or
        // split.
        QTest::newRow("a long rich run") << QStringLiteral("<p>") + QStringLiteral("B&amp;").repeated(150000) + "</p>"
                                         << QStringLiteral("B&B&") << true;
        // 320,000 characters with a space at least every few letters: the length limit applies
        // although no run needs breaking.
        QTest::newRow("a long plain text") << QStringLiteral("a chair of oak, ").repeated(20000)
                                           << QStringLiteral("a chair of oak, a chair") << true;
        QTest::newRow("short and plain") << QStringLiteral("A chair of oak.") << QStringLiteral("A chair of oak.") << false;
    }
    void descriptionsAreBoundedBeforeTheyAreLaidOut()
    {
        // The bounds that README names: 16384 characters shown, runs of at most 64.
        const int kMaxShownChars = 16 * 1024;
        const int kMaxRunChars = 64;
        QFETCH(QString, description);
        QFETCH(QString, shownStart);
        QFETCH(bool, cut);
        AssetClass* asset = fixture::addAsset(41, "Chair");
        asset->setPostDescription(description);
        m_panel->setDetailsWidget(indexOf(asset));
        QTextEdit* edit = part<QTextEdit>("ASSET_DESC_EDIT");
        QTextDocument* document = edit->document();
        // Zero-width spaces are the inserted break opportunities. They are taken out so that one
        // falling inside the expected start or the note does not spoil the match.
        const QString shown = edit->toPlainText().remove(QChar(0x200B));
        QVERIFY2(shown.startsWith(shownStart), qPrintable(shown.left(80)));
        QVERIFY2(!edit->toHtml().contains("<img"), "an image is left in the text");
        // The limit is 16384 + 2048 = 18432. The extra eighth leaves room for the note and for the
        // break characters, about 256 if one follows every 64 characters.
        QVERIFY2(document->characterCount() < kMaxShownChars + kMaxShownChars / 8,
                 qPrintable(QString::number(document->characterCount())));
        // Ends before the total, which differs from row to row.
        const QString note = QStringLiteral("[The description is long: only its first %1 of ").arg(kMaxShownChars);
        QCOMPARE(shown.contains(note), cut);
        // No line is longer than a run may be.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            int run = 0;
            for (const QChar c : text) {
                // isSpace is false for the zero-width space, so it is tested by itself. A run of
                // 64 characters passes and the 65th fails.
                run = (c.isSpace() || c == QChar(0x200B)) ? 0 : run + 1;
                QVERIFY2(run <= kMaxRunChars, qPrintable(text.left(80)));
            }
        }
        // The tag is a plain char pointer; comparing it with a QLatin1String compares the
        // characters, not the addresses.
        if (QTest::currentDataTag() == QLatin1String("one long run"))
            saveScreenshot(m_panel, QStringLiteral("details_long_description"));
    }

    void arrowsWrap_data()
    {
        QTest::addColumn<int>("previews");
        QTest::addColumn<QList<int>>("presses"); // +1 right, -1 left
        QTest::addColumn<QString>("counter");
        QTest::addColumn<int>("shown");
        QTest::newRow("left from the first of five") << 5 << QList<int>{-1} << "5/5" << 4;
        // Five presses go through 2, 3, 4 and 5 and then back to 1, so the last one does the
        // wrapping.
        QTest::newRow("right from the fifth") << 5 << QList<int>{1, 1, 1, 1, 1} << "1/5" << 0;
        QTest::newRow("right, right, left") << 5 << QList<int>{1, 1, -1} << "2/5" << 1;
        QTest::newRow("one preview, right") << 1 << QList<int>{1} << "1/1" << 0;
        QTest::newRow("one preview, left") << 1 << QList<int>{-1} << "1/1" << 0;
    }
    void arrowsWrap()
    {
        QFETCH(int, previews);
        QFETCH(QList<int>, presses);
        QFETCH(QString, counter);
        QFETCH(int, shown);
        show(assetWithPreviews(41, "Lamp", previews));
        // The local variable named counter hides the method of that name, hence the explicit this.
        QCOMPARE(this->counter(), QStringLiteral("1/%1").arg(previews));
        QCOMPARE(shownColour(), kColours.at(0));
        for (int press : presses)
            QTest::mouseClick(part<QPushButton>(press > 0 ? "RIGHT_BUTTON" : "LEFT_BUTTON"), Qt::LeftButton);
        QCOMPARE(this->counter(), counter);
        QCOMPARE(shownColour(), kColours.at(shown));
    }

    // A null role means the previews are still on their way. The panel then leaves picture and
    // counter as they were, here the second of three, even though the asset has changed.
    void previewsStillLoadingKeepThePicture()
    {
        show(assetWithPreviews(51, "Lamp", 3));
        QTest::mouseClick(part<QPushButton>("RIGHT_BUTTON"), Qt::LeftButton);
        AssetClass* loading = fixture::addAsset(52, "Loading"); // no preview names yet: the role is null
        show(loading);
        QCOMPARE(counter(), QStringLiteral("2/3"));
        QCOMPARE(shownColour(), kColours.at(1));
    }

    // Unlike a null role, a valid role that points to an empty list means there is nothing to
    // show, and the panel puts up its no-preview picture.
    void anEmptyPreviewListShowsTheNoPreviewPicture()
    {
        show(assetWithPreviews(61, "Lamp", 3));
        QList<QIcon> none;
        QStandardItemModel model(1, 1);
        // The role carries a pointer to the list, not a copy, so `none` must live until the panel
        // has read it. The small model serves because the panel reads the role through the index
        // it is given.
        model.setData(model.index(0, 0), QVariant::fromValue(&none), PreviewIconsRole);
        m_panel->setDetailsWidgetDecorator(model.index(0, 0));
        QCOMPARE(counter(), QStringLiteral("1/3")); // the previous asset's counter stays
        const QImage shown = part<QLabel>("IMAGE_PREVIEW")->pixmap(Qt::ReturnByValue).toImage();
        const QImage noPreview = QPixmap(":/GRAPHIICS/Resources/no_preview.png").toImage();
        QVERIFY2(!noPreview.isNull(), "the no-preview picture is in the resources");
        QCOMPARE(shown, noPreview);
    }

    void aClearedImageCacheLeavesTheArrowsOnTheirOwnCopy()
    {
        AssetClass* asset = assetWithPreviews(71, "Lamp", 5);
        show(asset);
        asset->removeImages(); // "Clear images cache" empties the record's lists in place
        // The record's lists are empty by now, so a correct second picture can come only from what
        // the panel kept for itself.
        QTest::mouseClick(part<QPushButton>("RIGHT_BUTTON"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("2/5"));
        QCOMPARE(shownColour(), kColours.at(1));
        QTest::mouseClick(part<QPushButton>("LEFT_BUTTON"), Qt::LeftButton);
        // From 2/5 the first press leads to 1/5 and the second wraps to 5/5, so the kept copy
        // still knows its full length.
        QTest::mouseClick(part<QPushButton>("LEFT_BUTTON"), Qt::LeftButton);
        QCOMPARE(counter(), QStringLiteral("5/5"));

        // The model fills the previews again and reports it: the panel takes the new list.
        asset->setPreviewsFileList({"n0-300x300.png", "n1-300x300.png"}, false);
        // Cyan is not among kColours, so seeing it proves that the new list replaced the old copy.
        // The counter going back from 5/5 to 1/2 shows that the position starts again as well.
        asset->setSinglePreview(colouredIcon(Qt::cyan));
        asset->setSinglePreview(colouredIcon(Qt::black));
        m_panel->setDetailsWidgetDecorator(indexOf(asset));
        QCOMPARE(counter(), QStringLiteral("1/2"));
        QCOMPARE(shownColour(), QColor(Qt::cyan));
    }

    void fullSizeRequestName_data()
    {
        QTest::addColumn<QString>("previewName");
        QTest::addColumn<QString>("requested");
        // The "-300x300" before the extension marks the small rendition, and the full-size name
        // lacks it: "2020/05/chair-300x300.jpg" becomes "2020/05/chair.jpg", with the folders
        // kept. The match is case-sensitive, so "-300X300" stays in the name.
        QTest::newRow("300x300 rendition") << "2020/05/chair-300x300.jpg" << "2020/05/chair.jpg";
        QTest::newRow("without rendition") << "2020/05/chair.jpg" << "2020/05/chair.jpg";
        QTest::newRow("case matters") << "chair-300X300.jpg" << "chair-300X300.jpg";
    }
    void fullSizeRequestName()
    {
        requireServer();
        QFETCH(QString, previewName);
        QFETCH(QString, requested);
        AssetClass* asset = assetWithPreviews(81, "Chair", 1);
        asset->setPreviewsFileList({previewName}, false);
        show(asset);
        // The spy is set up before the double click, so the request cannot slip past it.
        QSignalSpy asked(m_server, &HttpsTestServer::requestReceived);
        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.first().first().toString(), m_uploadPath + requested);
        QTRY_VERIFY(m_panel->bigPreview()->isVisible());
        QCOMPARE(m_panel->bigPreview()->windowModality(), Qt::ApplicationModal);
        m_panel->bigPreview()->hide();
    }

    void fullSizeWindowIsTitledAndEscClosesIt()
    {
        requireServer();
        AssetClass* asset = assetWithPreviews(82, "Walnut dining table with six chairs", 1);
        asset->setPreviewsFileList({QStringLiteral("table-300x300.jpg")}, false);
        show(asset);
        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        BigPreview* preview = m_panel->bigPreview();
        QTRY_VERIFY(preview->isVisible());
        // The window carries the asset's whole title, unlike the panel's name label, which may be
        // cut with "...".
        QCOMPARE(preview->windowTitle(), QStringLiteral("Walnut dining table with six chairs"));
        saveScreenshot(preview, QStringLiteral("detailswidgetform_full_size_window"));
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(!preview->isVisible());
    }

    void nothingIsRequestedWithoutAName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("select");
        // Three ways to have no name: a usable name but no selected index, a selected asset with
        // an empty list, and a selected asset whose one name is an empty string.
        QTest::newRow("no selection") << QStringList{"a.png"} << false;
        QTest::newRow("no names") << QStringList{} << true;
        QTest::newRow("empty name") << QStringList{""} << true;
    }
    void nothingIsRequestedWithoutAName()
    {
        requireServer();
        QFETCH(QStringList, names);
        QFETCH(bool, select);
        AssetClass* asset = fixture::addAsset(91, "Chair");
        asset->setPreviewsFileList(names, false);
        if (select)
            m_panel->setSelectedIndex(indexOf(asset));
        // The server counts requests over the whole run, so the test looks for a change in the
        // number instead of for zero.
        const int before = m_server->requests().size();
        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // That nothing arrives can be seen only by waiting: a request sent by mistake needs the
        // event loop to run before the server records it.
        QTest::qWait(200);
        QCOMPARE(m_server->requests().size(), before);
        QVERIFY(!m_panel->bigPreview()->isVisible());
    }

    void fullSizePicture_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QSize>("shown"); // of the picture, when it is shown
        // 300x600 scaled to 675 high is 337.5 wide, rounded to 338. In the next row, 40x30 becomes
        // 900x675. An invalid size in the other rows means that the picture must be refused.
        QTest::newRow("portrait fills the height") << pngBytes(300, 600, Qt::blue) << false << QSize(338, 675);
        QTest::newRow("small is enlarged") << pngBytes(40, 30, Qt::blue) << false << QSize(900, 675);
        QTest::newRow("server error") << QByteArray() << true << QSize();
        QTest::newRow("not a picture") << QByteArray("<html>moved</html>") << false << QSize();
        // One pixel past the limit, with the other side just 4 pixels, so the body stays small and
        // the side length alone is the reason for refusal.
        QTest::newRow("wider than the bound") << pngBytes(BigPreview::kMaxPictureSide + 1, 4, Qt::blue) << false << QSize();
        QTest::newRow("taller than the bound") << pngBytes(4, BigPreview::kMaxPictureSide + 1, Qt::blue) << false << QSize();
        // A valid PNG followed by zeros, which takes the body past the limit by the length of the
        // PNG. The picture at its head is small and readable, so the size of the body is what must
        // refuse it.
        QTest::newRow("body over the bound")
            << pngBytes(40, 30, Qt::blue) + QByteArray(int(BigPreview::kMaxBodyBytes), '\0') << false << QSize();
    }
    void fullSizePicture()
    {
        requireServer();
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        QFETCH(QSize, shown);
        // The file is named after the data row, for example "full/small_is_enlarged.png", so a
        // behaviour set for one row does not affect another.
        const QString name = QStringLiteral("full/%1.png").arg(QTest::currentDataTag()).replace(' ', '_');
        m_server->setFile(m_uploadPath + name, body);
        m_server->setBehaviour(m_uploadPath + name, fails ? HttpsTestServer::Behaviour::Fail : HttpsTestServer::Behaviour::Serve);
        AssetClass* asset = assetWithPreviews(101, "Chair", 1);
        asset->setPreviewsFileList({name}, false);
        show(asset);
        BigPreview* preview = m_panel->bigPreview();
        QProgressBar* bar = preview->findChild<QProgressBar*>();
        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The bar must be visible as soon as the double click returns. Its disappearance is then
        // the sign that the request has ended, whether with a picture or a refusal.
        QVERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);
        const QPixmap picture = preview->shownPicture();
        if (shown.isValid()) {
            QVERIFY(!preview->isShowingNoPreview());
            const int widest = QGuiApplication::primaryScreen()->availableGeometry().width();
            const QSize expected = shown.width() > widest ? shown.scaled(widest, 675, Qt::KeepAspectRatio) : shown;
            QCOMPARE(picture.size(), expected);
            QCOMPARE(centreColour(picture), QColor(Qt::blue));
            QCOMPARE(preview->height(), 675);
        } else {
            QVERIFY2(preview->isShowingNoPreview(), "a refused picture shows the no-preview picture");
            QCOMPARE(picture.toImage(), QPixmap(":/GRAPHIICS/Resources/no_preview.png").toImage());
        }
        saveScreenshot(preview, QStringLiteral("big_preview_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
        preview->hide();
    }

    void aWidePictureIsCappedToTheScreen()
    {
        requireServer();
        const int widest = QGuiApplication::primaryScreen()->availableGeometry().width();
        // At 675 pixels high this picture would be 6.75 times as wide as the screen, so the width
        // limit decides whatever screen the test runs on.
        m_server->setFile(m_uploadPath + "wide.png", pngBytes(widest * 4, 400, Qt::blue));
        AssetClass* asset = assetWithPreviews(111, "Chair", 1);
        asset->setPreviewsFileList({"wide.png"}, false);
        show(asset);
        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->bigPreview()->shownPicture().isNull(), 10000);
        QCOMPARE(m_panel->bigPreview()->shownPicture().width(), widest);
        QVERIFY(m_panel->bigPreview()->width() <= widest);
        m_panel->bigPreview()->hide();
    }

    // A strip within both bounds (a few hundred bytes) is scaled once to fit the
    // screen's width and the window's height together, never to 675 px high first.
    void aStripIsScaledOnceToFitTheScreen()
    {
        requireServer();
        const int widest = QGuiApplication::primaryScreen()->availableGeometry().width();
        m_server->setFile(m_uploadPath + "strip.png", pngBytes(BigPreview::kMaxPictureSide, 4, Qt::blue));
        AssetClass* asset = assetWithPreviews(112, "Chair", 1);
        asset->setPreviewsFileList({"strip.png"}, false);
        show(asset);
        // Declared outside the block so that the memory limit is lifted before the checks run, and
        // their own allocations do not count against it.
        QPixmap picture;
        {
            // Far less than the 3.7 GB that scaling it to 675 px high first would ask for.
            const TestMemoryLimit limit(512 * 1024 * 1024);
            QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            QProgressBar* bar = m_panel->bigPreview()->findChild<QProgressBar*>();
            QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);
            picture = m_panel->bigPreview()->shownPicture();
        }
        QVERIFY(!m_panel->bigPreview()->isShowingNoPreview());
        // The height follows from the width: 4 pixels times the scale that brings the longest
        // allowed side down to the screen. The lower bound of 1 covers a scale so small that the
        // height would round to 0.
        QCOMPARE(picture.size(), QSize(widest, qMax(1, qRound(4.0 * widest / BigPreview::kMaxPictureSide))));
        QVERIFY(m_panel->bigPreview()->width() <= widest);
        m_panel->bigPreview()->hide();
    }

    void aSecondRequestReplacesTheFirst()
    {
        requireServer();
        m_server->setFile(m_uploadPath + "slow.png", pngBytes(60, 60, Qt::red));
        // The stalled reply keeps the first download open until releaseStalled, so the second
        // request surely starts while the first is unfinished.
        m_server->setBehaviour(m_uploadPath + "slow.png", HttpsTestServer::Behaviour::Stall);
        m_server->setFile(m_uploadPath + "fast.png", pngBytes(60, 60, Qt::blue));
        AssetClass* asset = assetWithPreviews(121, "Chair", 2);
        asset->setPreviewsFileList({"slow.png", "fast.png"}, false);
        show(asset);
        BigPreview* preview = m_panel->bigPreview();
        QProgressBar* bar = preview->findChild<QProgressBar*>();
        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // Without this wait the second request could be sent before the first had reached the
        // server, and the late answer tested below would not exist.
        QTRY_COMPARE(m_server->stalledCount(), 1);
        bar->setValue(50); // as if the first download had come halfway
        QTest::mouseClick(part<QPushButton>("RIGHT_BUTTON"), Qt::LeftButton);
        QTest::mouseDClick(m_panel, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // A new request sets the bar back at once, before any of its data has come.
        QCOMPARE(bar->value(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);
        QCOMPARE(centreColour(preview->shownPicture()), QColor(Qt::blue));
        // Lets the first answer go after the second picture is shown. The wait gives it time to
        // arrive, and the picture must still be the blue one.
        m_server->releaseStalled();
        QTest::qWait(300);
        QCOMPARE(centreColour(preview->shownPicture()), QColor(Qt::blue));
        preview->hide();
    }
};

// Creates the QApplication that the widgets need and runs the private slots. The class is declared
// in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestDetailsWidgetForm)
#include "tst_detailswidgetform.moc"
