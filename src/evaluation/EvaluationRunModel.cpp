#include "evaluation/EvaluationRunModel.h"

#include "core/AppError.h"
#include "core/DisplayFormat.h"
#include "core/TextCase.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <utility>

namespace evalrunfilter {

const std::vector<EvalRunFilter>& allCases() {
    static const std::vector<EvalRunFilter> cases{EvalRunFilter::all, EvalRunFilter::failed,
                                                  EvalRunFilter::best, EvalRunFilter::lowScore};
    return cases;
}

const char* rawValue(EvalRunFilter filter) {
    switch (filter) {
    case EvalRunFilter::all:
        return "All";
    case EvalRunFilter::failed:
        return "Failed Only";
    case EvalRunFilter::best:
        return "Best per Test Case";
    case EvalRunFilter::lowScore:
        return "Low Score Only";
    }
    return "All";
}

std::optional<EvalRunFilter> fromRaw(const std::string& raw) {
    for (EvalRunFilter filter : allCases()) {
        if (raw == rawValue(filter)) {
            return filter;
        }
    }
    return std::nullopt;
}

std::vector<const EvaluationResultDTO*> apply(EvalRunFilter filter,
                                              const std::vector<const EvaluationResultDTO*>& results) {
    std::vector<const EvaluationResultDTO*> out;
    switch (filter) {
    case EvalRunFilter::all:
        return results;
    case EvalRunFilter::failed:
        for (const EvaluationResultDTO* r : results) {
            if (r->status == "failed") {
                out.push_back(r);
            }
        }
        return out;
    case EvalRunFilter::lowScore:
        for (const EvaluationResultDTO* r : results) {
            if (r->scoreNormalized && *r->scoreNormalized < 5.0) {
                out.push_back(r);
            }
        }
        return out;
    case EvalRunFilter::best: {
        if (results.empty()) {
            return out;
        }
        // One pass; a tie keeps the earlier result, an unscored one counts -1.
        const EvaluationResultDTO* best = results.front();
        for (const EvaluationResultDTO* r : results) {
            if (r->scoreNormalized.value_or(-1.0) > best->scoreNormalized.value_or(-1.0)) {
                best = r;
            }
        }
        out.push_back(best);
        return out;
    }
    }
    return out;
}

} // namespace evalrunfilter

namespace evalcard {

bool hasScore(const EvaluationResultDTO& result) {
    return result.scoreNormalized.has_value();
}

std::string scoreText(const EvaluationResultDTO& result) {
    if (!result.scoreNormalized) {
        return "No Score";
    }
    return DisplayFormat::fixed(*result.scoreNormalized, 1).toStdString();
}

std::string bodyText(const EvaluationResultDTO& result, bool* isFailure) {
    if (isFailure) {
        *isFailure = !result.outputText.has_value();
    }
    if (result.outputText) {
        return *result.outputText;
    }
    return result.error.value_or("No output");
}

std::vector<std::string> metricLines(const EvaluationResultDTO& result) {
    std::vector<std::string> lines;
    if (result.latencyMs) {
        lines.push_back(DisplayFormat::integer(*result.latencyMs).toStdString() + "ms");
    }
    if (result.totalTokens) {
        lines.push_back(DisplayFormat::integer(*result.totalTokens).toStdString() + " tkns");
    }
    return lines;
}

std::string badgeLetter(const std::string& status) {
    const QString text = QString::fromStdString(status);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const int end = finder.toNextBoundary();
    if (end <= 0) {
        return {};
    }
    return capitalizedWords(text.left(end)).toStdString();
}

std::string variablesText(const EvaluationTestCaseDTO& testCase) {
    std::string text;
    for (const auto& [key, value] : testCase.variables) {
        if (!text.empty()) {
            text += '\n';
        }
        text += key + ": " + value;
    }
    return text;
}

} // namespace evalcard

EvaluationRunModel::EvaluationRunModel(RuntimeController& controller, EvaluationRunDTO run, QObject* parent)
    : QObject(parent), m_controller(controller), m_run(std::move(run)) {}

void EvaluationRunModel::setSelectedFilter(EvalRunFilter filter) {
    if (m_selectedFilter != filter) {
        m_selectedFilter = filter;
        rebuildSections();
        emit sectionsChanged();
        emit changed();
    }
}

std::vector<const EvaluationResultDTO*>
EvaluationRunModel::filteredResults(const std::string& testCaseId) const {
    const auto it = m_byTestCase.find(testCaseId);
    if (it == m_byTestCase.end()) {
        return {};
    }
    return evalrunfilter::apply(m_selectedFilter, it->second);
}

void EvaluationRunModel::rebuildSections() {
    m_sections.clear();
    for (const EvaluationTestCaseDTO& testCase : m_testCases) {
        std::vector<const EvaluationResultDTO*> shown = filteredResults(testCase.id);
        if (!shown.empty()) {
            m_sections.push_back(Section{&testCase, std::move(shown)});
        }
    }
}

void EvaluationRunModel::dismissError() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

std::optional<std::string> EvaluationRunModel::loadFailure() const {
    if (m_resultsLoaded && m_testCasesLoaded) {
        return std::nullopt;
    }
    return m_loadFailure;
}

void EvaluationRunModel::fail(const std::string& message) {
    m_loadFailure = message;
    m_errorMessage = message;
    m_showErrorAlert = true;
    ++m_errorSerial;
}

void EvaluationRunModel::viewHidden() {
    if (m_isLoading) {
        ++m_generation;
        m_isLoading = false;
        emit changed();
    }
}

QCoro::Task<void> EvaluationRunModel::loadData() {
    if (m_isLoading) {
        co_return;
    }
    const QPointer<EvaluationRunModel> self(this);
    const std::uint64_t generation = ++m_generation;
    const auto current = [&] { return self && m_generation == generation; };
    m_isLoading = true;
    m_loadFailure.reset();
    emit changed();
    // Both requests start at once; the results are awaited first. Both are
    // the view's own reads: closed or left before the answers, they end.
    auto [resultsTask, casesTask] = [this] {
        const GatewayRequestOwner owned(this);
        return std::pair(m_controller.listEvaluationResults(m_run.id),
                         m_controller.listTestCases(m_run.datasetId));
    }();
    std::optional<std::vector<EvaluationResultDTO>> results;
    std::string failure;
    try {
        results = co_await std::move(resultsTask);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!current()) {
        co_return;
    }
    if (!results) {
        // The test cases' answer is abandoned; neither list changes.
        fail("Failed to fetch evaluation details: " + failure);
        m_isLoading = false;
        emit changed();
        co_return;
    }
    m_results = std::move(*results);
    m_resultsLoaded = true;
    m_byTestCase.clear();
    for (const EvaluationResultDTO& result : m_results) {
        m_byTestCase[result.testCaseId].push_back(&result);
    }
    // The sections point into the lists: they follow every replacement at once.
    rebuildSections();
    emit sectionsChanged();
    std::optional<std::vector<EvaluationTestCaseDTO>> cases;
    try {
        cases = co_await std::move(casesTask);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!current()) {
        co_return;
    }
    if (cases) {
        m_testCases = std::move(*cases);
        m_testCasesLoaded = true;
        ++m_testCasesSerial;
    } else {
        fail("Failed to fetch evaluation details: " + failure);
    }
    rebuildSections();
    m_isLoading = false;
    emit sectionsChanged();
    emit changed();
}
