#pragma once

#include <QScrollArea>

// A page's vertical scroll area: frameless, its content as wide as the page,
// with a thin neutral-grey bar that reads in the light and the dark appearance.
// It keeps the control that the keyboard focuses in view (keepFocusInView).
QScrollArea* makePageScrollArea(const QString& objectName,
                                Qt::ScrollBarPolicy vertical = Qt::ScrollBarAsNeeded);

// Scrolls `area` to every control inside it that Tab, Shift+Tab or a
// shortcut focuses, however the focus came there: QScrollArea itself does so
// only for Tab pressed inside it, not when the focus comes from outside
// (Shift+Tab from the window's sidebar lands on the page's last control). A
// click that focuses a control does not scroll, so the press and the release
// stay on the same control.
void keepFocusInView(QScrollArea* area);
