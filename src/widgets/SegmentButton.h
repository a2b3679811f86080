#pragma once

// One segment of a segmented picker: a checkable push button (styled by its
// picker) that draws the focus frame (FocusFrame) inside its edges while it
// has the focus, in the colour that reads on its ground, chosen or not.

#include <QPushButton>
#include <QRectF>

class SegmentButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // Where the frame goes, inside the segment's border.
    QRectF focusFrameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
