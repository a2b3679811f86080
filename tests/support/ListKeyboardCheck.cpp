#include "support/ListKeyboardCheck.h"

#include "support/TestSupport.h"
#include "widgets/ThemeColors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace testsupport {

const std::vector<KeyPress>& rowMenuKeys() {
    static const std::vector<KeyPress> keys = {{Qt::Key_Menu, Qt::NoModifier},
                                               {Qt::Key_F10, Qt::ShiftModifier}};
    return keys;
}

const std::vector<KeyPress>& notRowMenuKeys() {
    static const std::vector<KeyPress> keys = {
        {Qt::Key_F10, Qt::NoModifier},   {Qt::Key_F10, Qt::ControlModifier},
        {Qt::Key_F10, Qt::AltModifier},  {Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_F9, Qt::ShiftModifier}, {Qt::Key_F11, Qt::ShiftModifier},
        {Qt::Key_M, Qt::NoModifier},
    };
    return keys;
}

QMenu* shownPopupMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    if (menu) {
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                texts << action->text();
            }
        }
    }
    return texts;
}

void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        QCoreApplication::processEvents();
    }
}

bool tabReaches(QWidget* target) {
    QWidget* window = target->window();
    window->activateWindow();
    if (!waitUntil([&] { return window->isActiveWindow(); })) {
        return false;
    }
    // Start before the first widget of the chain, as the sidebar is.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    QTest::keyClick(window, Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    for (int presses = 0; presses < 200 && QApplication::focusWidget(); ++presses) {
        if (QApplication::focusWidget() == target) {
            return true;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first) {
            break;
        }
    }
    return QApplication::focusWidget() == target;
}

bool paintsItsFocus(QAbstractItemView* list) {
    const QModelIndex current = list->currentIndex();
    if (!current.isValid() || !list->hasFocus()) {
        return false;
    }
    const QRect row = list->visualRect(current);
    const QImage focused = list->viewport()->grab(row).toImage();
    list->clearFocus();
    const QImage unfocused = list->viewport()->grab(row).toImage();
    list->setFocus(Qt::TabFocusReason);
    waitUntil([&] { return list->hasFocus(); });
    return focused != unfocused;
}

int focusMarkPixels(const QImage& focused, const QImage& unfocused, const QColor& color,
                    const QRect& within) {
    const QImage a = focused.convertToFormat(QImage::Format_ARGB32);
    const QImage b = unfocused.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size()) {
        return 0;
    }
    const QRect area = within.isNull() ? a.rect() : within.intersected(a.rect());
    const auto near = [&color](QRgb pixel) {
        // Antialiased edges blend into the ground: within a quarter of the range.
        return std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green()) +
                   std::abs(qBlue(pixel) - color.blue()) <=
               3 * 64;
    };
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb with = a.pixel(x, y);
            count += with != b.pixel(x, y) && near(with) ? 1 : 0;
        }
    }
    return count;
}

int focusMarkPixelsOf(QWidget* widget, const QColor& color, const QRect& band) {
    QWidget* window = widget->window();
    window->activateWindow();
    if (!waitUntil([&] { return window->isActiveWindow(); })) {
        return -1;
    }
    widget->setFocus(Qt::TabFocusReason);
    if (!waitUntil([&] { return widget->hasFocus(); })) {
        return -1;
    }
    const QImage focused = widget->grab().toImage();
    widget->clearFocus();
    const QImage unfocused = widget->grab().toImage();
    widget->setFocus(Qt::TabFocusReason);
    waitUntil([&] { return widget->hasFocus(); });
    return focusMarkPixels(focused, unfocused, color, band);
}

bool showsAFocusFrame(QWidget* widget) {
    const QRect band(0, 5, 3, widget->height() - 10);
    return band.height() > 0 &&
           focusMarkPixelsOf(widget, ThemeColors::accent.current(), band) >= band.height();
}

bool showsItsFocus(QWidget* widget) {
    QWidget* window = widget->window();
    window->activateWindow();
    if (!waitUntil([&] { return window->isActiveWindow(); })) {
        return false;
    }
    widget->setFocus(Qt::TabFocusReason);
    if (!waitUntil([&] { return widget->hasFocus(); })) {
        return false;
    }
    const QImage focused = widget->grab().toImage();
    widget->clearFocus();
    const QImage unfocused = widget->grab().toImage();
    widget->setFocus(Qt::TabFocusReason);
    waitUntil([&] { return widget->hasFocus(); });
    return focused != unfocused;
}

void walkRowsAndMenus(QAbstractItemView* list, const QStringList& menu, CurrentRowLook look) {
    ASSERT_TRUE(list->hasFocus());
    ASSERT_GE(list->model()->rowCount(list->rootIndex()), 2);
    EXPECT_EQ(list->currentIndex().row(), 0) << "focus makes the first row current";
    if (look == CurrentRowLook::focusRing) {
        EXPECT_TRUE(paintsItsFocus(list)) << "the current row shows the focus";
    }
    // In a grid of cards side by side the next one is to the right.
    const QRect first = list->visualRect(list->model()->index(0, 0, list->rootIndex()));
    const QRect next = list->visualRect(list->model()->index(1, 0, list->rootIndex()));
    const Qt::Key step =
        next.top() == first.top() && next.left() > first.left() ? Qt::Key_Right : Qt::Key_Down;
    QTest::keyClick(list, step);
    EXPECT_EQ(list->currentIndex().row(), 1) << "the arrow walks to the next row";

    for (const KeyPress& press : rowMenuKeys()) {
        SCOPED_TRACE(press.name().toStdString());
        QTest::keyClick(list, press.key, press.modifiers);
        QMenu* shown = shownPopupMenu();
        if (menu.isEmpty()) {
            EXPECT_EQ(shown, nullptr);
        } else {
            ASSERT_NE(shown, nullptr) << "opens the row's menu";
            EXPECT_EQ(menuTexts(shown), menu);
            ASSERT_NE(shown->activeAction(), nullptr) << "Return has an item to act on";
            EXPECT_EQ(shown->activeAction()->text(), menu.front());
        }
        closePopups();
        EXPECT_EQ(list->currentIndex().row(), 1);
    }
    for (const KeyPress& press : notRowMenuKeys()) {
        SCOPED_TRACE(press.name().toStdString());
        if (!list->hasFocus()) {
            list->setFocus(Qt::TabFocusReason);
        }
        QTest::keyClick(list, press.key, press.modifiers);
        EXPECT_EQ(shownPopupMenu(), nullptr) << "opens no row menu";
        closePopups();
    }
    if (!list->hasFocus()) {
        list->setFocus(Qt::TabFocusReason);
    }
    if (list->currentIndex().row() != 1) {
        list->setCurrentIndex(list->model()->index(1, 0, list->rootIndex()));
    }
}

} // namespace testsupport
