#pragma once

// One dataset's editor state and its gateway work, without widgets: the test
// cases and runs, the test-case sheet's fields and their rules, deletion,
// import and export, and the failure shown in the editor's alert. Built anew
// for each selected dataset, so one dataset's edits never reach another.

#include "gateway/EvaluationDocuments.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RuntimeController;

class DatasetEditorModel : public QObject {
    Q_OBJECT
public:
    // Receives an export's text; the default puts it on the system clipboard.
    using ClipboardSink = std::function<void(const std::string&)>;

    DatasetEditorModel(RuntimeController& controller, EvaluationDatasetDTO dataset,
                       QObject* parent = nullptr);

    const EvaluationDatasetDTO& dataset() const { return m_dataset; }
    const std::vector<EvaluationTestCaseDTO>& testCases() const { return m_testCases; }
    const std::vector<EvaluationRunDTO>& runs() const { return m_runs; }
    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int tab);

    // --- The runs tab.
    bool showCreateRun() const { return m_showCreateRun; }
    void setShowCreateRun(bool shown);
    // A run just created heads the list; nothing is reloaded.
    void insertRun(EvaluationRunDTO run);

    // Variables as listed: by key, in code-point order (the map's own order).
    static std::vector<std::pair<std::string, std::string>> sortedVariables(const TextMap& variables);

    // --- The test-case sheet.
    bool showCreateTestCase() const { return m_showCreateTestCase; }
    void setShowCreateTestCase(bool shown);
    const std::optional<EvaluationTestCaseDTO>& editingTestCase() const { return m_editingTestCase; }
    const std::string& newVariableKey() const { return m_newVariableKey; }
    void setNewVariableKey(const std::string& key) { m_newVariableKey = key; }
    const std::string& newVariableValue() const { return m_newVariableValue; }
    void setNewVariableValue(const std::string& value) { m_newVariableValue = value; }
    const TextMap& newVariables() const { return m_newVariables; }
    const std::string& newExpectedOutput() const { return m_newExpectedOutput; }
    void setNewExpectedOutput(const std::string& text) { m_newExpectedOutput = text; }
    const std::string& newRubric() const { return m_newRubric; }
    void setNewRubric(const std::string& text) { m_newRubric = text; }
    bool isSaving() const { return m_isSaving; }
    // "Save": at least one variable, and no save of this sheet under way.
    bool canSave() const { return !m_newVariables.empty() && !m_isSaving; }

    void beginNewTestCase();
    void beginEditing(const EvaluationTestCaseDTO& testCase);
    void addVariable();
    void removeVariable(const std::string& key);
    // The request body of the sheet: empty optionals left out, blanks kept.
    CreateTestCaseRequest sheetRequest() const;

    // --- The import sheet.
    bool showImportOptions() const { return m_showImportOptions; }
    void setShowImportOptions(bool shown);
    const std::string& importData() const { return m_importData; }
    void setImportData(const std::string& text);
    bool isImporting() const { return m_isImporting; }
    bool canImport() const { return !m_importData.empty() && !m_isImporting; }

    // --- The alert.
    bool showErrorAlert() const { return m_showErrorAlert; }
    const std::string& errorMessage() const { return m_errorMessage; }
    std::uint64_t errorSerial() const { return m_errorSerial; }
    void dismissError();

    QCoro::Task<void> loadDatasetContent();
    // A list the gateway has not answered yet is not an empty one: the page
    // shows the load, or its failure with a way to try again, in its place.
    bool isLoadingContent() const { return m_contentLoads > 0; }
    bool testCasesLoaded() const { return m_testCasesLoaded; }
    bool runsLoaded() const { return m_runsLoaded; }
    // The last load's failure, until another load starts.
    const std::optional<std::string>& contentLoadFailure() const { return m_contentLoadFailure; }
    // A press while this sheet's save runs sends nothing. A key and a value
    // typed but not yet added go with the case, as "Add" would have added them.
    QCoro::Task<void> saveTestCase();
    void deleteTestCase(const EvaluationTestCaseDTO& testCase);
    // Rows leave the list at once; the DELETEs go one after the other, in
    // ascending row order, and all of them are sent even when this editor
    // is gone. Returns the sending task (callers may ignore it).
    QCoro::Task<void> deleteTestCases(std::vector<int> positions);
    // A press while an import runs sends nothing.
    QCoro::Task<void> performImport(std::string format);
    QCoro::Task<void> performExport();
    void setClipboardSink(ClipboardSink sink) { m_clipboard = std::move(sink); }

signals:
    void changed();
    // The test-case list itself changed (not only the sheet or the alert).
    void testCasesChanged();
    // The run list itself changed.
    void runsChanged();

private:
    void fail(const std::string& message);

    RuntimeController& m_controller;
    const EvaluationDatasetDTO m_dataset;
    std::vector<EvaluationTestCaseDTO> m_testCases;
    std::vector<EvaluationRunDTO> m_runs;
    int m_selectedTab = 0;
    bool m_showCreateRun = false;
    bool m_showCreateTestCase = false;
    bool m_showImportOptions = false;
    std::string m_importData;
    bool m_showErrorAlert = false;
    std::string m_errorMessage;
    std::uint64_t m_errorSerial = 0;
    int m_contentLoads = 0;
    bool m_testCasesLoaded = false;
    bool m_runsLoaded = false;
    std::optional<std::string> m_contentLoadFailure;
    std::string m_newVariableKey;
    std::string m_newVariableValue;
    TextMap m_newVariables;
    std::string m_newExpectedOutput;
    std::string m_newRubric;
    std::optional<EvaluationTestCaseDTO> m_editingTestCase;
    bool m_isSaving = false;
    bool m_isImporting = false;
    ClipboardSink m_clipboard;
};
