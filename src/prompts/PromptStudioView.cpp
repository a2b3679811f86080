/*
 * Shows the prompt list in a sidebar beside the editor of the selected prompt. User actions go to
 * the model, and its changed() signal leads back to redraw(), which sets the sidebar page, the
 * rows, the current row, the editor, the sheet and the alert from the model's state. List row i
 * stands for m_shownRows[i], so the two are replaced in the same pass. m_selecting is set while
 * code changes the list, so that these changes are not taken for a user's choice. Showing the page
 * starts a load, and hiding it makes that load drop its answer.
 */
#include "prompts/PromptStudioView.h"

#include "core/DetachedTask.h"
#include "widgets/AppSheet.h"
#include "widgets/EmptyStateView.h"
#include "widgets/FocusFrameDelegate.h"
#include "widgets/IconTable.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ListLoadStates.h"
#include "widgets/ThemeManager.h"
#include "prompts/PromptEditorView.h"
#include "prompts/PromptWidgets.h"
#include "runtime/RuntimeController.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kInset = 12;
const QString kFilterSymbol = QStringLiteral("line.3.horizontal.decrease.circle");
const QString kQuoteSymbol = QStringLiteral("text.quote");

// The sheet's name field: Return ends the edit and nothing else (the sheet
// would take it for "Create").
class NameField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        QLineEdit::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // QLineEdit leaves Return unaccepted after its own signals, and the event would then
            // travel up to the dialog. The accept has to follow the base call, which could
            // otherwise undo it.
            event->accept();
        }
    }
};

// One row of the list: name (with the favourite star), description, tags.
QWidget* promptRow(const PromptDTO& p) {
    auto* row = new QWidget();
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(kInset, 4, kInset, 4);
    lines->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    auto* name =
        new PromptLabel(QString::fromStdString(p.name), ThemeManager::font(TextStyle::headline, QFont::Bold),
                        ThemeColors::textPrimary, row);
    name->setObjectName(QStringLiteral("rowName"));
    // A label guesses the format by default, so a name that contains HTML tags would be drawn as
    // markup instead of as typed.
    name->setTextFormat(Qt::PlainText);
    name->setToolTip(QString::fromStdString(p.name));
    // A long name is cut with an ellipsis at the row's width: the row never
    // grows past the list, and the star keeps its place at the right.
    name->setElided(true);
    top->addWidget(name, 1);
    if (p.isFavorite) {
        auto* star = new QLabel(row);
        star->setObjectName(QStringLiteral("rowStar"));
        star->setPixmap(IconTable::icon(QStringLiteral("star.fill"), PromptColors::orange()).pixmap(12, 12));
        top->addWidget(star, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    lines->addLayout(top);
    if (p.description && !p.description->empty()) {
        auto* description = new PromptLabel(QString(), ThemeManager::font(TextStyle::subheadline),
                                            ThemeColors::textSecondary, row);
        description->setObjectName(QStringLiteral("rowDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setText(QString::fromStdString(*p.description));
        description->setToolTip(QString::fromStdString(*p.description));
        description->setElided(true);
        lines->addWidget(description);
    }
    if (!p.tags.empty()) {
        // The scroll area keeps the width of the chips out of the row's minimum width, so a prompt
        // with many tags does not widen the list. With both bars off, chips past the edge are
        // simply cut at the strip's border.
        auto* strip = new QScrollArea(row);
        strip->setObjectName(QStringLiteral("rowTags"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->viewport()->setAutoFillBackground(false);
        auto* chips = new QWidget();
        chips->setAutoFillBackground(false);
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(4);
        for (const std::string& tag : p.tags) {
            chipRow->addWidget(new TagChip(QString::fromStdString(tag), chips));
        }
        chipRow->addStretch(1);
        // setWidget() turns the background fill of its widget on, which is why the fill is turned
        // off once more after this call and not just before it.
        strip->setWidget(chips);
        // The strip shows the row's own background, selected or not.
        chips->setAutoFillBackground(false);
        strip->setWidgetResizable(true);
        // A scroll area's height does not follow its content by itself. Fixing it to the chips'
        // height also makes the row's size hint right, which rebuildRows() reads.
        strip->setFixedHeight(chips->sizeHint().height());
        lines->addWidget(strip);
    }
    // Labels would otherwise be the target of the mouse instead of the list behind them. The
    // search goes through all levels, so it has to run last, when every child of the row exists.
    for (QWidget* child : row->findChildren<QWidget*>()) {
        if (!qobject_cast<QScrollArea*>(child)) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    return row;
}
} // namespace

PromptStudioView::PromptStudioView(RuntimeController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_model(controller) {
    setObjectName(QStringLiteral("promptStudioPage"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_model.dismissError(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // With collapsing off, dragging the handle stops at the sidebar's minimum width of 250 instead
    // of folding it away.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(buildSidebar());

    m_detail = new QStackedWidget(m_splitter);
    m_noSelection =
        new EmptyStateView(kQuoteSymbol, QStringLiteral("Select a Prompt"),
                           QStringLiteral("Choose a prompt from the sidebar or create a new one."));
    m_noSelection->setObjectName(QStringLiteral("selectAPrompt"));
    m_detail->addWidget(m_noSelection);
    m_splitter->addWidget(m_detail);
    // Extra width goes to the detail side: the sidebar has stretch 0 and keeps its size when the
    // window grows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({300, 900});
    layout->addWidget(m_splitter);

    // Window-wide while the page is shown: after a click in the sidebar the
    // focus is still there, and an empty or failed list has nothing to focus.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, &m_model, &PromptStudioModel::refresh);

    connect(&m_model, &PromptStudioModel::changed, this, &PromptStudioView::redraw);
    // Both calls come last because they use the list, the sidebar and detail stacks, the filter
    // button and the alert, which have to exist by then. The model has loaded nothing yet; the
    // first load waits for showEvent().
    applyStyle();
    redraw();
}

// The page is returned without a parent, so the caller has to place it in a window or delete it.
PromptStudioView* PromptStudioView::createShared() {
    return new PromptStudioView(RuntimeController::shared());
}

QWidget* PromptStudioView::buildSidebar() {
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("promptSidebar"));
    side->setMinimumWidth(250);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(side);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->addWidget(new PromptLabel(QStringLiteral("Prompt Studio"),
                                   ThemeManager::font(TextStyle::title3, QFont::Bold),
                                   ThemeColors::textPrimary, bar));
    row->addStretch(1);
    m_filter = new QToolButton(bar);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setText(QStringLiteral("Filter"));
    m_filter->setToolTip(QStringLiteral("Filter"));
    m_filter->setAutoRaise(true);
    m_filter->setPopupMode(QToolButton::InstantPopup);
    m_filterMenu = new QMenu(m_filter);
    m_filter->setMenu(m_filterMenu);
    // Filled anew at each opening, so the menu offers the tags of the list as it is at that moment
    // and no redraw has to keep it up to date.
    connect(m_filterMenu, &QMenu::aboutToShow, this, &PromptStudioView::rebuildFilterMenu);
    m_new = new QToolButton(bar);
    m_new->setObjectName(QStringLiteral("newPrompt"));
    m_new->setText(QStringLiteral("New Prompt"));
    m_new->setToolTip(QStringLiteral("New Prompt"));
    m_new->setAutoRaise(true);
    m_new->setIcon(IconTable::icon(QStringLiteral("plus"), ThemeColors::accent));
    connect(m_new, &QToolButton::clicked, this, &PromptStudioView::openCreateSheet);
    row->addWidget(m_filter);
    row->addWidget(m_new);
    column->addWidget(bar);

    // Holds five pages, of which redraw() shows one: loading, no prompts, no match, the list and
    // the failure. The order of adding matters only for the first, which is current until the
    // first redraw().
    m_sidebarStack = new QStackedWidget(side);
    m_loading = new QWidget(m_sidebarStack);
    m_loading->setObjectName(QStringLiteral("loadingPrompts"));
    auto* loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addSpacing(12);
    loading->addWidget(new PromptLabel(QStringLiteral("Loading prompts"),
                                       ThemeManager::font(TextStyle::caption), PromptColors::grey(),
                                       m_loading),
                       0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_sidebarStack->addWidget(m_loading);
    m_noPrompts = new EmptyStateView(
        kQuoteSymbol, QStringLiteral("No Prompts"),
        QStringLiteral("Create a prompt template to start testing reusable instructions."));
    m_noPrompts->setObjectName(QStringLiteral("noPrompts"));
    m_sidebarStack->addWidget(m_noPrompts);
    m_noMatch = new EmptyStateView(kFilterSymbol, QStringLiteral("No Matching Prompts"),
                                   QStringLiteral("Clear the current filters to show more prompts."));
    m_noMatch->setObjectName(QStringLiteral("noMatchingPrompts"));
    m_sidebarStack->addWidget(m_noMatch);
    m_list = new QListWidget(m_sidebarStack);
    m_list->setObjectName(QStringLiteral("promptList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setItemDelegate(new FocusFrameDelegate(m_list));
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 arrives when the list has no current row. m_selecting filters out the changes
        // that redraw() and rebuildRows() make themselves, which would otherwise overwrite the
        // model's selection.
        if (m_selecting || row < 0 || static_cast<size_t>(row) >= m_shownRows.size()) {
            return;
        }
        m_model.selectPrompt(m_shownRows[static_cast<size_t>(row)].id);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A click below the last row finds no item and passes -1, which gives a menu with
        // "Refresh" alone.
        QListWidgetItem* item = m_list->itemAt(pos);
        popUpRowMenu(contextMenuFor(item ? m_list->row(item) : -1), m_list->viewport()->mapToGlobal(pos));
    });
    // The keyboard takes the same two paths as the mouse: one callback selects the row's prompt,
    // the other opens its menu at the given point. Selecting the prompt that is already selected
    // does nothing, as selectPrompt() ignores an equal id.
    ListKeyboard::install(
        m_list,
        [this](const QModelIndex& index) {
            if (index.row() >= 0 && static_cast<size_t>(index.row()) < m_shownRows.size()) {
                m_model.selectPrompt(m_shownRows[static_cast<size_t>(index.row())].id);
            }
        },
        [this](const QModelIndex& index, const QPoint& at) { popUpRowMenu(contextMenuFor(index.row()), at); });
    m_sidebarStack->addWidget(m_list);
    m_failed = listFailedPage([this] { m_model.refresh(); }, m_sidebarStack);
    m_failed->setObjectName(QStringLiteral("promptsFailed"));
    m_sidebarStack->addWidget(m_failed);
    column->addWidget(m_sidebarStack, 1);
    // The list's own context menu also answers on the empty placeholders.
    for (QWidget* w : {static_cast<QWidget*>(m_noPrompts), static_cast<QWidget*>(m_noMatch)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& pos) {
            QMenu* menu = contextMenuFor(-1);
            // popup() returns at once, so the menu cannot be deleted here; without this attribute,
            // each right click would leave one more menu on the page.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(w->mapToGlobal(pos));
        });
    }
    return side;
}

// Row -1, or a row past the end, gives a menu without "Delete". The page is the menu's parent, so
// a menu lives as long as the page unless the caller sees to its deletion.
QMenu* PromptStudioView::contextMenuFor(int row) {
    auto* menu = new QMenu(this);
    QAction* refresh = menu->addAction(QStringLiteral("Refresh"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QAction::triggered, &m_model, &PromptStudioModel::refresh);
    if (row >= 0 && static_cast<size_t>(row) < m_shownRows.size()) {
        // The action keeps the id and not the row: a load can answer while the menu is open and
        // replace m_shownRows, and the same index would then mean another prompt.
        const std::string id = m_shownRows[static_cast<size_t>(row)].id;
        QAction* remove = menu->addAction(IconTable::icon(QStringLiteral("trash"), PromptColors::red()),
                                          QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("deletePrompt"));
        connect(remove, &QAction::triggered, this, [this, id] { startDetached(m_model.deletePrompt(id)); });
    }
    return menu;
}

void PromptStudioView::rebuildFilterMenu() {
    m_filterMenu->clear();
    QAction* favourites = m_filterMenu->addAction(QStringLiteral("Favorites Only"));
    favourites->setCheckable(true);
    // Set before the connection is made, so showing the present state does not count as a toggle.
    favourites->setChecked(m_model.showFavoritesOnly());
    connect(favourites, &QAction::toggled, &m_model, &PromptStudioModel::setShowFavoritesOnly);
    m_filterMenu->addSeparator();
    connect(m_filterMenu->addAction(QStringLiteral("All Tags")), &QAction::triggered, this,
            [this] { m_model.setSelectedTag(std::nullopt); });
    for (const std::string& tag : m_model.allTags()) {
        QAction* a = m_filterMenu->addAction(QString::fromStdString(tag));
        // The tag is captured by value, because allTags() returns a temporary list that is gone
        // when the action is triggered.
        connect(a, &QAction::triggered, this, [this, tag] { m_model.setSelectedTag(tag); });
    }
}

void PromptStudioView::redraw() {
    m_filter->setIcon(IconTable::icon(kFilterSymbol, m_model.isFiltering() ? ThemeColors::accent
                                                                           : ThemeColors::textPrimary));
    const auto filtered = m_model.filteredPrompts();
    // The loading page shows only while there are no prompts at all. During a reload the old rows
    // stay visible and usable.
    if (m_model.isLoading() && m_model.prompts().empty()) {
        m_sidebarStack->setCurrentWidget(m_loading);
    } else if (const auto& failure = m_model.loadFailure()) {
        m_failed->setDescription(QString::fromStdString(*failure));
        m_sidebarStack->setCurrentWidget(m_failed);
    } else if (filtered.empty()) {
        // Tells an empty studio from a filter that hides everything: five prompts with none
        // matching give the no-match page, while zero prompts give the no-prompts page even with a
        // filter set.
        m_sidebarStack->setCurrentWidget(m_model.prompts().empty() ? m_noPrompts : m_noMatch);
    } else {
        m_sidebarStack->setCurrentWidget(m_list);
    }
    // redraw() also runs for changes that leave the rows alone, such as the loading flag.
    // Comparing first avoids building all row widgets again and losing the scroll position each
    // time.
    if (filtered != m_shownRows) {
        m_shownRows = filtered;
        rebuildRows();
    }
    // The selection's row, when it is listed.
    m_selecting = true;
    // Stays -1 when nothing is selected or a filter hides the selected prompt. The list then marks
    // no row, but the editor stays open, since selectedPrompt() searches the unfiltered list.
    int current = -1;
    for (size_t i = 0; i < m_shownRows.size(); ++i) {
        if (m_model.selectedPromptId() == m_shownRows[i].id) {
            current = static_cast<int>(i);
        }
    }
    if (m_list->currentRow() != current) {
        m_list->setCurrentRow(current);
    }
    m_selecting = false;

    syncEditor();

    if (m_sheet) {
        // canCreate() is false while a create runs, so "Create" is off until the answer comes and
        // on again if it failed.
        m_sheet->setPrimaryDisabled(!m_model.canCreate());
        // The model lowers the flag after a successful create or a cancel, and this is where the
        // dialog follows. Closing it runs the finished handler from openCreateSheet().
        if (!m_model.showCreatePrompt() && m_sheetDialog) {
            m_sheetDialog->accept();
        }
    }

    // The callback given to the alert in the constructor clears the model's error, and the
    // changed() from that leads back here with no error left.
    const auto& error = m_model.error();
    if (!error) {
        m_alert->clear(false);
    } else {
        m_alert->show(error->id, QString::fromStdString(error->message));
    }
}

void PromptStudioView::rebuildRows() {
    // clear() and the first item added both change the current row, and the handler would take
    // that for a choice. redraw() sets the proper row afterwards.
    m_selecting = true;
    m_list->clear();
    for (const PromptDTO& p : m_shownRows) {
        QWidget* row = promptRow(p);
        auto* item = new QListWidgetItem(m_list);
        // The list lays out its items by their own size hints and does not ask the row widget, so
        // the height has to be copied over.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    m_selecting = false;
}

void PromptStudioView::syncEditor() {
    // There are three outcomes: no selection shows the placeholder, the same id keeps the editor
    // and updates its prompt, and another id replaces the editor.
    const std::optional<PromptDTO> selected = m_model.selectedPrompt();
    if (!selected) {
        m_detail->setCurrentWidget(m_noSelection);
        if (m_editor) {
            // Deleted later and not at once, because this can run inside a call from the editor
            // itself: its update callback refreshes the model, whose changed() leads here.
            m_editor->deleteLater();
            m_detail->removeWidget(m_editor);
            m_editor = nullptr;
        }
        return;
    }
    if (m_editor && m_editor->model().prompt().id == selected->id) {
        // After a reload that brought no change for this prompt, the editor is left untouched.
        if (m_editor->model().prompt() != *selected) {
            m_editor->model().setPrompt(*selected);
        }
        return;
    }
    // Another prompt: a new editor, so nothing of the earlier one's state or
    // late answers reaches it; only the chosen mode carries over.
    std::optional<QString> mode;
    if (m_editor) {
        mode = m_editor->model().selectedTab();
        m_detail->removeWidget(m_editor);
        m_editor->deleteLater();
    }
    // The editor's callback holds a guarded pointer, so a call that comes after the page is gone
    // finds null and does nothing.
    const QPointer<PromptStudioView> self(this);
    m_editor = new PromptEditorView(m_controller, *selected, [self] {
        if (self) {
            self->m_model.refresh();
        }
    });
    // Applied before the editor is shown. Coming from the placeholder there is no earlier mode,
    // and the new editor keeps its own default.
    if (mode) {
        m_editor->model().setSelectedTab(*mode);
    }
    m_detail->addWidget(m_editor);
    m_detail->setCurrentWidget(m_editor);
}

void PromptStudioView::openCreateSheet() {
    // This emits changed() at once, so redraw() runs before the new sheet exists; m_sheet is still
    // null then and the sheet's part is skipped.
    m_model.setShowCreatePrompt(true);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new PromptLabel(QStringLiteral("Prompt Name"), ThemeManager::font(TextStyle::caption),
                                      PromptColors::grey(), content));
    m_sheetName = new NameField(content);
    m_sheetName->setObjectName(QStringLiteral("promptName"));
    m_sheetName->setPlaceholderText(QStringLiteral("e.g. Code Reviewer"));
    // The fields start from the model, so a draft from a cancelled sheet or a failed create is
    // there again. The model clears it only after a successful create. The signals are connected
    // further down, so this filling is not echoed back.
    m_sheetName->setText(QString::fromStdString(m_model.newPromptName()));
    column->addWidget(m_sheetName);
    column->addSpacing(8);
    column->addWidget(new PromptLabel(QStringLiteral("Initial Content (Optional)"),
                                      ThemeManager::font(TextStyle::caption), PromptColors::grey(), content));
    auto* frame = new PromptPanel(ThemeColors::adaptive(0, 0).withOpacity(0), 6, content);
    frame->setOutline(PromptColors::strongBorder());
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    m_sheetContent = new QPlainTextEdit(frame);
    m_sheetContent->setObjectName(QStringLiteral("promptContent"));
    m_sheetContent->setFrameShape(QFrame::NoFrame);
    m_sheetContent->setFont(ThemeManager::font(TextStyle::body, QFont::Normal, true));
    m_sheetContent->setMinimumHeight(100);
    m_sheetContent->setPlainText(QString::fromStdString(m_model.newPromptContent()));
    frameLayout->addWidget(m_sheetContent);
    column->addWidget(frame);

    // Cancel closes nothing directly: it lowers the model's flag, and redraw() then closes the
    // dialog. The last argument sets the button's first state, off while the name is empty.
    m_sheet = new AppSheet(
        QStringLiteral("New Prompt"), QStringLiteral("Create a new prompt template."), content,
        QStringLiteral("Create"), [this] { startDetached(m_model.createPrompt()); }, QStringLiteral("Cancel"),
        [this] { m_model.setShowCreatePrompt(false); }, !m_model.canCreate());
    connect(m_sheetName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model.setNewPromptName(text.toStdString());
        // setNewPromptName() emits no changed(), so redraw() does not run for typing and the
        // button has to be updated here. The content needs no such step, as canCreate() does not
        // depend on it.
        m_sheet->setPrimaryDisabled(!m_model.canCreate());
    });
    connect(m_sheetContent, &QPlainTextEdit::textChanged, this,
            [this] { m_model.setNewPromptContent(m_sheetContent->toPlainText().toStdString()); });
    m_sheetDialog = m_sheet->present(this);
    m_sheetDialog->setObjectName(QStringLiteral("newPromptSheet"));
    // The sheet takes the focus for its keys; the name is what one types first.
    m_sheetName->setFocus();
    // Runs however the dialog ends, also when neither button was used. It brings the model's flag
    // down and drops the pointers to the sheet and its fields, so that a later redraw() does not
    // reach into a closed sheet.
    connect(m_sheetDialog, &QDialog::finished, this, [this] {
        m_model.setShowCreatePrompt(false);
        m_sheet = nullptr;
        m_sheetName = nullptr;
        m_sheetContent = nullptr;
    });
}

void PromptStudioView::applyStyle() {
    // A light tint of the accent marks the selected row, so the row's own
    // colours stay readable in both appearances.
    const QColor accent = ThemeColors::accent.current();
    // Both rules use the same three markers, and each arg() fills its number in at both places.
    // The alphas are out of 255: 46 is about 18 percent for the selected row and 18 about 7
    // percent for the hovered one.
    m_list->setStyleSheet(
        QStringLiteral("QListWidget#promptList::item:selected { background: rgba(%1, %2, %3, 46); }"
                       "QListWidget#promptList::item:hover:!selected {"
                       " background: rgba(%1, %2, %3, 18); }")
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue()));
}

void PromptStudioView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The accent is written into the style sheet as plain numbers and the filter icon is made for
    // one colour, so neither follows a new palette by itself.
    if (event->type() == QEvent::PaletteChange) {
        applyStyle();
        redraw();
    }
}

void PromptStudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. Only
    // a show from within the application, such as a switch to this page, starts a load.
    if (!event->spontaneous()) {
        m_model.pageShown();
    }
}

void PromptStudioView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The counterpart of showEvent(): minimising the window does not end a running load, but
    // leaving the page does.
    if (!event->spontaneous()) {
        m_model.pageHidden();
    }
}
