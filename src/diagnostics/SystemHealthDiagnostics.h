#pragma once

// The system-health panel of the Diagnostics page: a list of ten tabs beside
// the selected tab's cards. Each time it comes on screen it runs one pass of
// the checks; only "Overview" shows their results, the other tabs a fixed card.

#include "diagnostics/SystemHealthChecks.h"

#include <QWidget>

#include <vector>

class AdaptiveGridLayout;
class DiagnosticTabButton;
class HealthStatusCard;
class RuntimeController;
class ThemedText;

class SystemHealthDiagnostics : public QWidget {
    Q_OBJECT
public:
    SystemHealthDiagnostics(RuntimeController& controller, SystemHealthChecks::Places places,
                            QWidget* parent = nullptr);

    SystemHealthChecks& checks() { return m_checks; }
    DiagnosticTab selectedTab() const { return m_selected; }
    void selectTab(DiagnosticTab tab);
    const std::vector<HealthStatusCard*>& cards() const { return m_cards; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();

    SystemHealthChecks m_checks;
    DiagnosticTab m_selected = DiagnosticTab::overview;
    std::vector<DiagnosticTabButton*> m_tabs;
    ThemedText* m_heading = nullptr;
    QWidget* m_gridHost = nullptr;
    AdaptiveGridLayout* m_grid = nullptr;
    std::vector<HealthStatusCard*> m_cards;
};
