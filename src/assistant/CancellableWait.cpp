#include "assistant/CancellableWait.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

QCoro::Task<void> cancellableWait(std::chrono::milliseconds duration, CancelToken token) {
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    // A cancel fires the timer at once; the check after the wait tells the
    // two endings apart.
    QObject::connect(token.state(), &CancelState::cancelled, &timer, [&timer] { timer.start(0); });
    timer.start(duration);
    co_await timer;
    token.throwIfCancelled();
}
