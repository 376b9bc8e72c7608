#ifndef EXITSIGNALS_H
#define EXITSIGNALS_H

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as events of the event loop: while an object of this
// class lives, those signals no longer end the process on the spot; `received`
// is emitted from the event loop instead, and the receiver ends the program in
// order (main closes the window, which writes the cache file, and quits). The
// handler only writes the signal's number to a pipe, which a socket notifier
// reads. One object at a time; its destruction restores the default actions.
class ExitSignals : public QObject
{
    Q_OBJECT
public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

    // False when the pipe or a handler could not be set up (the signals then
    // keep their default action).
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

#endif // EXITSIGNALS_H
