#include "widgets/FirstPaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace FirstPaint {
namespace {

class Watcher : public QObject {
public:
    Watcher(QWidget& window, std::function<void()> work, int fallbackMs)
        : QObject(&window), m_work(std::move(work)) {
        window.installEventFilter(this);
        QTimer::singleShot(fallbackMs, this, [this] { run(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            watched->removeEventFilter(this);
            // After the paint event returns and the picture is flushed.
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run() {
        if (!m_work) {
            return;
        }
        std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        deleteLater();
        work();
    }

    std::function<void()> m_work;
    bool m_painted = false;
};

} // namespace

void after(QWidget& window, std::function<void()> work, int fallbackMs) {
    new Watcher(window, std::move(work), fallbackMs);
}

} // namespace FirstPaint
