/*
 * Carries a termination signal from its handler to Qt's event loop through a pipe. The pipe's ends
 * are global because a plain handler function has no object to reach, so one instance at a time
 * owns them. The pipe is opened before the handlers are installed and closed after they are
 * restored.
 */
#include "app/SessionEnd.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace nb {

namespace {

int pipeFds[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction previous[3];

// Only async-signal-safe calls here: the number goes down the pipe, errno is kept.
void OnSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (pipeFds[1] >= 0) (void)!::write(pipeFds[1], &b, 1);
    errno = saved;
}

}   // namespace

SessionEnd::SessionEnd(QObject* parent) : QObject(parent) {
    // A second instance keeps a null notifier_, so its destructor leaves the first one's pipe and
    // handlers alone.
    if (pipeFds[0] >= 0) return;   // one watcher per process
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::Drain);
    for (int i = 0; i < 3; ++i) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &sa, &previous[i]);
    }
}

SessionEnd::~SessionEnd() {
    if (!notifier_) return;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void SessionEnd::Drain() {
    unsigned char b = 0;
    // Signals waiting together give one report: SIGHUP (1) followed by SIGTERM (15) emits
    // requested(15).
    int last = 0;
    while (::read(pipeFds[0], &b, 1) == 1) last = b;
    if (last) emit requested(last);
}

}   // namespace nb
