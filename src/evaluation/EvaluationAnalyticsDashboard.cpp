#include "evaluation/EvaluationAnalyticsDashboard.h"

#include "core/DetachedTask.h"
#include "widgets/EmptyStateView.h"
#include "widgets/ErrorAlert.h"
#include "widgets/LayoutClearing.h"
#include "widgets/LineChartView.h"
#include "widgets/PageScrollArea.h"
#include "widgets/ThemeManager.h"
#include "evaluation/EvaluationTone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QFont styled(TextStyle style, QFont::Weight weight = QFont::Normal) {
    return ThemeManager::font(style, weight);
}

AdaptiveColorLabel* secondaryText(const QString& text, const char* name) {
    auto* label = toneLabel(text, styled(TextStyle::body), ThemeColors::textSecondary);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A titled box: the title above a rounded card that holds `body`.
QWidget* groupBox(const QString& title, const char* name, QWidget* body) {
    auto* box = new QWidget();
    box->setObjectName(QLatin1String(name));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = toneLabel(title, styled(TextStyle::headline, QFont::DemiBold), ThemeColors::textPrimary);
    heading->setObjectName(QStringLiteral("groupTitle"));
    column->addWidget(heading);
    auto* card = new TonePanel(ThemeColors::backgroundSecondary, 8);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->addWidget(body);
    column->addWidget(card);
    return box;
}

QWidget* leaderboard(const std::vector<LeaderboardItemDTO>& items) {
    if (items.empty()) {
        return secondaryText(QStringLiteral("No scored evaluations yet."), "noLeaderboard");
    }
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("leaderboardRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        auto* rank = toneLabel(EvaluationAnalyticsModel::rankText(i), styled(TextStyle::body, QFont::Bold),
                               ThemeColors::textSecondary, row);
        rank->setObjectName(QStringLiteral("rank"));
        auto* model = toneLabel(QString::fromStdString(items[i].modelId), styled(TextStyle::body),
                                ThemeColors::textPrimary, row);
        model->setObjectName(QStringLiteral("modelId"));
        auto* score = toneLabel(EvaluationAnalyticsModel::averageText(items[i].avgScore),
                                styled(TextStyle::body, QFont::DemiBold), ThemeColors::textPrimary, row);
        score->setObjectName(QStringLiteral("avgScore"));
        h->addWidget(rank, 0, Qt::AlignVCenter);
        h->addWidget(model, 0, Qt::AlignVCenter);
        h->addStretch(1);
        h->addWidget(score, 0, Qt::AlignVCenter);
        column->addWidget(row);
        if (i + 1 < items.size()) {
            column->addWidget(new ToneDivider(list));
        }
    }
    return list;
}

QWidget* trends(const std::vector<ScoreTrendItemDTO>& items) {
    if (items.empty()) {
        return secondaryText(QStringLiteral("Not enough data to display trends."), "noTrends");
    }
    auto* holder = new QWidget();
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 8, 0, 8);
    auto* chart = new LineChartView(holder);
    chart->setObjectName(QStringLiteral("trendChart"));
    chart->setFixedHeight(200);
    chart->setSamples(EvaluationAnalyticsModel::trendSamples(items));
    column->addWidget(chart);
    return holder;
}

QWidget* failures(const std::vector<FailedTestCaseDTO>& items) {
    if (items.empty()) {
        auto* none = toneLabel(QStringLiteral("No recent failures detected."), styled(TextStyle::body),
                               ThemeColors::success);
        none->setObjectName(QStringLiteral("noFailures"));
        return none;
    }
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (const FailedTestCaseDTO& item : items) {
        auto* entry = new QWidget(list);
        entry->setObjectName(QStringLiteral("failureEntry"));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 4, 0, 4);
        lines->setSpacing(4);
        auto* head = new QHBoxLayout();
        auto* model = toneLabel(QString::fromStdString(item.modelId),
                                styled(TextStyle::subheadline, QFont::Bold), ThemeColors::textPrimary, entry);
        model->setObjectName(QStringLiteral("failureModel"));
        head->addWidget(model, 0, Qt::AlignVCenter);
        head->addStretch(1);
        auto* badge = new TonePanel(ThemeColors::error.withOpacity(0.1), 4, entry);
        auto* badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(4, 4, 4, 4);
        auto* score = toneLabel(EvaluationAnalyticsModel::failureScoreText(item.score),
                                styled(TextStyle::caption), ThemeColors::error, badge);
        score->setObjectName(QStringLiteral("failureScore"));
        badgeRow->addWidget(score);
        badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        head->addWidget(badge, 0, Qt::AlignVCenter);
        lines->addLayout(head);
        auto* output = toneLabel(QString::fromStdString(item.outputText), styled(TextStyle::caption),
                                 ThemeColors::textSecondary, entry);
        output->setObjectName(QStringLiteral("failureOutput"));
        output->setWordWrap(true);
        output->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // At most three lines; the rest is cut off.
        output->setMaximumHeight(output->fontMetrics().lineSpacing() * 3);
        output->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        lines->addWidget(output);
        column->addWidget(entry);
        column->addWidget(new ToneDivider(list));
    }
    return list;
}
} // namespace

EvaluationAnalyticsDashboard::EvaluationAnalyticsDashboard(RuntimeController& controller,
                                                           std::string datasetId, QWidget* parent)
    : QWidget(parent), m_model(controller, std::move(datasetId)) {
    setObjectName(QStringLiteral("evaluationAnalytics"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    m_loading = new QWidget(m_pages);
    m_loading->setObjectName(QStringLiteral("analyticsLoading"));
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->setContentsMargins(16, 16, 16, 16);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = secondaryText(QStringLiteral("Loading Analytics..."), "loadingLabel");
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_pages->addWidget(m_loading);

    // Nothing to show: the fetch failed (or has not started); "Retry" fetches again.
    m_missing = new EmptyStateView(QStringLiteral("exclamationmark.triangle"),
                                   QStringLiteral("Failed to load analytics."), QString(),
                                   QStringLiteral("Retry"), [this] { startDetached(m_model.loadAnalytics()); },
                                   m_pages);
    m_missing->setObjectName(QStringLiteral("analyticsMissing"));
    m_pages->addWidget(m_missing);

    QScrollArea* scroll = makePageScrollArea(QStringLiteral("analyticsContent"));
    m_content = new QWidget();
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(16, 16, 16, 16);
    m_contentColumn->setSpacing(20);
    scroll->setWidget(m_content);
    scroll->setWidgetResizable(true);
    m_pages->addWidget(scroll);

    connect(&m_model, &EvaluationAnalyticsModel::changed, this, &EvaluationAnalyticsDashboard::redraw);
    redraw();
}

QString EvaluationAnalyticsDashboard::shownPage() const {
    return m_pages->currentWidget()->objectName();
}

LineChartView* EvaluationAnalyticsDashboard::chart() const {
    return m_content->findChild<LineChartView*>(QStringLiteral("trendChart"));
}

QMessageBox* EvaluationAnalyticsDashboard::alert() const {
    return m_alert->box();
}

void EvaluationAnalyticsDashboard::redraw() {
    if (m_model.isLoading()) {
        m_pages->setCurrentWidget(m_loading);
    } else if (!m_model.summary()) {
        m_missing->setDescription(QString::fromStdString(m_model.loadFailure().value_or(std::string())));
        m_pages->setCurrentWidget(m_missing);
    } else {
        if (m_drawnSummary != m_model.summary()) {
            m_drawnSummary = m_model.summary();
            rebuildContent();
        }
        m_pages->setCurrentIndex(2);
    }
    if (m_model.showErrorAlert()) {
        m_alert->show(std::to_string(m_model.errorSerial()), QString::fromStdString(m_model.errorMessage()));
    } else {
        m_alert->clear(false);
    }
}

void EvaluationAnalyticsDashboard::rebuildContent() {
    LayoutClearing::clear(m_contentColumn);
    const AnalyticsSummaryDTO& summary = *m_drawnSummary;
    m_contentColumn->addWidget(
        groupBox(QStringLiteral("Model Leaderboard"), "leaderboardBox", leaderboard(summary.leaderboard)));
    m_contentColumn->addWidget(
        groupBox(QStringLiteral("Score Trends over Time"), "trendsBox", trends(summary.scoreTrends)));
    m_contentColumn->addWidget(groupBox(QStringLiteral("Failed Test Cases (Score < 3.0)"), "failuresBox",
                                        failures(summary.failedTestCases)));
    m_contentColumn->addStretch(1);
}

void EvaluationAnalyticsDashboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once per showing; a window coming back from the task bar is no new showing.
    if (!event->spontaneous()) {
        startDetached(m_model.loadAnalytics());
    }
}
