#pragma once

// One evaluation run's view state and its gateway work, without widgets: the
// run's results and its dataset's test cases, the filter, the sections that
// the filter leaves (worked out once per load or filter change, never per
// paint) and the failure shown in the alert; plus the texts of the cards.

#include "gateway/EvaluationDocuments.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class RuntimeController;

enum class EvalRunFilter { all, failed, best, lowScore };

namespace evalrunfilter {
// The menu order.
const std::vector<EvalRunFilter>& allCases();
// "All", "Failed Only", "Best per Test Case", "Low Score Only".
const char* rawValue(EvalRunFilter filter);
// Only an exact raw value names a filter.
std::optional<EvalRunFilter> fromRaw(const std::string& raw);
// The results of one test case that `filter` keeps, in their order.
std::vector<const EvaluationResultDTO*> apply(EvalRunFilter filter,
                                              const std::vector<const EvaluationResultDTO*>& results);
} // namespace evalrunfilter

// The texts of a result card and a test-case card.
namespace evalcard {
// "7.5" (C locale), or "No Score" without a normalised score.
std::string scoreText(const EvaluationResultDTO& result);
bool hasScore(const EvaluationResultDTO& result);
// The output, or else the error, or else "No output"; `isFailure` for the last two.
std::string bodyText(const EvaluationResultDTO& result, bool* isFailure);
// Up to two lines: "<latency>ms", "<tokens> tkns".
std::vector<std::string> metricLines(const EvaluationResultDTO& result);
// The status's first character, capitalised.
std::string badgeLetter(const std::string& status);
// "key: value" lines in the map's own order, joined with line feeds.
std::string variablesText(const EvaluationTestCaseDTO& testCase);
} // namespace evalcard

class EvaluationRunModel : public QObject {
    Q_OBJECT
public:
    // A test case that the filter leaves results under.
    struct Section {
        const EvaluationTestCaseDTO* testCase = nullptr;
        std::vector<const EvaluationResultDTO*> results;
    };

    EvaluationRunModel(RuntimeController& controller, EvaluationRunDTO run, QObject* parent = nullptr);

    const EvaluationRunDTO& run() const { return m_run; }
    const std::vector<EvaluationResultDTO>& results() const { return m_results; }
    const std::vector<EvaluationTestCaseDTO>& testCases() const { return m_testCases; }
    // Counts the replacements of the test-case list, so caches of it know when to go.
    std::uint64_t testCasesSerial() const { return m_testCasesSerial; }
    bool isLoading() const { return m_isLoading; }
    // The last load's failure while the results or the test cases have never
    // arrived: the page has nothing true to show but that failure.
    std::optional<std::string> loadFailure() const;
    EvalRunFilter selectedFilter() const { return m_selectedFilter; }
    void setSelectedFilter(EvalRunFilter filter);

    // The results shown under a test case for the current filter.
    std::vector<const EvaluationResultDTO*> filteredResults(const std::string& testCaseId) const;
    // The sections shown, in test-case order; valid until the next change.
    const std::vector<Section>& sections() const { return m_sections; }

    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    std::uint64_t errorSerial() const { return m_errorSerial; }
    void dismissError();

    // Loads the results and the test cases; a call while a load runs sends nothing.
    QCoro::Task<void> loadData();
    // The view went away: the load under way drops its answers.
    void viewHidden();

signals:
    void changed();
    // The shown sections changed (a load landed or the filter changed).
    void sectionsChanged();

private:
    void rebuildSections();
    void fail(const std::string& message);

    RuntimeController& m_controller;
    const EvaluationRunDTO m_run;
    std::vector<EvaluationResultDTO> m_results;
    std::vector<EvaluationTestCaseDTO> m_testCases;
    // Each test case's results in list order, rebuilt with `m_results`.
    std::unordered_map<std::string, std::vector<const EvaluationResultDTO*>> m_byTestCase;
    std::vector<Section> m_sections;
    std::uint64_t m_testCasesSerial = 0;
    bool m_isLoading = false;
    bool m_resultsLoaded = false;
    bool m_testCasesLoaded = false;
    std::optional<std::string> m_loadFailure;
    std::uint64_t m_generation = 0;
    EvalRunFilter m_selectedFilter = EvalRunFilter::all;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    std::uint64_t m_errorSerial = 0;
};
