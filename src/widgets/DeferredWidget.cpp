#include "widgets/DeferredWidget.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>

namespace {
// One build per turn: a zero timer fires once per pass of the loop, with the
// window's input and paints handled between two passes.
class BuildQueue : public QObject {
public:
    static BuildQueue& shared() {
        static auto* queue = new BuildQueue();
        return *queue;
    }
    void add(DeferredWidget* widget) {
        m_waiting.emplace_back(widget);
        if (!m_timer.isActive()) {
            m_timer.start();
        }
    }

private:
    BuildQueue() {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { buildNext(); });
    }
    void buildNext() {
        while (!m_waiting.empty()) {
            QPointer<DeferredWidget> next = m_waiting.front();
            m_waiting.pop_front();
            if (next && !next->isBuilt()) {
                next->build();
                break;
            }
        }
        if (!m_waiting.empty()) {
            m_timer.start();
        }
    }

    std::deque<QPointer<DeferredWidget>> m_waiting;
    QTimer m_timer;
};
} // namespace

DeferredWidget::DeferredWidget(std::function<QWidget*()> factory, QWidget* parent)
    : QWidget(parent), m_factory(std::move(factory)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    BuildQueue::shared().add(this);
}

void DeferredWidget::build() {
    if (m_built) {
        return;
    }
    m_built = true;
    const std::function<QWidget*()> factory = std::move(m_factory);
    m_content = factory ? factory() : nullptr;
    if (m_content) {
        layout()->addWidget(m_content);
        // At once, so it appears (and hears of its appearance) on this turn.
        if (isVisible()) {
            // At its place's width first: showing lays it out at once, and
            // a layout at a stand-in width is work the page's layout redoes.
            const int w = width();
            m_content->resize(w, m_content->hasHeightForWidth() ? m_content->heightForWidth(w)
                                                                : m_content->sizeHint().height());
            m_content->show();
        }
    }
    emit built(m_content);
}
