#pragma once

// The analytics of one dataset: the model leaderboard, the score trend as a
// line chart and the failed test cases, from one summary fetched each time
// the view is shown. Read only; its state lives in an EvaluationAnalyticsModel.

#include "evaluation/EvaluationAnalyticsModel.h"

#include <QWidget>

class EmptyStateView;
class ErrorAlert;
class LineChartView;
class QLabel;
class QMessageBox;
class QStackedWidget;
class QVBoxLayout;

class EvaluationAnalyticsDashboard : public QWidget {
    Q_OBJECT
public:
    EvaluationAnalyticsDashboard(RuntimeController& controller, std::string datasetId,
                                 QWidget* parent = nullptr);

    EvaluationAnalyticsModel& model() { return m_model; }
    // The page now shown: "analyticsLoading", "analyticsMissing" or "analyticsContent".
    QString shownPage() const;
    // The trend chart of the summary shown, if it has trend points.
    LineChartView* chart() const;
    QMessageBox* alert() const;
    // What stands when there is no summary: the failure and "Retry".
    EmptyStateView* missingState() const { return m_missing; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void rebuildContent();

    EvaluationAnalyticsModel m_model;
    ErrorAlert* m_alert = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loading = nullptr;
    EmptyStateView* m_missing = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    std::optional<AnalyticsSummaryDTO> m_drawnSummary;
};
