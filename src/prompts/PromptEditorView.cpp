/*
 * Shows one prompt with its versions and turns clicks and typing into calls on a PromptEditorModel
 * that the view owns. State flows one way: an action goes to the model, the model emits changed,
 * and redraw copies the model's state into the widgets. The long lists are rebuilt only when a
 * revision number or stored result differs from the one last shown. The editor text takes its own
 * path: typing goes to the model through textChanged, and text replaced by the model comes back
 * through contentReplaced. Dialogs open when a model flag is set and clear that flag when they
 * finish, except the delete confirmation and the playground, which the view opens itself.
 */
#include "prompts/PromptEditorView.h"

#include "core/DetachedTask.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/LayoutClearing.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ListLoadStates.h"
#include "widgets/TabNavigation.h"
#include "widgets/ThemeManager.h"
#include "prompts/AgentPlaygroundView.h"
#include "prompts/PromptWidgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
constexpr int kInset = 12;

// The orientation is that of the line itself. Only its thickness is fixed to one pixel; the length
// is left to the layout, so the divider grows with the window.
QWidget* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new PromptPanel(ThemeColors::divider, 0, parent);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
    } else {
        line->setFixedWidth(1);
    }
    return line;
}

// The switch has no default, so a compiler that checks enum switches can point out a tone added
// later. The error case breaks out to the final return, which also gives a value outside the enum
// a colour.
const AdaptiveColor& toneColor(ValidationSummary::Tone tone) {
    switch (tone) {
    case ValidationSummary::Tone::success:
        return PromptColors::green();
    case ValidationSummary::Tone::warning:
        return PromptColors::orange();
    case ValidationSummary::Tone::error:
        break;
    }
    return PromptColors::red();
}
} // namespace

// Order matters here: the build methods create the widgets that applyStyle and redraw dereference,
// so both must come after them. The versions are not requested here but in showEvent.
PromptEditorView::PromptEditorView(RuntimeController& controller, const PromptDTO& prompt,
                                   std::function<void()> onUpdate, QWidget* parent)
    : QWidget(parent), m_model(controller, prompt, std::move(onUpdate)), m_controller(controller) {
    setObjectName(QStringLiteral("promptEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(Qt::Horizontal, this));
    // The editor and the versions stand only on loaded versions; before that,
    // a failed load shows itself with "Retry".
    m_bodyPages = new QStackedWidget(this);
    auto* body = new QWidget(m_bodyPages);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildMain(), 1);
    row->addWidget(divider(Qt::Vertical, body));
    row->addWidget(buildVersions());
    // The body must be the first page added, because redraw returns to it by index 0 and not by
    // pointer.
    m_bodyPages->addWidget(body);
    m_versionsLoading = listLoadingPage(QStringLiteral("Loading Versions..."), m_bodyPages);
    m_versionsLoading->setObjectName(QStringLiteral("versionsLoading"));
    m_bodyPages->addWidget(m_versionsLoading);
    // Retry runs the same load as showing the view does. While it runs, redraw swaps this page for
    // the loading page.
    m_versionsFailed = listFailedPage([this] { startDetached(m_model.loadVersions()); }, m_bodyPages);
    m_versionsFailed->setObjectName(QStringLiteral("versionsFailed"));
    m_bodyPages->addWidget(m_versionsFailed);
    column->addWidget(m_bodyPages, 1);

    applyStyle();
    connect(&m_model, &PromptEditorModel::changed, this, &PromptEditorView::redraw);
    connect(&m_model, &PromptEditorModel::contentReplaced, this, [this] {
        // Setting the same text again would still move the cursor to the start and clear the undo
        // history, so equal text is left alone.
        if (m_editor->toPlainText().toStdString() != m_model.currentContent()) {
            // setPlainText emits textChanged before it returns, so raising the flag around this
            // one call is enough to keep the text from being sent back to the model as if it had
            // been typed.
            m_settingText = true;
            m_editor->setPlainText(QString::fromStdString(m_model.currentContent()));
            m_settingText = false;
        }
    });
    // Fills the empty labels and picks the starting page and tab, since no changed signal has
    // arrived yet.
    redraw();
}

// The labels start empty and get their text from redraw, so a prompt change needs no new header.
// The model's actions are coroutines, which a click handler cannot await; startDetached lets them
// run on, and their results come back through the changed signal.
QWidget* PromptEditorView::buildHeader() {
    auto* header = new PromptPanel(PromptColors::headerBackground(), 0, this);
    header->setObjectName(QStringLiteral("promptHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* name = new PromptLabel(QString(), ThemeManager::font(TextStyle::title2, QFont::Bold),
                                 ThemeColors::textPrimary, header);
    name->setObjectName(QStringLiteral("promptName"));
    auto* description =
        new PromptLabel(QString(), ThemeManager::font(TextStyle::body), ThemeColors::textSecondary, header);
    description->setObjectName(QStringLiteral("promptDescription"));
    // A long name or description is cut at the room beside the buttons: whole,
    // it would widen the editor and push the prompt list aside.
    name->setElided(true);
    description->setElided(true);
    m_name = name;
    m_description = description;
    titles->addWidget(m_name);
    titles->addWidget(m_description);
    // The stretch gives the titles whatever width the buttons leave, which is the room their text
    // is cut to.
    row->addLayout(titles, 1);
    m_export = new QPushButton(QStringLiteral("Export"), header);
    m_export->setObjectName(QStringLiteral("exportPrompt"));
    connect(m_export, &QPushButton::clicked, this, [this] { startDetached(m_model.exportYAML()); });
    row->addWidget(m_export);
    m_delete = new QPushButton(header);
    m_delete->setObjectName(QStringLiteral("deletePrompt"));
    m_delete->setIcon(IconTable::icon(QStringLiteral("trash"), ThemeColors::error));
    // The button shows only an icon, so screen readers need this name and mouse users the tooltip.
    m_delete->setAccessibleName(QStringLiteral("Delete"));
    m_delete->setToolTip(QStringLiteral("Delete"));
    connect(m_delete, &QPushButton::clicked, this, &PromptEditorView::askToDelete);
    row->addWidget(m_delete);
    m_playgroundButton = new QPushButton(QStringLiteral("Run in Playground"), header);
    m_playgroundButton->setObjectName(QStringLiteral("runInPlayground"));
    ThemeManager::makeProminent(m_playgroundButton);
    connect(m_playgroundButton, &QPushButton::clicked, this, &PromptEditorView::openPlayground);
    row->addWidget(m_playgroundButton);
    m_save = new QPushButton(QStringLiteral("Save Version"), header);
    m_save->setObjectName(QStringLiteral("saveVersion"));
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(m_model.saveVersion()); });
    row->addWidget(m_save);
    m_promote = new QPushButton(QStringLiteral("Promote"), header);
    m_promote->setObjectName(QStringLiteral("promote"));
    ThemeManager::makeProminent(m_promote);
    // This path checks the evaluation first and may end in the promotion warning. Only "Promote
    // Anyway" in that warning calls promoteVersion directly from the view.
    connect(m_promote, &QPushButton::clicked, this,
            [this] { startDetached(m_model.checkEvaluationAndPromote()); });
    row->addWidget(m_promote);
    return header;
}

// The pages must be added in the order of PromptEditorModel::tabs, because redraw uses a tab's
// position in that list as the page index. A new tab needs its page at the same position, before
// the blank one that stands last.
QWidget* PromptEditorView::buildMain() {
    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The segmented "Mode" picker.
    auto* picker = new QWidget(main);
    picker->setObjectName(QStringLiteral("modePicker"));
    m_picker = picker;
    picker->setAccessibleName(QStringLiteral("Mode"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(kInset, kInset, kInset, kInset);
    segments->setSpacing(0);
    m_modes = new QButtonGroup(picker);
    m_modes->setExclusive(true);
    segments->addStretch(1);
    for (const QString& tab : PromptEditorModel::tabs) {
        auto* button = new QPushButton(tab, picker);
        button->setCheckable(true);
        // modeButton finds the button by this name, for example "modeDiff" for the tab "Diff", so
        // the prefix must stay the same in both places.
        button->setObjectName(QStringLiteral("mode") + tab);
        button->setMinimumWidth(96);
        m_modes->addButton(button);
        segments->addWidget(button);
        // The handler only tells the model. The page and the checked segment follow in redraw,
        // which reads the selected tab back from the model. The tab is captured by value, so each
        // button keeps its own copy.
        connect(button, &QPushButton::clicked, this, [this, tab] { m_model.setSelectedTab(tab); });
    }
    segments->addStretch(1);
    column->addWidget(picker);

    m_pages = new QStackedWidget(main);
    m_editor = new QPlainTextEdit(m_pages);
    m_editor->setObjectName(QStringLiteral("promptText"));
    m_editor->setFont(ThemeManager::font(TextStyle::body, QFont::Normal, true));
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // Only changes made by the user pass. The contentReplaced handler raises the flag while it
        // fills the editor from the model.
        if (!m_settingText) {
            m_model.setCurrentContent(m_editor->toPlainText().toStdString());
        }
    });
    auto* editorHost = new QWidget(m_pages);
    auto* editorLayout = new QVBoxLayout(editorHost);
    editorLayout->setContentsMargins(kInset, 0, kInset, kInset);
    editorLayout->addWidget(m_editor);
    m_pages->addWidget(editorHost);
    m_pages->addWidget(buildPreview());
    m_pages->addWidget(buildValidation());
    m_pages->addWidget(buildDiff());
    m_pages->addWidget(new QWidget(m_pages)); // an unknown tab shows nothing
    column->addWidget(m_pages, 1);
    return main;
}

QWidget* PromptEditorView::buildPreview() {
    auto* page = new QWidget(m_pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kInset, 0, kInset, kInset);
    m_loadPreview = new QPushButton(QStringLiteral("Load Preview"), page);
    m_loadPreview->setObjectName(QStringLiteral("loadPreview"));
    connect(m_loadPreview, &QPushButton::clicked, this, [this] { startDetached(m_model.loadPreview()); });
    column->addWidget(m_loadPreview, 0, Qt::AlignHCenter);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Created without a parent because the scroll area takes ownership in setWidget below.
    m_previewText = new PromptLabel(QString(), ThemeManager::font(TextStyle::body), ThemeColors::textPrimary);
    m_previewText->setObjectName(QStringLiteral("previewText"));
    // Prompt text may contain tags or angle brackets. Without a fixed plain format, a label may
    // guess rich text and render them instead of showing them as written.
    m_previewText->setTextFormat(Qt::PlainText);
    m_previewText->setWordWrap(true);
    m_previewText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_previewText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(m_previewText);
    column->addWidget(scroll, 1);
    return page;
}

QWidget* PromptEditorView::buildValidation() {
    auto* page = new QWidget(m_pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kInset, 0, kInset, kInset);
    column->setSpacing(8);
    m_validate = new QPushButton(QStringLiteral("Validate Now"), page);
    m_validate->setObjectName(QStringLiteral("validateNow"));
    connect(m_validate, &QPushButton::clicked, this, [this] { startDetached(m_model.validate()); });
    column->addWidget(m_validate, 0, Qt::AlignLeft);
    // The result lines have a box of their own, so rebuildValidation can empty its layout without
    // touching the button above.
    m_validationBox = new QWidget(page);
    m_validationBox->setObjectName(QStringLiteral("validationLines"));
    m_validationLayout = new QVBoxLayout(m_validationBox);
    m_validationLayout->setContentsMargins(0, 0, 0, 0);
    m_validationLayout->setSpacing(6);
    column->addWidget(m_validationBox);
    column->addStretch(1);
    return page;
}

// The button gets no text here: its title names the chosen version and is set in redraw, which
// shows either the button or the hint, depending on whether a version is selected for comparison.
QWidget* PromptEditorView::buildDiff() {
    auto* page = new QWidget(m_pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kInset, 0, kInset, kInset);
    column->setSpacing(8);
    m_compare = new QPushButton(page);
    m_compare->setObjectName(QStringLiteral("compare"));
    connect(m_compare, &QPushButton::clicked, this, [this] { startDetached(m_model.compareWithLatest()); });
    m_compareHint = new PromptLabel(QStringLiteral("Select an older version from sidebar to compare"),
                                    ThemeManager::font(TextStyle::body), ThemeColors::textSecondary, page);
    m_compareHint->setObjectName(QStringLiteral("compareHint"));
    column->addWidget(m_compare, 0, Qt::AlignHCenter);
    column->addWidget(m_compareHint, 0, Qt::AlignHCenter);
    m_diffList = new QListWidget(page);
    m_diffList->setObjectName(QStringLiteral("diffList"));
    m_diffList->setSelectionMode(QAbstractItemView::NoSelection);
    m_diffList->setFont(ThemeManager::font(TextStyle::body, QFont::Normal, true));
    column->addWidget(m_diffList, 1);
    return page;
}

namespace {
// The version rows are transparent widgets over the list; the current row's
// focus ring is painted beneath them.
class VersionRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class is not called, so the item's own background, text and selection are not
    // drawn; the row widget supplies the content. The ring is drawn 2 pixels inside the row with a
    // pen 2 pixels wide, so its outer edge stays 1 pixel within the row and is not clipped.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        if (option.state & QStyle::State_HasFocus) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(ThemeColors::accent.withOpacity(0.6).current(), 2));
            p->drawRoundedRect(QRectF(option.rect).adjusted(2, 2, -2, -2), 6, 6);
            p->restore();
        }
    }
};
} // namespace

QWidget* PromptEditorView::buildVersions() {
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("versionsSidebar"));
    side->setFixedWidth(250);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title =
        new PromptLabel(QStringLiteral("Versions"), ThemeManager::font(TextStyle::headline, QFont::Bold),
                        ThemeColors::textPrimary, side);
    title->setContentsMargins(kInset, kInset, kInset, kInset);
    column->addWidget(title);
    m_versionList = new QListWidget(side);
    m_versionList->setObjectName(QStringLiteral("versionList"));
    m_versionList->setFrameShape(QFrame::NoFrame);
    // No row is marked as selected; a click only picks the version.
    m_versionList->setSelectionMode(QAbstractItemView::NoSelection);
    // A view does not take ownership of its delegate, so the list is passed as the parent to have
    // it deleted along with the list.
    m_versionList->setItemDelegate(new VersionRowDelegate(m_versionList));
    // A list row is used directly as an index into the model's versions, which holds because
    // rebuildVersions adds one row per version in the same order. The range check covers -1, which
    // Qt gives for an item or index that is not in the list, and rows beyond the model's current
    // versions.
    const auto pick = [this](int row) {
        if (row >= 0 && static_cast<size_t>(row) < m_model.versions().size()) {
            m_model.selectVersion(m_model.versions()[static_cast<size_t>(row)]);
        }
    };
    connect(m_versionList, &QListWidget::itemClicked, this,
            [this, pick](QListWidgetItem* item) { pick(m_versionList->row(item)); });
    // Keyboard opening goes through the same lambda as the mouse click, so both choose a version
    // under the same range check.
    ListKeyboard::install(m_versionList, [pick](const QModelIndex& index) { pick(index.row()); }, {})
        ->openOnSpace();
    column->addWidget(m_versionList, 1);
    return side;
}

// Gives null when the name matches no tab, so callers must test the result.
QAbstractButton* PromptEditorView::modeButton(const QString& tab) const {
    return findChild<QAbstractButton*>(QStringLiteral("mode") + tab);
}

// Runs on every changed signal, so it must stay cheap and bear repeating: plain values are simply
// set again, while lists and dialogs are guarded by comparisons. It leaves the editor text alone,
// because rewriting it during typing would move the cursor.
void PromptEditorView::redraw() {
    const PromptDTO& prompt = m_model.prompt();
    m_name->setText(QString::fromStdString(prompt.name));
    // The label may be cut to the room it has, so the tooltip carries its text as well.
    m_name->setToolTip(m_name->text());
    m_description->setText(QString::fromStdString(prompt.description.value_or(std::string())));
    m_description->setToolTip(m_description->text());
    m_description->setVisible(prompt.description.has_value());
    m_save->setEnabled(m_model.canSave());
    // The loading page appears only when a failure is recorded and another load is running, as
    // after Retry. Without a recorded failure the body is shown, even during a load.
    if (const auto& failure = m_model.versionsLoadFailure()) {
        m_versionsFailed->setDescription(QString::fromStdString(*failure));
        // The two pages have different pointer types, so one is cast to give the conditional a
        // common type.
        m_bodyPages->setCurrentWidget(m_model.isLoadingVersions() ? m_versionsLoading
                                                                  : static_cast<QWidget*>(m_versionsFailed));
    } else {
        m_bodyPages->setCurrentIndex(0);
    }

    // "Diff" is at position 3 and selects the fourth page. A name not in the list gives -1, which
    // is turned into tabs.size(), that is 4, the index of the blank page added last in buildMain.
    const int index = static_cast<int>(PromptEditorModel::tabs.indexOf(m_model.selectedTab()));
    m_pages->setCurrentIndex(index < 0 ? static_cast<int>(PromptEditorModel::tabs.size()) : index);
    if (QAbstractButton* b = modeButton(m_model.selectedTab())) {
        // setChecked does not emit clicked, so this does not call setSelectedTab again. The
        // exclusive group unchecks the previous segment.
        b->setChecked(true);
    }

    // The button is offered only while there is no preview text; once some has arrived, the text
    // takes its place.
    m_loadPreview->setVisible(m_model.previewText().empty());
    m_previewText->setText(QString::fromStdString(m_model.previewText()));

    const auto& diffVersion = m_model.selectedDiffVersion();
    m_compare->setVisible(diffVersion.has_value());
    m_compareHint->setVisible(!diffVersion.has_value());
    if (diffVersion) {
        m_compare->setText(PromptEditorModel::compareTitle(*diffVersion));
    }

    // Comparing the number avoids comparing the text of every version. rebuildVersions stores the
    // new number, so the next redraw skips the work.
    if (m_model.versionsRevision() != m_shownVersionsRevision) {
        rebuildVersions();
    }
    // The result has no revision number, so it is compared by value. A second validation with an
    // equal result leaves the lines as they are.
    if (m_model.validationResult() != m_shownValidation) {
        rebuildValidation();
    }
    if (m_model.diffRevision() != m_shownDiffRevision) {
        rebuildDiff();
    }
    // The flag stays set while the box is open, so the pointer is checked too; otherwise each
    // redraw would open another box.
    if (m_model.showPromoteWarning() && !m_promoteWarning) {
        showPromoteWarning();
    }
    if (m_model.showExportAlert()) {
        if (!m_exportAlert) {
            showExportAlert();
        } else {
            // An export finishing while the dialog is open replaces its text instead of stacking a
            // second dialog.
            m_exportAlert->setText(QString::fromStdString(m_model.exportText()));
        }
    }
    if (m_model.showErrorAlert()) {
        if (!m_alert) {
            showAlert();
        } else {
            // A newer failure replaces the text of the alert still open.
            m_alert->setText(QString::fromStdString(m_model.errorMessage()));
        }
    }
}

// Rows are added in the model's order, without sorting or filtering, because a click maps the row
// number straight back to the model's versions. Leaving out or moving a row here would make a
// click pick the wrong version.
void PromptEditorView::rebuildVersions() {
    m_shownVersions = m_model.versions();
    m_shownVersionsRevision = m_model.versionsRevision();
    m_versionList->clear();
    for (const PromptVersionDTO& v : m_shownVersions) {
        auto* row = new QWidget();
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(kInset, 4, kInset, 4);
        lines->setSpacing(2);
        lines->addWidget(new PromptLabel(PromptEditorModel::versionLabel(v.version),
                                         ThemeManager::font(TextStyle::subheadline, QFont::Bold),
                                         ThemeColors::textPrimary, row));
        lines->addWidget(new PromptLabel(QString::fromStdString(v.createdAt),
                                         ThemeManager::font(TextStyle::caption), ThemeColors::textSecondary,
                                         row));
        // The labels let clicks through to the list, so the whole row takes them.
        for (QWidget* child : row->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        auto* item = new QListWidgetItem(m_versionList);
        // The item has no text of its own, so the list must be told the height that the row widget
        // needs.
        item->setSizeHint(row->sizeHint());
        m_versionList->setItemWidget(item, row);
    }
}

// The old lines are removed before the empty check, so a result that has been reset leaves the tab
// blank instead of showing the earlier prompt's lines. Errors are listed before warnings.
void PromptEditorView::rebuildValidation() {
    m_shownValidation = m_model.validationResult();
    LayoutClearing::clear(m_validationLayout);
    if (!m_shownValidation) {
        return;
    }
    const ValidationSummary summary = PromptEditorModel::validationSummary(*m_shownValidation);
    auto* head = new PromptLabel(summary.text, ThemeManager::font(TextStyle::headline, QFont::Bold),
                                 toneColor(summary.tone), m_validationBox);
    head->setObjectName(QStringLiteral("validationSummary"));
    m_validationLayout->addWidget(head);
    for (const std::string& e : m_shownValidation->errors) {
        auto* line =
            new PromptLabel(QStringLiteral("Error: ") + QString::fromStdString(e),
                            ThemeManager::font(TextStyle::body), PromptColors::red(), m_validationBox);
        // The messages may quote parts of the prompt, so they are shown literally and not read as
        // markup.
        line->setTextFormat(Qt::PlainText);
        m_validationLayout->addWidget(line);
    }
    for (const std::string& w : m_shownValidation->warnings) {
        auto* line =
            new PromptLabel(QStringLiteral("Warning: ") + QString::fromStdString(w),
                            ThemeManager::font(TextStyle::body), PromptColors::orange(), m_validationBox);
        line->setTextFormat(Qt::PlainText);
        m_validationLayout->addWidget(line);
    }
}

// Each line gets a panel whose tint is the text colour at the style's opacity, so text and
// background stay in the same hue. Kinds other than added and removed use the primary text colour.
void PromptEditorView::rebuildDiff() {
    m_shownDiff = m_model.diffLines();
    m_shownDiffRevision = m_model.diffRevision();
    m_diffList->clear();
    for (const DiffLineDTO& line : m_shownDiff) {
        const DiffLineStyle style = PromptEditorModel::diffLineStyle(line.type);
        const AdaptiveColor& text = style.kind == DiffLineStyle::Kind::added ? PromptColors::green()
                                    : style.kind == DiffLineStyle::Kind::removed
                                        ? PromptColors::red()
                                        : PromptColors::primaryText();
        // An opacity of 0.1, for example, would give a faint green behind an added line; 0 takes
        // the other branch, a fully clear panel.
        auto* row = new PromptPanel(style.backgroundOpacity > 0 ? text.withOpacity(style.backgroundOpacity)
                                                                : ThemeColors::adaptive(0, 0).withOpacity(0),
                                    0);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 2, 8, 2);
        auto* label = new PromptLabel(QString::fromStdString(line.text),
                                      ThemeManager::font(TextStyle::body, QFont::Normal, true), text, row);
        label->setObjectName(QStringLiteral("diffText"));
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        auto* item = new QListWidgetItem(m_diffList);
        item->setSizeHint(row->sizeHint());
        m_diffList->setItemWidget(item, row);
    }
}

// open() returns at once, so the cleanup hangs on finished, which comes however the box is closed.
void PromptEditorView::showAlert() {
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"),
                              QString::fromStdString(m_model.errorMessage()), QMessageBox::Ok, this);
    m_alert->setObjectName(QStringLiteral("errorAlert"));
    m_alert->setWindowModality(Qt::WindowModal);
    connect(m_alert, &QMessageBox::finished, this, [this] {
        if (m_alert) {
            // The handler runs inside a signal of the box itself, so deletion waits for the event
            // loop. The pointer is cleared before the model is told, so a redraw caused by
            // dismissError does not touch the closed box.
            m_alert->deleteLater();
            m_alert = nullptr;
        }
        m_model.dismissError();
    });
    m_alert->open();
}

// The message is read once, when the box is created; unlike the error and export dialogs, redraw
// does not update it while open.
void PromptEditorView::showPromoteWarning() {
    m_promoteWarning = new QMessageBox(QMessageBox::Warning, QStringLiteral("Promotion Warning"),
                                       m_model.promotionWarningMessage(), QMessageBox::NoButton, this);
    m_promoteWarning->setObjectName(QStringLiteral("promotionWarning"));
    m_promoteWarning->setWindowModality(Qt::WindowModal);
    QAbstractButton* cancel = m_promoteWarning->addButton(QMessageBox::Cancel);
    QAbstractButton* evaluate =
        m_promoteWarning->addButton(QStringLiteral("Run Evaluation"), QMessageBox::ActionRole);
    evaluate->setObjectName(QStringLiteral("runEvaluation"));
    QAbstractButton* anyway =
        m_promoteWarning->addButton(QStringLiteral("Promote Anyway"), QMessageBox::DestructiveRole);
    anyway->setObjectName(QStringLiteral("promoteAnyway"));
    cancel->setObjectName(QStringLiteral("cancelPromotion"));
    // Enter chooses Cancel, so a prompt cannot be promoted by a stray key press.
    m_promoteWarning->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    connect(m_promoteWarning, &QMessageBox::buttonClicked, this,
            [this, evaluate, anyway](QAbstractButton* b) {
                // Cancel matches neither branch and only closes the box. "Promote Anyway" skips
                // the evaluation check, since repeating it could bring up the same warning.
                if (b == evaluate) {
                    openEvaluationSection();
                } else if (b == anyway) {
                    startDetached(m_model.promoteVersion());
                }
            });
    connect(m_promoteWarning, &QMessageBox::finished, this, [this] {
        if (m_promoteWarning) {
            m_promoteWarning->deleteLater();
            m_promoteWarning = nullptr;
        }
        m_model.dismissPromoteWarning();
    });
    m_promoteWarning->open();
}

void PromptEditorView::showExportAlert() {
    m_exportAlert = new ExportResultDialog(QString::fromStdString(m_model.exportText()), this);
    connect(m_exportAlert, &QDialog::finished, this, [this] {
        if (m_exportAlert) {
            m_exportAlert->deleteLater();
            m_exportAlert = nullptr;
        }
        m_model.dismissExportAlert();
    });
    m_exportAlert->open();
}

void PromptEditorView::askToDelete() {
    // The confirmation is not driven by a model flag, so this pointer alone keeps a second request
    // from opening another box.
    if (m_deleteConfirmation) {
        return;
    }
    auto* box = new ConfirmationDialog(
        this, QStringLiteral("Delete Prompt?"),
        QStringLiteral("Are you sure you want to delete this prompt and all its versions?"));
    m_deleteConfirmation = box;
    m_deleteConfirmation->setObjectName(QStringLiteral("deleteConfirmation"));
    QAbstractButton* remove = box->confirmButton();
    remove->setObjectName(QStringLiteral("confirmDelete"));
    box->cancelButton()->setObjectName(QStringLiteral("cancelDelete"));
    connect(m_deleteConfirmation, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* b) {
        // Deletion starts only from the confirming button; cancelling or closing the box only runs
        // the cleanup below.
        if (b == remove) {
            startDetached(m_model.deletePrompt());
        }
    });
    connect(m_deleteConfirmation, &QMessageBox::finished, this, [this] {
        if (m_deleteConfirmation) {
            m_deleteConfirmation->deleteLater();
            m_deleteConfirmation = nullptr;
        }
    });
    m_deleteConfirmation->open();
}

void PromptEditorView::openEvaluationSection() {
    TabNavigation::navigateTab(this, AppTab::evals);
}

void PromptEditorView::openPlayground() {
    // Allows one playground at a time. The dialog deletes itself on close and no code here resets
    // the member, so the guard depends on the pointer clearing itself when the dialog is
    // destroyed.
    if (m_playground) {
        return;
    }
    // The template text as the editor holds it now; the playground keeps it.
    m_playground = new AgentPlaygroundView(m_controller, m_model.prompt(), m_model.currentContent(), this);
    m_playground->setAttribute(Qt::WA_DeleteOnClose);
    m_playground->open();
}

// Style sheets hold fixed colour values, so the current scheme's colours are resolved here and the
// method must run again when the scheme changes. It needs m_promote and m_picker, so the header
// and the main part must be built first.
void PromptEditorView::applyStyle() {
    // The segments as one bar; the chosen one filled with the accent.
    const auto css = [](const AdaptiveColor& c) { return c.current().name(QColor::HexArgb); };
    // "Promote" carries the purple accent rather than the theme's blue.
    static const AdaptiveColor purple = ThemeColors::adaptive(0x5856D6, 0x8B5CF6);
    // The HexArgb form keeps the alpha channel of the colours. The pressed shade divides the
    // brightness by 1.15: for #5856D6 the strongest channel falls from 214 to about 186.
    m_promote->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: #FFFFFF; border: none;"
                       " border-radius: 6px; padding: 5px 14px; }"
                       "QPushButton:pressed { background-color: %2; }")
            .arg(css(purple), purple.current().darker(115).name(QColor::HexArgb)));
    // The accent, %4, is used for both fill and border of the checked segment, so no outline shows
    // around it. Its text is near black in the dark scheme and white otherwise.
    m_picker->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; background: %2; color: %3;"
                       " padding: 4px 14px; }"
                       "QPushButton:checked { background: %4; color: %5; border-color: %4; }")
            .arg(css(ThemeColors::border), css(ThemeColors::backgroundSecondary),
                 css(ThemeColors::textPrimary), css(ThemeColors::accent),
                 ThemeColors::activeScheme() == ColorScheme::dark ? QStringLiteral("#0B0C10")
                                                                  : QStringLiteral("#FFFFFF")));
}

void PromptEditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change is taken as the sign that the theme may have switched, which would leave
    // the old colours in the style sheets.
    if (event->type() == QEvent::PaletteChange) {
        applyStyle();
    }
}

void PromptEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // need no reload. A show made by the program, including a return to a view that was hidden,
    // loads the versions again.
    if (!event->spontaneous()) {
        startDetached(m_model.loadVersions());
    }
}
