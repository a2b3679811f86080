#pragma once

// The analytics of one dataset without widgets: the one summary fetch, its
// failure for the "Error" alert, and the texts the dashboard shows (trend
// dates, leaderboard ranks and scores, failure badges). The gateway ranks,
// averages and picks the failures; nothing here sorts or filters.

#include "widgets/LineChartSeries.h"
#include "gateway/EvaluationDocuments.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RuntimeController;

class EvaluationAnalyticsModel : public QObject {
    Q_OBJECT
public:
    EvaluationAnalyticsModel(RuntimeController& controller, std::string datasetId, QObject* parent = nullptr);

    const std::string& datasetId() const { return m_datasetId; }
    const std::optional<AnalyticsSummaryDTO>& summary() const { return m_summary; }
    bool isLoading() const { return m_isLoading; }
    // The last fetch's failure; cleared by a fetch that answers.
    const std::optional<std::string>& loadFailure() const { return m_loadFailure; }

    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    std::uint64_t errorSerial() const { return m_errorSerial; }
    void dismissError();

    // The fetch of one showing. A late answer after the model is gone is dropped.
    QCoro::Task<void> loadAnalytics();

    // The x label of a trend point: the local short date of an ISO 8601
    // date-time with a zone (with or without fractional seconds), else the
    // first 10 characters of the text.
    static QString trendDateLabel(const std::string& createdAt);
    // One chart sample per trend item, in the order received.
    static std::vector<LineChartSample> trendSamples(const std::vector<ScoreTrendItemDTO>& trends);
    // "1.", "2.", ... for the item at `position` (from 0).
    static QString rankText(std::size_t position);
    // "%.2f" with a point whatever the locale.
    static QString averageText(double score);
    // "Score: %.1f" with a point whatever the locale.
    static QString failureScoreText(double score);

signals:
    void changed();

private:
    RuntimeController& m_controller;
    const std::string m_datasetId;
    std::optional<AnalyticsSummaryDTO> m_summary;
    bool m_isLoading = false;
    std::optional<std::string> m_loadFailure;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    std::uint64_t m_errorSerial = 0;
};
