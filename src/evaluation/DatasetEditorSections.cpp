/*
 * Maps tab values to the extra sections: the segments carry the same constants that the page
 * choice later compares.
 */
#include "evaluation/DatasetEditorSections.h"

#include "evaluation/EvaluationAnalyticsDashboard.h"
#include "evaluation/EvaluationSchedulesView.h"

#include <QTabBar>

namespace DatasetEditorSections {

void addSegments(QTabBar& picker) {
    picker.setTabData(picker.addTab(QStringLiteral("Analytics")), kAnalyticsTab);
    picker.setTabData(picker.addTab(QStringLiteral("Schedules")), kSchedulesTab);
}

QWidget* build(RuntimeController& controller, const std::string& datasetId, int tab) {
    if (tab == kAnalyticsTab) {
        return new EvaluationAnalyticsDashboard(controller, datasetId);
    }
    // No parent is given; the caller's page stack takes ownership when the widget is added.
    return new EvaluationSchedulesView(controller, datasetId);
}

} // namespace DatasetEditorSections
