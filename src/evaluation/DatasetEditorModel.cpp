/*
 * Keeps one editor's state in plain members and announces it by signals: members change first and
 * the signal follows, so a slot reads the new state. The loading, saving, import and export
 * coroutines share one path: await the gateway, check through a QPointer that the editor still
 * exists, then store the answer or pass a message to fail(). When a list changes, its own signal
 * goes out before the general changed(). Deletion differs: the rows go at once, and a free
 * function that can outlive the editor sends the requests.
 */
#include "evaluation/DatasetEditorModel.h"

#include "core/AppError.h"
#include "core/DetachedTask.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {
void putOnClipboard(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QString::fromStdString(text));
    }
}

// Sends each DELETE in turn. Holds only what it needs, so it runs to its end
// after the editor is gone; reports to the editor only while it exists.
QCoro::Task<void> sendDeletions(RuntimeController& controller, std::string datasetId,
                                std::vector<std::string> ids, QPointer<DatasetEditorModel> editor,
                                std::function<void(DatasetEditorModel&, const std::string&)> report) {
    // One DELETE is awaited before the next starts, and a failure does not end the loop: with ids
    // a, b, c and b refused, c is still sent. The references into ids stay valid across the await
    // because the vector was passed by value and lives in the coroutine frame.
    for (const std::string& id : ids) {
        std::optional<std::string> failure;
        try {
            co_await controller.deleteTestCase(datasetId, id);
        } catch (const std::exception& e) {
            failure = describeException(e);
        }
        // The editor may be destroyed during the await above, so the pointer is tested afresh in
        // every round.
        if (failure && editor) {
            report(*editor, "Failed to delete test case: " + *failure);
        }
    }
}
} // namespace

DatasetEditorModel::DatasetEditorModel(RuntimeController& controller, EvaluationDatasetDTO dataset,
                                       QObject* parent)
    : QObject(parent), m_controller(controller), m_dataset(std::move(dataset)), m_clipboard(putOnClipboard) {}

void DatasetEditorModel::setSelectedTab(int tab) {
    if (m_selectedTab != tab) {
        m_selectedTab = tab;
        emit changed();
    }
}

void DatasetEditorModel::setShowCreateRun(bool shown) {
    if (m_showCreateRun != shown) {
        m_showCreateRun = shown;
        emit changed();
    }
}

void DatasetEditorModel::insertRun(EvaluationRunDTO run) {
    m_runs.insert(m_runs.begin(), std::move(run));
    emit runsChanged();
    emit changed();
}

std::vector<std::pair<std::string, std::string>>
DatasetEditorModel::sortedVariables(const TextMap& variables) {
    // std::map of UTF-8 texts: byte order is code-point order.
    return {variables.begin(), variables.end()};
}

// Emits on a real change only. When the model has closed the sheet itself, the dialog's finished
// handler calls this with false again; that sends nothing and causes no further redraw.
void DatasetEditorModel::setShowCreateTestCase(bool shown) {
    if (m_showCreateTestCase != shown) {
        m_showCreateTestCase = shown;
        emit changed();
    }
}

void DatasetEditorModel::beginNewTestCase() {
    m_editingTestCase.reset();
    m_newVariables.clear();
    m_newExpectedOutput.clear();
    m_newRubric.clear();
    m_showCreateTestCase = true;
    emit changed();
}

void DatasetEditorModel::beginEditing(const EvaluationTestCaseDTO& testCase) {
    m_editingTestCase = testCase;
    m_newVariables = testCase.variables;
    m_newExpectedOutput = testCase.expectedOutput.value_or(std::string());
    m_newRubric = testCase.rubric.value_or(std::string());
    m_showCreateTestCase = true;
    emit changed();
}

void DatasetEditorModel::addVariable() {
    // Taken as typed: blanks count as text.
    if (m_newVariableKey.empty() || m_newVariableValue.empty()) {
        return;
    }
    // A key already present is overwritten: adding lang = en and then lang = de leaves a single
    // entry, de.
    m_newVariables[m_newVariableKey] = m_newVariableValue;
    m_newVariableKey.clear();
    m_newVariableValue.clear();
    emit changed();
}

void DatasetEditorModel::removeVariable(const std::string& key) {
    if (m_newVariables.erase(key) > 0) {
        emit changed();
    }
}

// Reverses what beginEditing() does with absent optionals: it shows them as empty text, and empty
// text is left out again here, so editing a case without a rubric does not send an empty one.
CreateTestCaseRequest DatasetEditorModel::sheetRequest() const {
    CreateTestCaseRequest request;
    request.variables = m_newVariables;
    if (!m_newExpectedOutput.empty()) {
        request.expectedOutput = m_newExpectedOutput;
    }
    if (!m_newRubric.empty()) {
        request.rubric = m_newRubric;
    }
    return request;
}

void DatasetEditorModel::setShowImportOptions(bool shown) {
    if (m_showImportOptions != shown) {
        m_showImportOptions = shown;
        emit changed();
    }
}

void DatasetEditorModel::setImportData(const std::string& text) {
    if (m_importData != text) {
        const bool wasEmpty = m_importData.empty();
        m_importData = text;
        // canImport() depends on the text only through its being empty, so only that crossing is
        // announced: going from nothing to "[" emits, going on to "[1" does not, and typing does
        // not redraw the view at each key.
        if (wasEmpty != m_importData.empty()) {
            emit changed();
        }
    }
}

void DatasetEditorModel::dismissError() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit changed();
    }
}

void DatasetEditorModel::fail(const std::string& message) {
    m_errorMessage = message;
    m_showErrorAlert = true;
    // Grows even when the text is the same as before; the view hands it to its alert along with
    // the message, so two equal failures in a row carry different keys.
    ++m_errorSerial;
    emit changed();
}

QCoro::Task<void> DatasetEditorModel::loadDatasetContent() {
    const QPointer<DatasetEditorModel> self(this);
    // A count, not a flag: with two loads under way, the first to end takes it from 2 to 1 and
    // isLoadingContent() stays true. Every path that ends with the editor alive must lower it
    // exactly once.
    ++m_contentLoads;
    m_contentLoadFailure.reset();
    emit changed();
    // Uses this, so it may be called only after the self check. The count drops and the failure is
    // stored before fail() emits, because the redraw this triggers picks the page from both.
    const auto failLoad = [this](const std::string& failure) {
        --m_contentLoads;
        m_contentLoadFailure = "Failed to fetch dataset content: " + failure;
        fail(*m_contentLoadFailure);
    };
    // Both requests start at once; the cases are awaited first. Both are the
    // editor's own reads: closed or left before the answers, they end.
    auto [casesTask, runsTask] = [this] {
        // The owner exists only while the two calls are made; leaving the lambda ends its scope
        // before the coroutine first suspends.
        const GatewayRequestOwner owned(this);
        return std::pair(m_controller.listTestCases(m_dataset.id),
                         m_controller.listEvaluationRuns(std::optional<std::string>(m_dataset.id)));
    }();
    std::optional<std::vector<EvaluationTestCaseDTO>> cases;
    std::string failure;
    try {
        cases = co_await std::move(casesTask);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (!cases) {
        // The runs' answer is abandoned; neither list changes.
        failLoad(failure);
        co_return;
    }
    // The cases are published without waiting for the runs. If the runs then fail, the new cases
    // stay and the run list keeps its former content.
    m_testCases = std::move(*cases);
    m_testCasesLoaded = true;
    emit testCasesChanged();
    emit changed();
    std::optional<std::vector<EvaluationRunDTO>> runs;
    try {
        runs = co_await std::move(runsTask);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (!runs) {
        failLoad(failure);
        co_return;
    }
    --m_contentLoads;
    m_runs = std::move(*runs);
    m_runsLoaded = true;
    emit runsChanged();
    emit changed();
}

QCoro::Task<void> DatasetEditorModel::saveTestCase() {
    if (!canSave()) {
        co_return;
    }
    // Must come before the body is built, or a typed pair would be missing from the request.
    addVariable();
    const QPointer<DatasetEditorModel> self(this);
    const CreateTestCaseRequest body = sheetRequest();
    // A copy, because m_editingTestCase can change during the await while the answer belongs to
    // the case that was sent.
    const std::optional<EvaluationTestCaseDTO> editing = m_editingTestCase;
    m_isSaving = true;
    emit changed();
    std::optional<EvaluationTestCaseDTO> saved;
    std::string failure;
    try {
        if (editing) {
            UpdateTestCaseRequest update;
            update.variables = body.variables;
            update.expectedOutput = body.expectedOutput;
            update.rubric = body.rubric;
            saved = co_await m_controller.updateTestCase(m_dataset.id, editing->id, update);
        } else {
            saved = co_await m_controller.createTestCase(m_dataset.id, body);
        }
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_isSaving = false;
    if (!saved) {
        // The sheet stays open with everything entered.
        fail("Failed to save test case: " + failure);
        co_return;
    }
    if (editing) {
        auto it = std::find_if(m_testCases.begin(), m_testCases.end(),
                               [&](const EvaluationTestCaseDTO& c) { return c.id == editing->id; });
        // A case deleted from the list in the meantime is not put back; the answer is dropped.
        if (it != m_testCases.end()) {
            *it = std::move(*saved);
        }
    } else {
        m_testCases.push_back(std::move(*saved));
    }
    m_showCreateTestCase = false;
    m_editingTestCase.reset();
    emit testCasesChanged();
    emit changed();
}

void DatasetEditorModel::deleteTestCase(const EvaluationTestCaseDTO& testCase) {
    auto it = std::find_if(m_testCases.begin(), m_testCases.end(),
                           [&](const EvaluationTestCaseDTO& c) { return c.id == testCase.id; });
    if (it != m_testCases.end()) {
        startDetached(deleteTestCases({static_cast<int>(it - m_testCases.begin())}));
    }
}

// Not a coroutine itself: the rows are removed and the signals sent within the call, and only the
// requests are left to the returned task.
QCoro::Task<void> DatasetEditorModel::deleteTestCases(std::vector<int> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<std::string> ids;
    // Highest position first, so an erase never shifts a row still to be removed; inserting at the
    // front puts the ids back in ascending order. For 3, 1, 1 the sort and unique leave 1, 3; row
    // 3 goes, then row 1, and ids holds that of row 1 before that of row 3. Positions outside the
    // list are skipped.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        if (*it >= 0 && *it < static_cast<int>(m_testCases.size())) {
            ids.insert(ids.begin(), m_testCases[static_cast<size_t>(*it)].id);
            m_testCases.erase(m_testCases.begin() + *it);
        }
    }
    if (ids.empty()) {
        return []() -> QCoro::Task<void> { co_return; }();
    }
    emit testCasesChanged();
    emit changed();
    return sendDeletions(
        m_controller, m_dataset.id, std::move(ids), QPointer<DatasetEditorModel>(this),
        [](DatasetEditorModel& editor, const std::string& message) { editor.fail(message); });
}

QCoro::Task<void> DatasetEditorModel::performImport(std::string format) {
    if (!canImport()) {
        co_return;
    }
    const QPointer<DatasetEditorModel> self(this);
    const std::string data = m_importData; // not trimmed, parsed or validated
    // Stays set through the reload further down, so canImport() refuses another import until that
    // has ended.
    m_isImporting = true;
    emit changed();
    std::optional<std::string> failure;
    try {
        co_await m_controller.importTestCases(m_dataset.id, format, data);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // Lowered before fail() emits, so the redraw enables the import buttons again; the pasted
        // text is kept for another try.
        m_isImporting = false;
        fail("Import failed: " + *failure);
        co_return;
    }
    co_await loadDatasetContent();
    // The reload returns normally even if the editor was destroyed during it, so the check is
    // repeated. A reload that failed has raised its own alert, and the sheet still closes because
    // the import itself went through.
    if (!self) {
        co_return;
    }
    m_isImporting = false;
    m_showImportOptions = false;
    m_importData.clear();
    emit changed();
}

QCoro::Task<void> DatasetEditorModel::performExport() {
    const QPointer<DatasetEditorModel> self(this);
    std::optional<std::string> markdown;
    std::string failure;
    try {
        // Copied only while the editor is there: gone before the answer, it ends.
        auto exporting = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.exportDataset(m_dataset.id);
        }();
        markdown = co_await std::move(exporting);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    // Whether the await ended with a text or an exception, neither fail() nor m_clipboard may be
    // touched once the editor is gone.
    if (!self) {
        co_return;
    }
    if (!markdown) {
        fail("Export failed: " + failure);
        co_return;
    }
    // Nothing else shows on screen.
    if (m_clipboard) {
        m_clipboard(*markdown);
    }
}
