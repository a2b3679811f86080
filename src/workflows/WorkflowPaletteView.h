#pragma once

// The node palette: one item per agent role (planner, executor, reviewer, in
// this order), each adding a node of its role through the model's addNode,
// which also selects it. Vertical in the studio's narrow leading pane.

#include "gateway/WorkflowDocuments.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class WorkflowStudioViewModel;
class AdaptiveColor;

// One palette button: a 44 px disc in the item's colour at 10 % with its
// symbol, and the role text below.
class PaletteItemView : public QAbstractButton {
    Q_OBJECT
public:
    PaletteItemView(AgentRole role, QString icon, const AdaptiveColor& color, std::function<void()> action,
                    QWidget* parent = nullptr);

    AgentRole role() const { return m_role; }
    QString icon() const { return m_icon; }
    // "Planner", "Executor", "Reviewer".
    static QString roleText(AgentRole role);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentRole m_role;
    QString m_icon;
    const AdaptiveColor& m_color;
};

class WorkflowPaletteView : public QWidget {
    Q_OBJECT
public:
    WorkflowPaletteView(WorkflowStudioViewModel& viewModel, Qt::Orientation axis, QWidget* parent = nullptr);

    const std::vector<PaletteItemView*>& items() const { return m_items; }

private:
    std::vector<PaletteItemView*> m_items;
};
