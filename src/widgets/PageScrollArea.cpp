#include "widgets/PageScrollArea.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>

namespace {
const char* kScrollBarStyle =
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 110);"
    " border-radius: 3px; min-height: 32px; margin: 2px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

const char* kKeepsFocusInView = "corvenalKeepsFocusInView";

// One filter for the application: a focus event names the control, whose
// marked scroll areas are found up its parents.
class FocusInView : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) {
            return false;
        }
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
            reason != Qt::ShortcutFocusReason) {
            return false;
        }
        auto* focused = static_cast<QWidget*>(watched);
        for (QWidget* w = focused->parentWidget(); w != nullptr && !w->isWindow(); w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (area && area->property(kKeepsFocusInView).toBool() && area->widget() &&
                area->widget()->isAncestorOf(focused)) {
                area->ensureWidgetVisible(focused);
            }
        }
        return false;
    }
};
} // namespace

void keepFocusInView(QScrollArea* area) {
    static QPointer<FocusInView> installed;
    if (!installed && qApp) {
        installed = new FocusInView(qApp);
        qApp->installEventFilter(installed);
    }
    area->setProperty(kKeepsFocusInView, true);
}

QScrollArea* makePageScrollArea(const QString& objectName, Qt::ScrollBarPolicy vertical) {
    auto* scroll = new QScrollArea();
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(vertical);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
    keepFocusInView(scroll);
    return scroll;
}
