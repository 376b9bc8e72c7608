// Every picture the window names by resource path is compiled in, under exactly
// that path, at the size the window lays it out for; the fonts register and the
// tile painter's family names resolve to them.
#include "CorvaneFonts.h"
#include "Screenshot.h"

#include <QCryptographicHash>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QtTest>

namespace {

struct Picture
{
    const char* path;
    QSize size;
};

// Sizes in the file names, the details arrows (icon size 39 x 86) and the detail
// panel's "no preview" picture (290 x 245) are the window's; the others are the
// ones the window's widgets show them at (the logo fits the login dialog's 181 x 51
// label, the toolbox page icons the window's 24 x 24 icon size).
const Picture kPictures[] = {
    {":/LOGO/Resources/Kiv_logo_white.png", {180, 50}},
    {":/ICONS/Resources/ico.png", {256, 256}},
    {":/ICONS/Resources/signal_red_20x20.png", {20, 20}},
    {":/ICONS/Resources/signal_orange_20x20.png", {20, 20}},
    {":/ICONS/Resources/signal_green_20x20.png", {20, 20}},
    {":/ICONS/Resources/categories_ico.png", {24, 24}},
    {":/ICONS/Resources/categories_ico_active.png", {24, 24}},
    {":/ICONS/Resources/fav_icon_1.png", {24, 24}},
    {":/ICONS/Resources/tags_icon_1.png", {24, 24}},
    {":/ICONS/Resources/tags_icon_1_active.png", {24, 24}},
    {":/ICONS/Resources/dnlw_icon.png", {16, 16}},
    {":/ICONS/Resources/cart_icon.png", {16, 16}},
    {":/ICONS/Resources/right_arrow_yellow.png", {10, 10}},
    {":/ICONS/Resources/down_arrow_yellow.png", {10, 10}},
    {":/ICONS/Resources/search_ico_21x21.png", {21, 21}},
    {":/GRAPHIICS/Resources/no_preview_128x128.png", {128, 128}},
    {":/GRAPHIICS/Resources/no_preview.png", {290, 245}},
    {":/GRAPHIICS/Resources/hinge_ico.png", {6, 36}},
    {":/BUTTONS/Resources/user_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/settings_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/listView_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/listView_ACTIVE_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/tilesView_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/tilesView_ACTIVE_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/merge_button_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/merge_button_50x50_active.png", {50, 50}},
    {":/BUTTONS/Resources/xref_button_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/xref_button_50x50_active.png", {50, 50}},
    {":/BUTTONS/Resources/replace_button_50x50.png", {50, 50}},
    {":/BUTTONS/Resources/replace_button_50x50_hover.png", {50, 50}},
    {":/BUTTONS/Resources/replace_button_50x50_active.png", {50, 50}},
    {":/BUTTONS/Resources/play_btn.png", {16, 16}},
    {":/BUTTONS/Resources/play_btn_pointed.png", {16, 16}},
    {":/BUTTONS/Resources/play_btn_clicked.png", {16, 16}},
    {":/BUTTONS/Resources/pause_btn.png", {16, 16}},
    {":/BUTTONS/Resources/pause_btn_pointed.png", {16, 16}},
    {":/BUTTONS/Resources/pause_btn_clicked.png", {16, 16}},
    {":/BUTTONS/Resources/delete_btn.png", {16, 16}},
    {":/BUTTONS/Resources/delete_btn_pointed.png", {16, 16}},
    {":/BUTTONS/Resources/delete_btn_clicked.png", {16, 16}},
    {":/BUTTONS/Resources/queue_btn.png", {20, 20}},
    {":/BUTTONS/Resources/queue_btn_pushed.png", {20, 20}},
    {":/DETAILS_FORM/Resources/DetailsFormIcons/images_left.png", {39, 86}},
    {":/DETAILS_FORM/Resources/DetailsFormIcons/images_right.png", {39, 86}},
    {":/buttons/Resources/heart_unset.png", {20, 20}},
    {":/buttons/Resources/heart_hover.png", {20, 20}},
    {":/buttons/Resources/heart_set.png", {20, 20}},
    {":/buttons/Resources/ListDelegateIcons/downloadNormal.png", {32, 32}},
    {":/buttons/Resources/ListDelegateIcons/downloadPushed.png", {32, 32}},
    {":/buttons/Resources/ListDelegateIcons/downloadHover.png", {32, 32}},
    {":/buttons/Resources/ListDelegateIcons/downloadInProgres.png", {32, 32}},
    {":/buttons/Resources/ListDelegateIcons/downloadFinished.png", {32, 32}},
};

QImage readPicture(const QString& path, QString* problem)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        *problem = QStringLiteral("%1: %2").arg(path, reader.errorString());
    return image.convertToFormat(QImage::Format_ARGB32);
}

// True when the picture holds more than one colour: a drawing, not a blank fill.
bool isDrawn(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void pictureHasItsSize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        for (const Picture& picture : kPictures)
            QTest::newRow(picture.path) << QString::fromLatin1(picture.path) << picture.size;
    }

    void pictureHasItsSize()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QString problem;
        const QImage image = readPicture(path, &problem);
        QVERIFY2(!image.isNull(), qPrintable(problem));
        QCOMPARE(image.size(), size);
        QVERIFY2(isDrawn(image), qPrintable(path + QStringLiteral(" is one flat colour")));
    }

    // Each state of a button (normal, hover, pressed, active) and each light is a
    // picture of its own: two paths that show the same picture are a wrong alias.
    void noTwoPathsShowTheSamePicture()
    {
        QHash<QByteArray, QString> seen;
        for (const Picture& picture : kPictures) {
            QString problem;
            const QImage image = readPicture(QString::fromLatin1(picture.path), &problem);
            QVERIFY2(!image.isNull(), qPrintable(problem));
            const QByteArray digest = QCryptographicHash::hash(
                QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())),
                QCryptographicHash::Sha1);
            const QString earlier = seen.value(digest);
            QVERIFY2(earlier.isEmpty(), qPrintable(QStringLiteral("%1 shows the same picture as %2")
                                                       .arg(QString::fromLatin1(picture.path), earlier)));
            seen.insert(digest, QString::fromLatin1(picture.path));
        }
    }

    void fontsRegister_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("weight");
        QTest::newRow("Montserrat") << "Montserrat" << int(QFont::Normal);
        QTest::newRow("Montserrat bold") << "Montserrat" << int(QFont::Bold);
        QTest::newRow("tile painter's regular") << "Montserrat-Regular" << int(QFont::Normal);
        QTest::newRow("tile painter's bold") << "Montserrat-Bold" << int(QFont::Bold);
    }

    void fontsRegister()
    {
        QFETCH(QString, family);
        QFETCH(int, weight);
        QVERIFY(registerCorvaneFonts());
        QVERIFY2(registerCorvaneFonts(), "a second call must answer as the first");
        const QStringList styles = QFontDatabase().styles(QStringLiteral("Montserrat"));
        QVERIFY2(styles.contains(QStringLiteral("Regular")) && styles.contains(QStringLiteral("Bold")),
                 qPrintable(styles.join(QLatin1Char(','))));
        // One substitute each, however often the fonts are registered.
        QCOMPARE(QFont::substitutes(QStringLiteral("Montserrat-Regular")).size(), 1);
        QCOMPARE(QFont::substitutes(QStringLiteral("Montserrat-Bold")).size(), 1);

        QFont font(family);
        font.setPixelSize(12);
        font.setWeight(weight);
        const QFontInfo info(font);
        QCOMPARE(info.family(), QStringLiteral("Montserrat"));
        QCOMPARE(info.bold(), weight >= QFont::Bold);
    }

    // A picture of every resource on the window's background, for a reader to look at.
    void sheetOfEveryPicture()
    {
        QWidget sheet;
        sheet.setStyleSheet(QStringLiteral("QWidget { background: rgb(49, 50, 53); color: #fecd27; }"));
        auto* grid = new QGridLayout(&sheet);
        int cell = 0;
        for (const Picture& picture : kPictures) {
            auto* label = new QLabel(&sheet);
            label->setPixmap(QPixmap(QString::fromLatin1(picture.path)));
            label->setAlignment(Qt::AlignCenter);
            label->setToolTip(QString::fromLatin1(picture.path));
            QVERIFY2(!label->pixmap(Qt::ReturnByValue).isNull(), picture.path);
            grid->addWidget(label, cell / 9, cell % 9);
            ++cell;
        }
        saveScreenshot(&sheet, QStringLiteral("resources-sheet"));
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
