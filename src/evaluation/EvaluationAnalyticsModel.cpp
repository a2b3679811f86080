#include "evaluation/EvaluationAnalyticsModel.h"

#include "core/AppError.h"
#include "core/DisplayFormat.h"
#include "core/IsoDateTime.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QLocale>
#include <QPointer>

EvaluationAnalyticsModel::EvaluationAnalyticsModel(RuntimeController& controller, std::string datasetId,
                                                   QObject* parent)
    : QObject(parent), m_controller(controller), m_datasetId(std::move(datasetId)) {}

QCoro::Task<void> EvaluationAnalyticsModel::loadAnalytics() {
    m_isLoading = true;
    emit changed();
    const QPointer<EvaluationAnalyticsModel> self(this);
    RuntimeController& controller = m_controller;
    const std::string datasetId = m_datasetId;
    std::optional<AnalyticsSummaryDTO> answer;
    std::string failure;
    try {
        // The dashboard's own read: gone before the answer, it ends.
        auto reading = [&] {
            const GatewayRequestOwner owned(this);
            return controller.fetchEvaluationAnalytics(datasetId);
        }();
        answer = co_await std::move(reading);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (answer) {
        m_summary = std::move(answer);
        m_loadFailure.reset();
    } else {
        // An earlier summary stays shown behind the alert.
        m_errorMessage = "Failed to fetch analytics: " + failure;
        m_showErrorAlert = true;
        ++m_errorSerial;
        m_loadFailure = m_errorMessage;
    }
    m_isLoading = false;
    emit changed();
}

void EvaluationAnalyticsModel::dismissError() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

QString EvaluationAnalyticsModel::trendDateLabel(const std::string& createdAt) {
    const QString text = QString::fromStdString(createdAt);
    if (const auto moment = IsoDateTime::parse(text)) {
        return QLocale().toString(moment->toLocalTime().date(), QLocale::ShortFormat);
    }
    // A text without a zone names no instant; its date part is shown as sent.
    const QList<uint> codePoints = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                             std::min<qsizetype>(codePoints.size(), 10));
}

std::vector<LineChartSample>
EvaluationAnalyticsModel::trendSamples(const std::vector<ScoreTrendItemDTO>& trends) {
    std::vector<LineChartSample> samples;
    samples.reserve(trends.size());
    for (const ScoreTrendItemDTO& item : trends) {
        samples.push_back({trendDateLabel(item.createdAt).toStdString(), item.avgScore});
    }
    return samples;
}

QString EvaluationAnalyticsModel::rankText(std::size_t position) {
    return DisplayFormat::integer(static_cast<std::int64_t>(position) + 1) + QLatin1Char('.');
}

QString EvaluationAnalyticsModel::averageText(double score) {
    return DisplayFormat::fixed(score, 2);
}

QString EvaluationAnalyticsModel::failureScoreText(double score) {
    return QStringLiteral("Score: ") + DisplayFormat::fixed(score, 1);
}
