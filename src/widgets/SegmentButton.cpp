#include "widgets/SegmentButton.h"

#include "widgets/FocusFrame.h"
#include "widgets/ThemeColors.h"

#include <QPainter>

QRectF SegmentButton::focusFrameRect() const {
    // Inside the 1-pixel border, clear of the rounded outer corners.
    return QRectF(rect()).adjusted(3, 3, -3, -3);
}

void SegmentButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QPainter painter(this);
    FocusFrame::paint(&painter, focusFrameRect(), 4,
                      isChecked() ? ThemeColors::onAccent() : ThemeColors::accent.current());
}
