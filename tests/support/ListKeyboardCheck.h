#pragma once

// Drives a list from the keyboard as a user does: Tab reaches it, the focus
// shows its current row, the arrows walk the rows, the menu key or Shift+F10
// opens the row's menu (its first item highlighted for Return), and keys
// beside those open nothing. Each area's list tests call it on the real view.

#include <QColor>
#include <QImage>
#include <QKeySequence>
#include <QRect>
#include <QStringList>

#include <vector>

class QAbstractItemView;
class QMenu;
class QWidget;

namespace testsupport {

struct KeyPress {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString name() const { return QKeySequence(QKeyCombination(modifiers, key)).toString(); }
};

// The keys that open the current row's menu.
const std::vector<KeyPress>& rowMenuKeys();
// Keys beside them that must open nothing: F10 alone, with Ctrl, Alt or
// Ctrl+Shift, Shift with another F key, and a plain letter.
const std::vector<KeyPress>& notRowMenuKeys();

// The popup menu on screen now, or null.
QMenu* shownPopupMenu();
// Its items' texts in order, separators left out.
QStringList menuTexts(const QMenu* menu);
// Closes every popup and waits until none is left.
void closePopups();

// Activates the window of `target` and presses Tab from the start of its
// focus chain, as from the sidebar before the page: true when the focus
// reaches `target` before the chain comes round again.
bool tabReaches(QWidget* target);

// Whether the current row is painted differently with the focus than
// without it: the focus ring. The list must have the focus.
bool paintsItsFocus(QAbstractItemView* list);

// Whether `widget` looks different with the keyboard focus than without it:
// its focus mark. Gives it the focus (its window active) and leaves it there.
bool showsItsFocus(QWidget* widget);

// How many pixels of `within` (all of the pictures when empty) the focus
// mark painted in `color`: those that differ between a grab with the focus
// and one without, and that are near `color` with it. A clear frame down an
// edge gives about twice that edge's length; a faint dotted line or a change
// elsewhere gives none there.
int focusMarkPixels(const QImage& focused, const QImage& unfocused, const QColor& color,
                    const QRect& within = QRect());

// Gives `widget` the focus (its window active), grabs it with and without the
// focus, leaves it with the focus and counts focusMarkPixels within `band`
// (of the widget); -1 when it could not be given the focus.
int focusMarkPixelsOf(QWidget* widget, const QColor& color, const QRect& band);

// Whether `widget` (an icon button, a row) shows the focus frame in the
// accent clear down its left edge while it has the keyboard focus, clear of
// the rounded corners. Gives it the focus and leaves it there.
bool showsAFocusFrame(QWidget* widget);

// How a list marks its current row: with a focus ring painted while it has
// the focus, or by its rows' own widgets (the caller checks those).
enum class CurrentRowLook { focusRing, rowWidgets };

// The whole walk over a list that has the focus and two rows or more: its
// first row is current, Down makes the second current, every row-menu key
// pops up `menu` (empty: no menu at all) with its first item active, and the
// other keys pop up nothing. Ends on the second row with no menu open.
void walkRowsAndMenus(QAbstractItemView* list, const QStringList& menu,
                      CurrentRowLook look = CurrentRowLook::focusRing);

} // namespace testsupport
