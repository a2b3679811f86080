#pragma once

// The menu of a session row for the menu key and Shift+F10: the row's delete
// button as a menu item. The Sessions section's list and a workspace's
// session cards share it.

#include "workspaces/ui/SessionListModels.h"

#include <QPoint>

#include <functional>

class QWidget;

// Pops up, owned by `owner`, a menu whose one item "Delete" calls `onDelete`.
void popUpSessionDeleteMenu(QWidget* owner, const QPoint& globalPos, std::function<void()> onDelete);

// The menu of `row` of `rows` at `globalPos`. "Delete" calls `askDelete` with
// the row that holds the session when it is chosen, wherever a refresh while
// the menu is open moved it; nothing when the session has gone meanwhile.
template <class Row>
void popUpSessionRowMenu(QWidget* owner, const SessionRowListModel<Row>& rows, int row,
                         const QPoint& globalPos, std::function<void(int row)> askDelete) {
    if (row < 0 || row >= rows.rowCount()) {
        return;
    }
    popUpSessionDeleteMenu(owner, globalPos,
                           [&rows, id = rows.row(row).id, askDelete = std::move(askDelete)] {
                               for (int i = 0; i < rows.rowCount(); ++i) {
                                   if (rows.row(i).id == id) {
                                       askDelete(i);
                                       return;
                                   }
                               }
                           });
}
