#pragma once

// Makes a painted list usable from the keyboard: the arrow keys walk its
// rows (the current row has the focus frame), Return or Enter opens the
// current row, and the menu key or Shift+F10 opens the current row's menu
// below it, its first item highlighted for Return. `menu` must show the menu
// with popup(), not exec(). Installed once per view; it lives as the view's
// child.

#include <QObject>
#include <QPoint>

#include <functional>

class QAbstractItemView;
class QMenu;
class QModelIndex;

class ListKeyboard : public QObject {
public:
    using Open = std::function<void(const QModelIndex& index)>;
    using Menu = std::function<void(const QModelIndex& index, const QPoint& globalPos)>;

    static ListKeyboard* install(QAbstractItemView* view, Open open, Menu menu);
    // Space opens the current row too, for lists whose rows are choices.
    ListKeyboard* openOnSpace() {
        m_spaceOpens = true;
        return this;
    }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ListKeyboard(QAbstractItemView* view, Open open, Menu menu);
    // The current row, made the first enabled one when there is none yet
    // (headers between the rows are not enabled).
    QModelIndex current() const;
    void openMenu();

    QAbstractItemView* m_view;
    Open m_open;
    Menu m_menu;
    bool m_spaceOpens = false;
};

// Shows a row's menu at `globalPos`, deleted once closed; an empty one is
// discarded unseen.
void popUpRowMenu(QMenu* menu, const QPoint& globalPos);
