/*
 * Shows one dataset and turns input into calls on the model. The constructor builds the lasting
 * parts; after that the model's changed() drives redraw(), which compares the model's flags with
 * what is on screen and opens, refreshes or closes the sheets, the alert and the tab page. Typing
 * in a sheet goes straight into the model, and texts are written back only where they differ. The
 * sheet pointers are set while a dialog is open and nulled when it finishes, so other methods test
 * them to learn whether a sheet is there. The first showing starts the load.
 */
#include "evaluation/DatasetEditorView.h"

#include "core/DetachedTask.h"
#include "widgets/AppSheet.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/LayoutClearing.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "evaluation/DatasetEditorSections.h"
#include "evaluation/DatasetRunsTab.h"
#include "widgets/ListLoadStates.h"
#include "evaluation/TestCaseRowDelegate.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ThemeManager::font(TextStyle::caption));
    ThemeManager::setTextRole(label, "secondary");
    return label;
}

// A rounded panel of a fixed theme colour pair, light or dark as now shown.
QString panelStyle(const char* name, const AdaptiveColor& fill, const std::optional<AdaptiveColor>& border) {
    // The # selector ties the rule to one object name, so fill and border do not spread to child
    // widgets; the name passed in must therefore equal the widget's objectName. With fill #f0f0f5
    // and border #d1d1d6, importFrame gets: #importFrame { background: #f0f0f5; border-radius:
    // 14px; border: 1px solid #d1d1d6; }
    QString style = QStringLiteral("#%1 { background: %2; border-radius: 14px;")
                        .arg(QLatin1String(name), fill.current().name());
    if (border) {
        style += QStringLiteral(" border: 1px solid %1;").arg(border->current().name());
    }
    return style + QStringLiteral(" }");
}

const AdaptiveColor kCardBackground{ThemeColors::hex(0xFFFFFF), ThemeColors::hex(0x1E2033)};
const AdaptiveColor kSecondaryBackground{ThemeColors::hex(0xF0F0F5), ThemeColors::hex(0x12131A)};
const AdaptiveColor kStrongBorder{ThemeColors::hex(0xD1D1D6), ThemeColors::hex(0x303352)};
} // namespace

DatasetEditorView::DatasetEditorView(RuntimeController& controller, EvaluationDatasetDTO dataset,
                                     QWidget* parent)
    : QWidget(parent), m_controller(controller), m_model(controller, std::move(dataset)) {
    setObjectName(QStringLiteral("datasetEditor"));
    // Has to exist before redraw() runs at the end of the constructor, which already uses it. The
    // callback lowers the model's flag, and the changed() that follows makes redraw() clear the
    // alert.
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLines = new QVBoxLayout(header);
    headerLines->setContentsMargins(16, 16, 16, 16);
    headerLines->setSpacing(4);
    auto* name = new QLabel(QString::fromStdString(m_model.dataset().name), header);
    name->setObjectName(QStringLiteral("datasetName"));
    // Plain format keeps tags that happen to stand in a dataset's name from being rendered as rich
    // text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(ThemeManager::font(TextStyle::largeTitle, QFont::Bold));
    headerLines->addWidget(name);
    if (m_model.dataset().description) {
        auto* description = new QLabel(QString::fromStdString(*m_model.dataset().description), header);
        description->setObjectName(QStringLiteral("datasetDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        ThemeManager::setTextRole(description, "secondary");
        headerLines->addWidget(description);
    }
    column->addWidget(header);

    // The picker's segments, each with its page; a segment joins by one call.
    auto* pickerRow = new QHBoxLayout();
    pickerRow->setContentsMargins(16, 0, 16, 12);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tabPicker"));
    // Each segment carries its tab value as data.
    m_tabs->setTabData(m_tabs->addTab(QStringLiteral("Test Cases")), 0);
    m_tabs->setTabData(m_tabs->addTab(QStringLiteral("Evaluation Runs")), 1);
    DatasetEditorSections::addSegments(*m_tabs);
    m_tabs->setDrawBase(false);
    // Connected only after the segments are in place, because adding the first tab to an empty
    // QTabBar already emits currentChanged. The signal brings a position in the bar, which is
    // translated to the tab value stored as data, so the model does not depend on the order of the
    // segments.
    connect(m_tabs, &QTabBar::currentChanged, this,
            [this](int tab) { m_model.setSelectedTab(m_tabs->tabData(tab).toInt()); });
    pickerRow->addWidget(m_tabs);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("testCaseTab"));
    auto* tabColumn = new QVBoxLayout(tab);
    tabColumn->setContentsMargins(0, 12, 0, 0);
    tabColumn->setSpacing(8);
    auto* tabHeader = new QHBoxLayout();
    tabHeader->setContentsMargins(16, 0, 16, 0);
    m_count = new QLabel(tab);
    m_count->setObjectName(QStringLiteral("testCaseCount"));
    m_count->setFont(ThemeManager::font(TextStyle::headline));
    tabHeader->addWidget(m_count);
    tabHeader->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add Test Case"), tab);
    m_import = new QPushButton(QStringLiteral("Import"), tab);
    m_export = new QPushButton(QStringLiteral("Export"), tab);
    for (QPushButton* b : {m_add, m_import, m_export}) {
        tabHeader->addWidget(b);
    }
    connect(m_add, &QPushButton::clicked, this, [this] { m_model.beginNewTestCase(); });
    // Only raises a flag in the model; the sheet itself is opened by redraw(), which keeps opening
    // and closing in one place.
    connect(m_import, &QPushButton::clicked, this, [this] { m_model.setShowImportOptions(true); });
    connect(m_export, &QPushButton::clicked, this, [this] { startDetached(m_model.performExport()); });
    tabColumn->addLayout(tabHeader);

    m_content = new QStackedWidget(tab);
    m_empty = new QLabel(QStringLiteral("No test cases yet."), m_content);
    m_empty->setObjectName(QStringLiteral("noTestCases"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 24, 0, 0);
    ThemeManager::setTextRole(m_empty, "secondary");
    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("testCaseList"));
    m_list->setModel(&m_rows);
    m_list->setItemDelegate(new TestCaseRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // For an item view the point comes in viewport coordinates, so both indexAt() and the mapping
    // to the screen work on the viewport. A click below the last row gives an invalid index and no
    // menu.
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid()) {
            contextMenuFor(index.row())->popup(m_list->viewport()->mapToGlobal(at));
        }
    });
    ListKeyboard::install(
        m_list, [this](const QModelIndex& index) { m_model.beginEditing(m_rows.testCase(index.row())); },
        [this](const QModelIndex& index, const QPoint& at) {
            popUpRowMenu(contextMenuFor(index.row()), at);
        });
    // The widget context limits the shortcut to the list having the focus, so Delete pressed in a
    // text field keeps its usual effect there.
    auto* del = new QShortcut(QKeySequence::Delete, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &DatasetEditorView::deleteSelectedRows);
    m_casesLoading = listLoadingPage(QStringLiteral("Loading Test Cases..."), m_content);
    m_casesLoading->setObjectName(QStringLiteral("testCasesLoading"));
    // Calls the loader directly: showEvent() starts only the first load and would not repeat it.
    m_casesFailed = listFailedPage([this] { startDetached(m_model.loadDatasetContent()); }, m_content);
    m_casesFailed->setObjectName(QStringLiteral("testCasesFailed"));
    m_content->addWidget(m_empty);
    m_content->addWidget(m_list);
    m_content->addWidget(m_casesLoading);
    m_content->addWidget(m_casesFailed);
    tabColumn->addWidget(m_content, 1);
    // The test cases and the runs stay; another tab's section is built anew
    // each time it is chosen.
    m_tabPages = new QStackedWidget(this);
    m_tabPages->setObjectName(QStringLiteral("tabPages"));
    // The order of these two additions matters: showSelectedTab() uses tab values 0 and 1 directly
    // as page positions, so the test cases must be added first and the runs second.
    m_tabPages->addWidget(tab);
    m_runsTab = new DatasetRunsTab(controller, m_model, m_tabPages);
    m_tabPages->addWidget(m_runsTab);
    column->addWidget(m_tabPages, 1);

    // The model emits testCasesChanged before changed, so the rows are already replaced when
    // redraw() looks at the page and the count.
    connect(&m_model, &DatasetEditorModel::testCasesChanged, this, &DatasetEditorView::syncList);
    connect(&m_model, &DatasetEditorModel::changed, this, &DatasetEditorView::redraw);
    // No signal has been sent yet, so the first state is drawn by hand. With nothing loaded and no
    // failure stored, this brings up the loading page.
    syncList();
    redraw();
}

QMenu* DatasetEditorView::contextMenuFor(int row) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copied into both actions: the list may change while the menu is open, and a row number would
    // then point at another case. The model looks the copy up by id when deleting.
    const EvaluationTestCaseDTO testCase = m_rows.testCase(row);
    menu->addAction(QStringLiteral("Edit"), this, [this, testCase] { m_model.beginEditing(testCase); });
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this,
                                      [this, testCase] { m_model.deleteTestCase(testCase); });
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void DatasetEditorView::deleteSelectedRows() {
    if (m_deleteConfirmation) {
        return;
    }
    // The ids, not the rows: the list may change while the question is open.
    std::vector<std::string> ids;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes()) {
        ids.push_back(m_rows.testCase(index.row()).id);
    }
    if (ids.empty()) {
        return;
    }
    // Built before the ids are moved into the handler below, since the text depends on their
    // number.
    const QString message =
        ids.size() == 1
            ? QStringLiteral("Are you sure you want to delete 1 test case? This cannot be undone.")
            : QStringLiteral("Are you sure you want to delete %1 test cases? This cannot be undone.")
                  .arg(ids.size());
    auto* box = new ConfirmationDialog(this, QStringLiteral("Delete Test Cases?"), message);
    box->setObjectName(QStringLiteral("deleteTestCasesConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Marks the question as open, so pressing Delete again does not stack a second one.
    m_deleteConfirmation = box;
    connect(box, &QMessageBox::finished, this, [this, box, ids = std::move(ids)] {
        if (!box->isConfirmed()) {
            return;
        }
        // The ids are turned back into positions only now, against the current list. With rows a,
        // b, c, d and b and d selected, the positions would be 1 and 3; if a has gone in the
        // meantime they are 0 and 2. An id no longer in the list adds nothing.
        std::vector<int> positions;
        const auto& cases = m_model.testCases();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (std::find(ids.begin(), ids.end(), cases[i].id) != ids.end()) {
                positions.push_back(int(i));
            }
        }
        if (!positions.empty()) {
            startDetached(m_model.deleteTestCases(std::move(positions)));
        }
    });
    // open() returns at once and the answer arrives through finished, so nothing after this line
    // may assume a decision.
    box->open();
}

QMessageBox* DatasetEditorView::deleteConfirmation() const {
    return m_deleteConfirmation;
}

// Serves the key and value fields of the case sheet, where openCaseSheet() installs it. Returning
// true swallows the key press, so it never reaches the field or the dialog's default button;
// returning false lets it go on.
bool DatasetEditorView::eventFilter(QObject* watched, QEvent* event) {
    // The fields are null while no case sheet is open, and every event then takes the base class
    // route.
    const bool pairField = m_keyField && m_valueField && (watched == m_keyField || watched == m_valueField);
    if (!pairField || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad arrives with the keypad modifier, which is masked out so that it
    // counts like Return. Any other modifier, such as Shift, leaves the key to the field.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier)) {
        return false;
    }
    const bool keyTyped = !m_keyField->text().isEmpty();
    const bool valueTyped = !m_valueField->text().isEmpty();
    if (!keyTyped && !valueTyped) {
        return false; // nothing typed to lose: Return saves, as anywhere in the sheet
    }
    // Return never drops a half-typed pair: a whole pair is added, else the
    // focus moves on to the missing half.
    if (keyTyped && valueTyped) {
        // The model already holds both texts, since each edit was passed on through textChanged.
        // Adding clears them there, the fields are then emptied from the model, and the focus
        // returns to the key for the next pair.
        m_model.addVariable();
        m_keyField->setText(QString::fromStdString(m_model.newVariableKey()));
        m_valueField->setText(QString::fromStdString(m_model.newVariableValue()));
        m_keyField->setFocus();
    } else {
        (keyTyped ? m_valueField : m_keyField)->setFocus();
    }
    return true;
}

void DatasetEditorView::syncList() {
    // The whole list is handed over rather than a difference, so every kind of change takes this
    // one path.
    m_rows.setTestCases(m_model.testCases());
    syncTestCasePage();
}

void DatasetEditorView::syncTestCasePage() {
    // No count and no "No test cases yet." before the gateway has answered.
    if (!m_model.testCasesLoaded()) {
        m_count->setText(QStringLiteral("Test Cases"));
        const auto& failure = m_model.contentLoadFailure();
        // During a retry the loading page shows instead of the failure. Once the cases have been
        // loaded this branch is no longer reached, so a later failed load leaves the list visible
        // and is told by the alert alone.
        if (failure && !m_model.isLoadingContent()) {
            m_casesFailed->setDescription(QString::fromStdString(*failure));
            m_content->setCurrentWidget(m_casesFailed);
        } else {
            m_content->setCurrentWidget(m_casesLoading);
        }
        return;
    }
    m_count->setText(QStringLiteral("Test Cases (%1)").arg(m_model.testCases().size()));
    // The cast gives both branches of the conditional one common type; QLabel and QListView
    // pointers do not convert to each other.
    m_content->setCurrentWidget(m_model.testCases().empty() ? static_cast<QWidget*>(m_empty) : m_list);
}

void DatasetEditorView::showSelectedTab() {
    const int tab = m_model.selectedTab();
    // redraw() calls this on every change of the model. Without the early return, each change
    // would rebuild an Analytics or Schedules section and lose what it shows.
    if (tab == m_shownTab) {
        return;
    }
    m_shownTab = tab;
    // Deleting the widget also takes its page out of the stack. The pointer is null while the test
    // cases or the runs are shown, and deleting null does nothing.
    delete m_section;
    m_section = nullptr;
    if (tab == 0 || tab == 1) {
        m_tabPages->setCurrentIndex(tab);
        return;
    }
    m_section = DatasetEditorSections::build(m_controller, m_model.dataset().id, tab);
    m_tabPages->addWidget(m_section);
    m_tabPages->setCurrentWidget(m_section);
}

// Brings the screen in line with the model and can be called at any time. For each sheet there are
// three cases: wanted but not open, open but no longer wanted, and open and wanted, where only its
// contents are refreshed.
void DatasetEditorView::redraw() {
    showSelectedTab();
    syncTestCasePage();
    if (m_model.showCreateTestCase() && !m_caseDialog) {
        openCaseSheet();
    } else if (!m_model.showCreateTestCase() && m_caseDialog) {
        // Closing leads to the finished handler set in openCaseSheet(), which nulls the sheet's
        // pointers; nothing here has to do it.
        m_caseDialog->close();
    } else if (m_caseSheet) {
        rebuildVariables();
    }
    if (m_model.showImportOptions() && !m_importDialog) {
        openImportSheet();
    } else if (!m_model.showImportOptions() && m_importDialog) {
        m_importDialog->close();
    } else if (m_importSheet) {
        m_importSheet->setPrimaryDisabled(!m_model.canImport());
        m_importCsv->setEnabled(m_model.canImport());
        // While the user types, the model holds exactly this text and nothing is written. Setting
        // it regardless would throw the cursor back to the start and discard the undo history.
        if (m_importText->toPlainText().toStdString() != m_model.importData()) {
            m_importText->setPlainText(QString::fromStdString(m_model.importData()));
        }
    }
    if (m_model.showErrorAlert()) {
        // The serial serves as the alert's key, so the redraws that follow one failure pass the
        // same key, and a new failure with the same text passes another.
        m_alert->show(std::to_string(m_model.errorSerial()), QString::fromStdString(m_model.errorMessage()));
    } else {
        m_alert->clear(false);
    }
}

// Builds the sheet for a new and an edited case alike; the difference lies in what the model's
// fields hold and in the title. Each field is filled before its textChanged is connected, so the
// filling is not reported back.
void DatasetEditorView::openCaseSheet() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(captionLabel(QStringLiteral("Variables"), content));
    auto* entry = new QHBoxLayout();
    m_keyField = new QLineEdit(content);
    m_keyField->setObjectName(QStringLiteral("variableKey"));
    m_keyField->setPlaceholderText(QStringLiteral("Key"));
    m_keyField->setText(QString::fromStdString(m_model.newVariableKey()));
    m_valueField = new QLineEdit(content);
    m_valueField->setObjectName(QStringLiteral("variableValue"));
    m_valueField->setPlaceholderText(QStringLiteral("Value"));
    m_valueField->setText(QString::fromStdString(m_model.newVariableValue()));
    auto* addVariable = new QPushButton(QStringLiteral("Add"), content);
    addVariable->setObjectName(QStringLiteral("addVariable"));
    // Push buttons in a dialog are auto-default, so without this Return could press Add instead of
    // the sheet's own button.
    addVariable->setAutoDefault(false);
    entry->addWidget(m_keyField, 1);
    entry->addWidget(m_valueField, 1);
    entry->addWidget(addVariable);
    column->addLayout(entry);
    m_keyField->installEventFilter(this);
    m_valueField->installEventFilter(this);
    // The model's setters for these texts emit nothing, so typing causes no redraw.
    connect(m_keyField, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_model.setNewVariableKey(t.toStdString()); });
    connect(m_valueField, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_model.setNewVariableValue(t.toStdString()); });
    connect(addVariable, &QPushButton::clicked, this, [this] {
        m_model.addVariable();
        m_keyField->setText(QString::fromStdString(m_model.newVariableKey()));
        m_valueField->setText(QString::fromStdString(m_model.newVariableValue()));
    });
    m_variablesPanel = new QWidget(content);
    m_variablesPanel->setObjectName(QStringLiteral("variablesPanel"));
    m_variablesPanel->setAttribute(Qt::WA_StyledBackground);
    m_variablesPanel->setStyleSheet(panelStyle("variablesPanel", kCardBackground, std::nullopt));
    m_variablesLines = new QVBoxLayout(m_variablesPanel);
    m_variablesLines->setContentsMargins(12, 12, 12, 12);
    column->addWidget(m_variablesPanel);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(captionLabel(QStringLiteral("Evaluation Criteria"), content));
    m_expectedField = new QLineEdit(content);
    m_expectedField->setObjectName(QStringLiteral("expectedOutput"));
    m_expectedField->setPlaceholderText(QStringLiteral("Expected Output (Optional)"));
    m_expectedField->setText(QString::fromStdString(m_model.newExpectedOutput()));
    m_rubricField = new QLineEdit(content);
    m_rubricField->setObjectName(QStringLiteral("rubric"));
    m_rubricField->setPlaceholderText(QStringLiteral("Scoring Rubric (Optional)"));
    m_rubricField->setText(QString::fromStdString(m_model.newRubric()));
    column->addWidget(m_expectedField);
    column->addWidget(m_rubricField);
    connect(m_expectedField, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_model.setNewExpectedOutput(t.toStdString()); });
    connect(m_rubricField, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_model.setNewRubric(t.toStdString()); });

    // The initial disabled state comes from canSave(): a new case has no variables and starts with
    // Save off, while a case that already has some starts with it on. rebuildVariables() keeps it
    // current afterwards.
    m_caseSheet = new AppSheet(
        m_model.editingTestCase() ? QStringLiteral("Edit Test Case") : QStringLiteral("New Test Case"),
        QStringLiteral("Add or modify evaluation criteria."), content, QStringLiteral("Save"),
        [this] {
            // Half a pair is not saved without a word: the focus goes to the missing half.
            if (m_keyField->text().isEmpty() != m_valueField->text().isEmpty()) {
                (m_keyField->text().isEmpty() ? m_keyField : m_valueField)->setFocus();
                return;
            }
            // A complete pair that was typed but not added needs no step here, as saveTestCase()
            // adds it itself.
            startDetached(m_model.saveTestCase());
        },
        QStringLiteral("Cancel"), [this] { m_model.setShowCreateTestCase(false); }, !m_model.canSave());
    // Needs m_caseSheet, whose button it sets first, so it can run only after the sheet is built;
    // running before present() means the dialog appears with its variables listed.
    rebuildVariables();
    m_caseDialog = m_caseSheet->present(this);
    m_caseDialog->setObjectName(QStringLiteral("testCaseSheet"));
    m_keyField->setFocus();
    // Runs however the dialog ends, whether the model closed it or the user did.
    connect(m_caseDialog, &QDialog::finished, this, [this] {
        // The dialog is deleted later; a reopening before that builds a new one.
        m_caseDialog = nullptr;
        m_caseSheet = nullptr;
        m_keyField = m_valueField = m_expectedField = m_rubricField = nullptr;
        m_variablesPanel = nullptr;
        m_variablesLines = nullptr;
        // Comes last because it may emit changed(), and the redraw must find the pointers already
        // null; otherwise it would try to close the finished dialog again. If the model closed the
        // sheet, the flag is already false and no signal is sent.
        m_model.setShowCreateTestCase(false);
    });
}

// Refreshes the open case sheet after any change of the model. It uses the sheet's pointers
// without testing them, so callers must make sure that the sheet exists.
void DatasetEditorView::rebuildVariables() {
    m_caseSheet->setPrimaryDisabled(!m_model.canSave());
    // A pair the save took along leaves its fields empty.
    if (m_keyField->text().toStdString() != m_model.newVariableKey()) {
        m_keyField->setText(QString::fromStdString(m_model.newVariableKey()));
    }
    // Written only when different, since setting the text moves the cursor to the end even if the
    // text is the same.
    if (m_valueField->text().toStdString() != m_model.newVariableValue()) {
        m_valueField->setText(QString::fromStdString(m_model.newVariableValue()));
    }
    // A line's own trash button may be what removed it: it goes once that click is done.
    LayoutClearing::clear(m_variablesLines, LayoutClearing::Deletion::later);
    for (const auto& [key, value] : DatasetEditorModel::sortedVariables(m_model.newVariables())) {
        auto* line = new QWidget(m_variablesPanel);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(
            QString::fromStdString(key) + QStringLiteral(": ") + QString::fromStdString(value), line);
        text->setObjectName(QStringLiteral("variableLine"));
        text->setTextFormat(Qt::PlainText);
        text->setFont(ThemeManager::font(TextStyle::body));
        row->addWidget(text, 1);
        auto* remove = new QToolButton(line);
        remove->setObjectName(QStringLiteral("removeVariable"));
        remove->setIcon(IconTable::icon(QStringLiteral("trash"), ThemeColors::error));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAutoRaise(true);
        // The handler runs long after the loop, when the sorted list that key refers to is gone,
        // so it needs a string of its own.
        const std::string k = key;
        connect(remove, &QToolButton::clicked, this, [this, k] { m_model.removeVariable(k); });
        row->addWidget(remove);
        m_variablesLines->addWidget(line);
    }
    // Without lines the panel would still show as an empty rounded box because of its margins.
    m_variablesPanel->setVisible(!m_model.newVariables().empty());
}

// Opens with the text the model still holds: Cancel only lowers the flag, so data pasted earlier
// is there again, while a completed import has emptied it.
void DatasetEditorView::openImportSheet() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("importFrame"));
    frame->setStyleSheet(panelStyle("importFrame", kSecondaryBackground, kStrongBorder));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    m_importText = new QPlainTextEdit(frame);
    m_importText->setObjectName(QStringLiteral("importData"));
    m_importText->setFrameShape(QFrame::NoFrame);
    m_importText->setStyleSheet(QStringLiteral("background: transparent;"));
    m_importText->setFont(ThemeManager::font(TextStyle::body, QFont::Normal, true));
    m_importText->setMinimumHeight(200);
    m_importText->setPlainText(QString::fromStdString(m_model.importData()));
    frameLayout->addWidget(m_importText);
    column->addWidget(frame);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    m_importCsv = new QPushButton(QStringLiteral("Import CSV Instead"), content);
    m_importCsv->setObjectName(QStringLiteral("importCsv"));
    m_importCsv->setAutoDefault(false);
    // Follows the same rule as the sheet's JSON button; redraw() updates both, so neither can be
    // pressed without text or during an import.
    m_importCsv->setEnabled(m_model.canImport());
    connect(m_importCsv, &QPushButton::clicked, this,
            [this] { startDetached(m_model.performImport("csv")); });
    row->addWidget(m_importCsv);
    column->addLayout(row);
    // Connected after the initial text was set, so that filling is not reported back. The model
    // emits only when the text becomes empty or stops being so, which is when the two buttons must
    // change.
    connect(m_importText, &QPlainTextEdit::textChanged, this,
            [this] { m_model.setImportData(m_importText->toPlainText().toStdString()); });
    m_importSheet = new AppSheet(
        QStringLiteral("Import Test Cases"), QStringLiteral("Paste JSON or CSV data."), content,
        QStringLiteral("Import JSON"), [this] { startDetached(m_model.performImport("json")); },
        QStringLiteral("Cancel"), [this] { m_model.setShowImportOptions(false); }, !m_model.canImport());
    m_importDialog = m_importSheet->present(this);
    m_importDialog->setObjectName(QStringLiteral("importSheet"));
    m_importText->setFocus();
    // Same order as in the case sheet: the pointers are nulled first, then the flag is lowered,
    // because the redraw that may follow would otherwise act on the finished dialog.
    connect(m_importDialog, &QDialog::finished, this, [this] {
        m_importDialog = nullptr;
        m_importSheet = nullptr;
        m_importText = nullptr;
        m_importCsv = nullptr;
        m_model.setShowImportOptions(false);
    });
}

void DatasetEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loaded once, when the editor first comes on screen.
    if (!m_loaded && !event->spontaneous()) {
        // Spontaneous show events come from the window system, for instance when a minimised
        // window is restored, and do not count. The flag stays set even if the load fails; trying
        // again is left to the failed page's button.
        m_loaded = true;
        startDetached(m_model.loadDatasetContent());
    }
}
