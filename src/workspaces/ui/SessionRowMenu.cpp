#include "workspaces/ui/SessionRowMenu.h"

#include "widgets/IconTable.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ThemeColors.h"

#include <QMenu>

void popUpSessionDeleteMenu(QWidget* owner, const QPoint& globalPos, std::function<void()> onDelete) {
    auto* menu = new QMenu(owner);
    menu->setAccessibleName(QStringLiteral("More Actions"));
    menu->addAction(IconTable::icon(QStringLiteral("trash"), ThemeColors::error), QStringLiteral("Delete"),
                    owner, std::move(onDelete));
    popUpRowMenu(menu, globalPos);
}
