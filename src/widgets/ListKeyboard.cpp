#include "widgets/ListKeyboard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

ListKeyboard* ListKeyboard::install(QAbstractItemView* view, Open open, Menu menu) {
    return new ListKeyboard(view, std::move(open), std::move(menu));
}

ListKeyboard::ListKeyboard(QAbstractItemView* view, Open open, Menu menu)
    : QObject(view), m_view(view), m_open(std::move(open)), m_menu(std::move(menu)) {
    view->setFocusPolicy(Qt::StrongFocus);
    view->installEventFilter(this);
}

QModelIndex ListKeyboard::current() const {
    QModelIndex index = m_view->currentIndex();
    if (index.isValid() || !m_view->model()) {
        return index;
    }
    const int rows = m_view->model()->rowCount(m_view->rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex candidate = m_view->model()->index(row, 0, m_view->rootIndex());
        if (candidate.flags() & Qt::ItemIsEnabled) {
            m_view->selectionModel()->setCurrentIndex(candidate, QItemSelectionModel::NoUpdate);
            return candidate;
        }
    }
    return index;
}

void ListKeyboard::openMenu() {
    const QModelIndex index = current();
    if (!index.isValid() || !m_menu) {
        return;
    }
    m_view->scrollTo(index);
    const QRect rect = m_view->visualRect(index);
    m_menu(index, m_view->viewport()->mapToGlobal(QPoint(rect.left() + rect.width() / 2, rect.bottom())));
    // Opened from the keyboard, the menu starts on its first item, so the
    // item it shows highlighted is the one Return picks.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && !menu->activeAction()) {
        for (QAction* action : menu->actions()) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
        }
    }
}

bool ListKeyboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view) {
        return false;
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        // The first row shows the focus frame at once.
        current();
        m_view->viewport()->update();
        return false;
    case QEvent::ContextMenu:
        // X11 also sends the menu key as a context-menu event at the pointer,
        // just before the key press that opens the menu here.
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (menuKey || shiftF10) {
            openMenu();
            return true;
        }
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                           (m_spaceOpens && key->key() == Qt::Key_Space);
        if (opens && m_open) {
            const QModelIndex index = current();
            if (index.isValid()) {
                m_open(index);
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

void popUpRowMenu(QMenu* menu, const QPoint& globalPos) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        menu->close();
        return;
    }
    menu->popup(globalPos);
}
