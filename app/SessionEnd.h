#pragma once
// The ends of a session that do not come through the main window's close: SIGTERM (a system
// shutdown), SIGHUP (a closed terminal) and SIGINT. The signal handler only writes the
// signal's number to a pipe; a socket notifier on the pipe's other end reports it on the
// user-interface thread, where the program ends the normal way.

#include <QObject>

class QSocketNotifier;

namespace nb {

class SessionEnd : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(QObject* parent = nullptr);
    // Restores the signals' previous handlers.
    ~SessionEnd() override;
    bool Installed() const { return notifier_ != nullptr; }

signals:
    void requested(int signalNumber);

private:
    void Drain();
    QSocketNotifier* notifier_ = nullptr;
};

}   // namespace nb
