// The queue button: its toggle signal, the colours of one blink, a blink restarted
// by a second queued asset, and the button's look after a blink.
#include "CorvaneFonts.h"
#include "DownloaderButtonWidget.h"
#include "Screenshot.h"

#include <QPushButton>
#include <QtTest>

namespace {

// Compared with the button's style sheet as plain text, so spacing, case and the missing semicolon
// count as much as the colour.
const QString kYellow = QStringLiteral("background-color: #c7ba00");
const QString kGrey = QStringLiteral("background-color: #313235");

// Records every style sheet the button is given, in order.
class StyleRecorder : public QObject
{
public:
    // The button must outlive the reads made here, which holds because each recorder is a local of
    // a test and the button goes in cleanup(). QObject drops the event filter by itself when the
    // recorder is destroyed first.
    explicit StyleRecorder(QPushButton *button)
        : m_button(button)
    {
        button->installEventFilter(this);
    }
    QStringList sheets;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // One entry is added per StyleChange event, not per new text, so the same sheet set twice
        // in a row shows up twice. secondItemRestartsBlink() depends on that.
        if (watched == m_button && event->type() == QEvent::StyleChange)
            sheets << m_button->styleSheet();
        // False passes the event on, so the button still restyles itself while it is being
        // recorded.
        return false;
    }

private:
    QPushButton *m_button;
};

// The sheets expected from the first ticks of a blink: odd ticks yellow, even ticks grey. blink(3)
// gives yellow, grey, yellow.
QStringList blink(int ticks)
{
    QStringList sheets;
    for (int tick = 1; tick <= ticks; ++tick)
        sheets << (tick % 2 ? kYellow : kGrey);
    return sheets;
}

} // namespace

class TestDownloaderButtonWidget : public QObject
{
    Q_OBJECT
private:
    // The only owning pointer: the widget is a child of the window and the button lies below the
    // widget, so deleting the window frees all three.
    QWidget *m_window = nullptr;
    DownloaderButtonWidget *m_widget = nullptr;
    QPushButton *m_button = nullptr;

private slots:
    void initTestCase()
    {
        registerCorvaneFonts();
    }
    void init()
    {
        m_window = new QWidget;
        // The same colour as kGrey, since 49, 50, 53 is 31, 32, 35 in hexadecimal.
        m_window->setStyleSheet(QStringLiteral("QWidget { background-color: rgb(49, 50, 53); }"));
        m_window->resize(200, 40);
        m_widget = new DownloaderButtonWidget(12, 34, m_window);
        m_widget->setGeometry(30, 21, 135, 19);
        // Looked up by object name, so renaming the button in the widget fails the check below
        // before a test body can use a null pointer.
        m_button = m_widget->findChild<QPushButton *>(QStringLiteral("QUEUE_BTN"));
        QVERIFY(m_button);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanup()
    {
        delete m_window;
    }

    void formAndPosition();
    void toggleEmitsOnceWithState();
    void blinkColourSequence();
    void secondItemRestartsBlink();
    void looksAsBeforeAfterBlink();
};

void TestDownloaderButtonWidget::formAndPosition()
{
    // The position handed to the constructor, not the current one: init() has since moved the
    // widget to (30, 21).
    QCOMPARE(m_widget->initialPosition(), QPoint(12, 34));
    QCOMPARE(m_widget->objectName(), QStringLiteral("DownloaderButtonWidget"));
    QCOMPARE(m_button->text(), QStringLiteral("DOWNLOADER"));
    // The trailing space belongs to the expected text.
    QCOMPARE(m_button->toolTip(), QStringLiteral("Click to open download queue window "));
    QVERIFY(m_button->isCheckable());
    QVERIFY(!m_button->isChecked());
    QVERIFY(!m_widget->isBlinking());
    saveScreenshot(m_window, QStringLiteral("queue_button"));
}

void TestDownloaderButtonWidget::toggleEmitsOnceWithState()
{
    QSignalSpy toggles(m_widget, &DownloaderButtonWidget::ButtonToggledSignal);
    QTest::mouseClick(m_button, Qt::LeftButton);
    QTest::mouseClick(m_button, Qt::LeftButton);
    QCOMPARE(toggles.count(), 2);
    QCOMPARE(toggles.at(0).first().toBool(), true);
    QCOMPARE(toggles.at(1).first().toBool(), false);
    // Blinking does not touch the checked state.
    m_widget->StartBlinking();
    // The wait runs the event loop, without which the blink timer could not tick.
    QTRY_VERIFY_WITH_TIMEOUT(!m_widget->isBlinking(), 4000);
    QCOMPARE(toggles.count(), 2);
    QVERIFY(!m_button->isChecked());
}

void TestDownloaderButtonWidget::blinkColourSequence()
{
    // Installed before the blink starts so that the first tick is recorded too.
    StyleRecorder recorder(m_button);
    QElapsedTimer clock;
    clock.start();
    m_widget->StartBlinking();
    QVERIFY(m_widget->isBlinking());
    // The condition holds only between the first and the second tick, so it is polled straight
    // after the start.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.sheets.size() == 1, 1000);
    QCOMPARE(recorder.sheets.first(), kYellow);
    saveScreenshot(m_window, QStringLiteral("queue_button_blinking"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_widget->isBlinking(), 4000);
    // Ten ticks of 200 ms: no sooner than about two seconds.
    QVERIFY2(clock.elapsed() >= 1800, qPrintable(QStringLiteral("ended after %1 ms").arg(clock.elapsed())));
    // Eleven entries: ten ticks ending in grey, then the empty sheet that restores the normal
    // look.
    QCOMPARE(recorder.sheets, blink(10) << QString());
}

void TestDownloaderButtonWidget::secondItemRestartsBlink()
{
    StyleRecorder recorder(m_button);
    m_widget->StartBlinking();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.sheets.size() == 3, 2000);
    m_widget->StartBlinking();
    // Since + binds tighter than <<, the list compared below has 3 + 10 + 1 = 14 entries. The
    // third and fourth are both yellow, which marks the restart; an empty sheet between them would
    // mean the first blink had ended on its own.
    QTRY_VERIFY_WITH_TIMEOUT(!m_widget->isBlinking(), 4000);
    // One continuous blink: three ticks, then ten more from the start, then the normal look.
    QCOMPARE(recorder.sheets, blink(3) + blink(10) << QString());
}

void TestDownloaderButtonWidget::looksAsBeforeAfterBlink()
{
    // Taken before the blink, as the reference for both the difference and the final match.
    const QImage before = m_window->grab().toImage();
    m_widget->StartBlinking();
    QTRY_VERIFY_WITH_TIMEOUT(m_button->styleSheet() == kYellow, 1000);
    QVERIFY(m_window->grab().toImage() != before);
    QTRY_VERIFY_WITH_TIMEOUT(!m_widget->isBlinking(), 4000);
    // The sheet is checked apart from the pixels: a leftover kGrey could look much like the
    // window's own background.
    QCOMPARE(m_button->styleSheet(), QString());
    QCOMPARE(m_window->grab().toImage(), before);
}

QTEST_MAIN(TestDownloaderButtonWidget)
#include "tst_downloaderbuttonwidget.moc"
