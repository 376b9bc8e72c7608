// A drop target in a process of its own, as a host application's window is one:
// it takes a copy of whatever is dropped on it and prints what the drop delivered.
//   corvane_drop_target X Y WIDTH HEIGHT
// Lines on standard output: "ready" once its window is painted; for each drop one
// "format NAME BYTES MD5" per offered format, one "url PATH" per file URL, then
// "dropped".
#include <QApplication>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class DropTarget : public QWidget
{
public:
    DropTarget() { setAcceptDrops(true); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shown) // painted: the window is on the screen
            std::printf("ready\n");
        m_shown = true;
        QPainter painter(this);
        painter.fillRect(rect(), m_dropped ? QColor(1, 170, 235) : QColor(70, 72, 75));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_dropped ? QStringLiteral("dropped") : QStringLiteral("drop here"));
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *mime = event->mimeData();
        for (const QString &format : mime->formats()) {
            const QByteArray data = mime->data(format);
            std::printf("format %s %d %s\n", qPrintable(format), int(data.size()),
                        QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().constData());
        }
        for (const QUrl &url : mime->urls())
            std::printf("url %s\n", qPrintable(url.toLocalFile()));
        std::printf("dropped\n");
        event->setDropAction(Qt::CopyAction);
        event->accept();
        m_dropped = true;
        update();
    }

private:
    bool m_shown = false;
    bool m_dropped = false;
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: corvane_drop_target X Y WIDTH HEIGHT\n");
        return 2;
    }
    DropTarget target;
    target.setWindowTitle(QStringLiteral("drop target"));
    target.setGeometry(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    target.show();
    return app.exec();
}
