/*
 * Draws the Model Studio page and passes the user's presses on to m_model, which holds the state.
 * Control runs in a circle: a button, card or menu calls m_model, its signals come back, and the
 * view redraws from what the model then answers. redrawLists picks the loading, failure or content
 * page and fills the card grids, while redrawFields opens and closes the dialogs until they match
 * the model's fields. So a press never opens a dialog directly. The lists last drawn are kept in
 * m_shownProviders and m_shownModels; model groups are indexes into the latter, so it must be
 * stored before they are applied.
 */
#include "modelstudio/ModelStudioView.h"

#include "core/BoundCallback.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/AppPageContainer.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/ListKeyboard.h"
#include "widgets/PageScrollArea.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "modelstudio/AddEditProviderView.h"
#include "modelstudio/ModelBenchmarkView.h"
#include "modelstudio/ModelPullSheet.h"
#include "modelstudio/ModelStudioWidgets.h"
#include "runtime/RuntimeController.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Side margin of the heading rows, in pixels. The card grids use it less 16, which leaves 4 at
// each side of a grid.
constexpr int kSideInset = 20;
constexpr int kMinCardWidth = 300;
constexpr const char* kUnavailable = "not available in this version";

// Wraps a sheet widget in a window-modal dialog. The sheet becomes the dialog's child, and the
// dialog deletes itself on closing, so the sheet goes with it and the caller frees neither.
QDialog* sheetDialog(QWidget* parent, QWidget* sheet, const QString& title, const char* name) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    sheet->setParent(dialog);
    layout->addWidget(sheet);
    // Ties the dialog's size to the sheet's size hint: it grows and shrinks with the sheet's
    // content, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return dialog;
}

// Asks before a deletion and runs one of the two callbacks when the box finishes. The connection
// has the parent as its context, so neither callback runs once the parent is destroyed.
QMessageBox* confirmation(QWidget* parent, const QString& title, const QString& message,
                          std::function<void()> onCancel, std::function<void()> onDelete) {
    auto* box = new ConfirmationDialog(parent, title, message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->confirmButton()->setObjectName(QStringLiteral("deleteButton"));
    // Every way out but the confirm button (Escape, closing the window) cancels.
    QObject::connect(box, &QMessageBox::finished, parent,
                     [box, onCancel = std::move(onCancel), onDelete = std::move(onDelete)] {
                         // The box is still alive here: deletion on close is deferred to the event
                         // loop, so its answer can be read inside the finished handler.
                         box->isConfirmed() ? onDelete() : onCancel();
                     });
    // open() returns at once, without a nested event loop. The answer arrives later through
    // finished, so callers must not expect a decision when this function returns.
    box->open();
    return box;
}

// The provider grid and the grid of each model group are both made here, so they share one minimum
// card width and one gap.
StudioCardGrid* makeGrid(QWidget* parent) {
    auto* grid = new StudioCardGrid(parent);
    grid->setMinimumCardWidth(kMinCardWidth);
    grid->setGap(16);
    return grid;
}

// A row with the standard horizontal inset.
QHBoxLayout* insetRow() {
    // The row has no parent yet; the caller has to add it to a layout, which then owns it.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(kSideInset, 0, kSideInset, 0);
    return row;
}
} // namespace

// Builds the three pages of m_body (loading, failure, content), then connects the signals and
// draws once. buildContent must come before applyColors and both redraws, because these use the
// buttons, grids and the delegate it creates.
ModelStudioView::ModelStudioView(RuntimeController& controller, ModelContext* context,
                                 ProviderFormFactory providerForm, QWidget* parent)
    : QWidget(parent), m_model(controller, context), m_providerForm(std::move(providerForm)) {
    setObjectName(QStringLiteral("modelStudio"));
    m_body = new QStackedWidget();

    m_loading = new QWidget();
    m_loading->setObjectName(QStringLiteral("modelStudioLoading"));
    auto* ll = new QVBoxLayout(m_loading);
    ll->addStretch(1);
    m_spinner = new QProgressBar(m_loading);
    // An equal minimum and maximum make Qt show a busy indicator instead of a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(160);
    ll->addWidget(m_spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("Loading Model Studio…"), m_loading);
    loadingText->setObjectName(QStringLiteral("loadingLabel"));
    loadingText->setAlignment(Qt::AlignCenter);
    ThemeManager::setTextRole(loadingText, "accent");
    ll->addWidget(loadingText);
    ll->addStretch(1);
    m_body->addWidget(m_loading);

    // The description stays empty until redrawLists fills in the failure text, just before it
    // shows this page.
    m_failed = new EmptyStateView(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Error"),
                                  QString(), QStringLiteral("Retry"), [this] { m_model.startRefresh(); });
    m_failed->setObjectName(QStringLiteral("modelStudioFailed"));
    m_body->addWidget(m_failed);

    // Kept on, so its appearing never narrows the grids and moves their columns.
    m_scroll = makePageScrollArea(QStringLiteral("modelStudioScroll"), Qt::ScrollBarAlwaysOn);
    m_scroll->setWidget(buildContent());
    m_body->addWidget(m_scroll);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = new AppPageContainer(QStringLiteral("Model Studio"), std::nullopt, nullptr, m_body, this);
    layout->addWidget(m_container);

    applyColors();
    // The pull and delete buttons follow the node role, read when a card is drawn.
    connect(&controller.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefKey::macOSNodeType)) {
            // A repaint is enough here: the card delegates ask for the role through a callback, so
            // no rows have to be set again.
            m_providerGrid->viewport()->update();
            for (const GroupSection& g : m_groups) {
                g.grid->viewport()->update();
            }
        }
    });
    connect(&m_model, &ModelStudioModel::providerStateChanged, this, &ModelStudioView::redrawLists);
    connect(&m_model, &ModelStudioModel::changed, this, &ModelStudioView::redrawFields);
    // The signals only report later changes, so the state the model already has is drawn by hand
    // once.
    redrawLists();
    redrawFields();
}

// Makes the page on the application's shared controller and main model context, with the real
// provider form. The widget has no parent, so the caller has to give it one or delete it.
ModelStudioView* ModelStudioView::createShared() {
    return new ModelStudioView(RuntimeController::shared(), &sharedModelContainer().mainContext(),
                               &AddEditProviderView::create);
}

// Builds the content page in one column: providers above, installed models below. It only creates
// and connects; what is visible, enabled or filled is left to redrawLists and redrawFields, which
// must run before the page makes sense.
QWidget* ModelStudioView::buildContent() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("modelStudioContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(24);

    // Providers heading.
    auto* heading = insetRow();
    auto* providersTitle = new QLabel(QStringLiteral("Providers"), content);
    providersTitle->setFont(ThemeManager::font(TextStyle::title2, QFont::Bold));
    ThemeManager::setTextRole(providersTitle, "primary");
    heading->addWidget(providersTitle);
    heading->addStretch(1);
    m_addProvider = new QPushButton(IconTable::icon(QStringLiteral("plus.circle.fill"), QColor(Qt::white)),
                                    QStringLiteral("Add Provider"), content);
    m_addProvider->setObjectName(QStringLiteral("addProvider"));
    m_addProvider->setAccessibleName(QStringLiteral("Add Provider"));
    m_addProvider->setAccessibleDescription(QStringLiteral("Opens a sheet to add a new model provider"));
    m_addProvider->setCursor(Qt::PointingHandCursor);
    connect(m_addProvider, &QPushButton::clicked, this, [this] { m_model.openAddProviderSheet(); });
    heading->addWidget(m_addProvider);
    column->addLayout(heading);

    // Providers body: the grid or the empty state.
    m_providerGrid = makeGrid(content);
    m_providerGrid->setObjectName(QStringLiteral("providerGrid"));
    m_providerRows.setAccessibleLabel(ModelStudioRules::providerAccessibleLabel);
    m_providerGrid->setModel(&m_providerRows);
    m_providerDelegate = new ProviderCardDelegate(m_providerGrid, [this] { return m_model.nodeRole(); });
    m_providerGrid->setCardDelegate(m_providerDelegate);
    connect(m_providerGrid, &AdaptiveCardGrid::actionTriggered, this,
            [this](const QModelIndex& index, const QString& action, const QRect&) {
                triggerProviderAction(index.row(), action);
            });
    // The card's buttons as a menu, for the menu key and Shift+F10.
    connect(m_providerGrid, &AdaptiveCardGrid::cardMenuRequested, this,
            [this](const QModelIndex& index, const QPoint& at) { openProviderMenu(index.row(), at); });
    auto* providerRow = new QHBoxLayout();
    // 20 - 16 = 4 pixels at each side, against 20 for the headings. The group grids use the same
    // margins, so their cards line up with the provider cards.
    providerRow->setContentsMargins(kSideInset - 16, 0, kSideInset - 16, 0);
    providerRow->addWidget(m_providerGrid);
    column->addLayout(providerRow);
    // Sits in the same column as the grid. redrawLists shows one or the other, depending on
    // whether there are providers.
    m_providersEmpty = new EmptyStateView(
        QStringLiteral("network.slash"), QStringLiteral("No Providers Configured"),
        QStringLiteral(
            "Add Ollama, LiteLLM, OpenAI, Anthropic, Gemini, or another provider to start running agents."),
        std::nullopt, nullptr, content);
    m_providersEmpty->setObjectName(QStringLiteral("providersEmpty"));
    m_providersEmpty->setMinimumHeight(260);
    column->addWidget(m_providersEmpty);

    auto* divider = new SeparatorLine(content);
    auto* dividerRow = new QVBoxLayout();
    dividerRow->setContentsMargins(0, 8, 0, 8);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);

    // Installed-models heading with the refresh progress.
    auto* modelsHeading = insetRow();
    auto* modelsTitle = new QLabel(QStringLiteral("Installed Models"), content);
    modelsTitle->setFont(ThemeManager::font(TextStyle::title3, QFont::Bold));
    ThemeManager::setTextRole(modelsTitle, "primary");
    modelsHeading->addWidget(modelsTitle);
    modelsHeading->addStretch(1);
    m_progressRow = new QWidget(content);
    m_progressRow->setObjectName(QStringLiteral("refreshProgress"));
    auto* pr = new QHBoxLayout(m_progressRow);
    pr->setContentsMargins(0, 0, 8, 0);
    pr->setSpacing(8);
    auto* busy = new QProgressBar(m_progressRow);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 8);
    pr->addWidget(busy);
    m_progressLabel = new QLabel(m_progressRow);
    m_progressLabel->setObjectName(QStringLiteral("refreshProgressText"));
    // The progress text comes from the runtime state. Plain text keeps Qt from reading anything in
    // it as markup.
    m_progressLabel->setTextFormat(Qt::PlainText);
    m_progressLabel->setFont(ThemeManager::font(TextStyle::caption));
    ThemeManager::setTextRole(m_progressLabel, "secondary");
    pr->addWidget(m_progressLabel);
    modelsHeading->addWidget(m_progressRow);
    m_refreshAll = new QPushButton(
        IconTable::icon(QStringLiteral("arrow.triangle.2.circlepath"), ThemeColors::textPrimary),
        QStringLiteral("Refresh All Providers"), content);
    m_refreshAll->setObjectName(QStringLiteral("refreshAllProviders"));
    m_refreshAll->setAccessibleName(QStringLiteral("Refresh All Providers"));
    m_refreshAll->setAccessibleDescription(
        QStringLiteral("Fetches models and tests connections for all providers"));
    connect(m_refreshAll, &QPushButton::clicked, this, [this] { m_model.startRefresh(); });
    modelsHeading->addWidget(m_refreshAll);
    column->addLayout(modelsHeading);

    // Holds one section for each model group. rebuildGroups fills it, and redrawLists swaps it
    // with the empty state below when there are no models.
    m_groupsBox = new QWidget(content);
    m_groupsBox->setObjectName(QStringLiteral("modelGroups"));
    m_groupsLayout = new QVBoxLayout(m_groupsBox);
    m_groupsLayout->setContentsMargins(0, 0, 0, 0);
    m_groupsLayout->setSpacing(0);
    column->addWidget(m_groupsBox);
    m_modelsEmpty = new EmptyStateView(QStringLiteral("cube.box"), QStringLiteral("No Models Found"),
                                       QStringLiteral("Fetch models from your configured providers."),
                                       std::nullopt, nullptr, content);
    m_modelsEmpty->setObjectName(QStringLiteral("modelsEmpty"));
    m_modelsEmpty->setMinimumHeight(260);
    column->addWidget(m_modelsEmpty);
    column->addStretch(1);
    return content;
}

// Writes the current theme colours into the icons and style sheets. A style sheet stores plain
// colour values and does not follow the theme, so this has to run again after each palette change.
void ModelStudioView::applyColors() {
    m_addProvider->setIcon(IconTable::icon(QStringLiteral("plus.circle.fill"), QColor(Qt::white)));
    // The focus border must not change the button's size, so its width is taken off the padding: 8
    // + 0 = 6 + 2 vertically and 16 + 0 = 14 + 2 horizontally. The disabled colour needs HexArgb,
    // because the default colour name drops the alpha value.
    m_addProvider->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                       " padding: 8px 16px; } QPushButton:disabled { background: %2; }"
                       " QPushButton:focus { border: 2px solid %3; padding: 6px 14px; }")
            .arg(ThemeColors::accent.current().name(),
                 ThemeColors::accent.withOpacity(0.45).current().name(QColor::HexArgb),
                 ThemeColors::textPrimary.current().name()));
    m_refreshAll->setIcon(
        IconTable::icon(QStringLiteral("arrow.triangle.2.circlepath"), ThemeColors::textPrimary));
    // The same balance with a border that is there from the start: 8 + 1 = 7 + 2 vertically and 16
    // + 1 = 15 + 2 horizontally. Whoever changes one border or padding has to change its partner,
    // or the button jumps on focus.
    m_refreshAll->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 8px 16px; }"
                       " QPushButton:disabled { color: %4; }"
                       " QPushButton:focus { border: 2px solid %5; padding: 7px 15px; }")
            .arg(ThemeColors::textPrimary.current().name(), ThemeColors::surface.current().name(),
                 ThemeColors::divider.current().name(), ThemeColors::textTertiary.current().name(),
                 ThemeColors::accent.current().name()));
    m_spinner->setStyleSheet(
        QStringLiteral("QProgressBar::chunk { background: %1; }").arg(ThemeColors::accent.current().name()));
}

void ModelStudioView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The appearance changed: the style sheets hold resolved colours.
    if (event->type() == QEvent::PaletteChange && m_addProvider) {
        applyColors();
    }
}

QWidget* ModelStudioView::currentBody() const {
    return m_body->currentWidget();
}

bool ModelStudioView::showsLoading() const {
    return m_body->currentWidget() == m_loading;
}

// Each time the page is shown a refresh starts, so coming back to it fetches the providers and
// models anew.
void ModelStudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.startRefresh();
}

// Brings the page in line with the provider state. It runs on every providerStateChanged, so the
// cheap parts are set each time and the grids only when their list differs from the one last
// drawn.
void ModelStudioView::redrawLists() {
    const RuntimeProviderState& state = m_model.providerState();
    // A failure takes precedence over loading: while one is set, its page stays up even if the
    // model also reports loading.
    if (const std::optional<QString> failure = m_model.loadFailure()) {
        m_failed->setDescription(*failure);
        m_body->setCurrentWidget(m_failed);
    } else {
        m_body->setCurrentWidget(m_model.showsLoading() ? m_loading : m_scroll);
    }
    if (m_progressLabel->text() != state.providerRefreshProgress) {
        m_progressLabel->setText(state.providerRefreshProgress);
        // The minimum width follows the text, so the heading row cannot squeeze the label and cut
        // the progress off.
        m_progressLabel->setMinimumWidth(m_progressLabel->sizeHint().width());
    }
    m_progressRow->setVisible(state.isRefreshingProviders);
    m_refreshAll->setEnabled(!state.isRefreshingProviders);

    // Most publications change neither list (telemetry, statuses): one comparison each.
    const bool providersChanged = !m_listsDrawn || state.providers != m_shownProviders;
    const bool modelsChanged = !m_listsDrawn || state.availableModels != m_shownModels;
    // Without this flag a first draw with empty lists would find them equal to the empty stored
    // ones, and neither the grids nor the empty states would get their visibility set.
    m_listsDrawn = true;
    if (providersChanged) {
        m_shownProviders = state.providers;
        m_providerRows.setRows(state.providers);
        m_providerGrid->setVisible(!state.providers.empty());
        m_providersEmpty->setVisible(state.providers.empty());
    }
    // Either change regroups, because group titles come from the providers. A renamed provider
    // leaves the models as they are, yet its group needs the new title.
    if (providersChanged || modelsChanged) {
        if (modelsChanged) {
            // Has to be stored before the regrouping: the groups hold indexes into m_shownModels,
            // and rebuildGroups looks the models up there.
            m_shownModels = state.availableModels;
        }
        const std::vector<ModelStudioRules::ModelGroup> groups =
            ModelStudioRules::groupModels(m_shownModels, m_shownProviders);
        rebuildGroups(groups);
        m_groupsBox->setVisible(!m_shownModels.empty());
        m_modelsEmpty->setVisible(m_shownModels.empty());
    }
}

// Makes the sections match the groups. If the provider ids are the same in the same order, the
// widgets stay and only titles and rows are renewed; otherwise all sections are built again. A
// model added to group "a" keeps every section, while a new group "b" replaces them all.
void ModelStudioView::rebuildGroups(const std::vector<ModelStudioRules::ModelGroup>& groups) {
    bool sameKeys = groups.size() == m_groups.size();
    for (std::size_t i = 0; sameKeys && i < groups.size(); ++i) {
        sameKeys = groups[i].providerId == m_groups[i].providerId;
    }
    if (!sameKeys) {
        for (GroupSection& g : m_groups) {
            // Deleting the section also deletes its title, grid and row model, which are its
            // direct or indirect children. The pointers left in m_groups are then invalid, so the
            // vector is cleared before anything reads it.
            delete g.section;
        }
        m_groups.clear();
        for (const auto& group : groups) {
            GroupSection g;
            g.providerId = group.providerId;
            g.section = new QWidget(m_groupsBox);
            auto* column = new QVBoxLayout(g.section);
            column->setContentsMargins(0, 0, 0, 16);
            column->setSpacing(12);
            auto* titleRow = insetRow();
            g.title = new QLabel(g.section);
            g.title->setObjectName(QStringLiteral("groupTitle"));
            // The title can be a provider's name or a raw id. As plain text it appears literally,
            // even if it contains something that looks like a tag.
            g.title->setTextFormat(Qt::PlainText);
            g.title->setFont(ThemeManager::font(TextStyle::headline, QFont::DemiBold));
            ThemeManager::setTextRole(g.title, "secondary");
            titleRow->addWidget(g.title);
            titleRow->addStretch(1);
            column->addLayout(titleRow);
            g.grid = makeGrid(g.section);
            g.rows = new ModelCardModel(g.grid);
            g.rows->setAccessibleLabel(ModelStudioRules::modelAccessibleLabel);
            g.grid->setModel(g.rows);
            g.grid->setCardDelegate(new ModelCardDelegate(g.grid, [this] { return m_model.nodeRole(); }));
            // The handlers keep the provider id and look up the group's position when they fire,
            // so they hold no index or reference into m_groups, which is still growing in this
            // loop.
            const std::string key = group.providerId;
            connect(g.grid, &AdaptiveCardGrid::actionTriggered, this,
                    [this, key](const QModelIndex& index, const QString& action, const QRect&) {
                        for (std::size_t i = 0; i < m_groups.size(); ++i) {
                            if (m_groups[i].providerId == key) {
                                triggerModelAction(int(i), index.row(), action);
                            }
                        }
                    });
            // The card's buttons as a menu, for the menu key and Shift+F10.
            connect(g.grid, &AdaptiveCardGrid::cardMenuRequested, this,
                    [this, key](const QModelIndex& index, const QPoint& at) {
                        for (std::size_t i = 0; i < m_groups.size(); ++i) {
                            if (m_groups[i].providerId == key) {
                                openModelMenu(int(i), index.row(), at);
                            }
                        }
                    });
            auto* gridRow = new QHBoxLayout();
            gridRow->setContentsMargins(kSideInset - 16, 0, kSideInset - 16, 0);
            gridRow->addWidget(g.grid);
            column->addLayout(gridRow);
            m_groupsLayout->addWidget(g.section);
            m_groups.push_back(g);
        }
    }
    // Whichever way was taken above, m_groups now has the same size and order as groups, so one
    // index serves both.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        m_groups[i].title->setText(groups[i].title);
        std::vector<ModelDTO> rows;
        rows.reserve(groups[i].models.size());
        // Copies the group's models out of the full list. With indexes 0 and 3 the grid gets rows
        // 0 and 1, so a row number counts within its group and is no index into m_shownModels.
        for (std::size_t index : groups[i].models) {
            rows.push_back(m_shownModels[index]);
        }
        m_groups[i].rows->setRows(std::move(rows));
    }
}

// Turns a press on a card's button into an action on the provider in that row. An invalid model
// index has row -1, which the range check drops.
void ModelStudioView::triggerProviderAction(int row, const QString& action) {
    if (row < 0 || row >= m_providerRows.rowCount()) {
        return;
    }
    // A copy: the form keeps the provider as it was at the press.
    actOnProvider(m_providerRows.row(row), action);
}

// Builds the context menu from the same action list the card's delegate gives for its buttons, so
// card and menu offer the same things.
void ModelStudioView::openProviderMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= m_providerRows.rowCount()) {
        return;
    }
    // The menu acts on this provider, wherever a refresh while it is open moves it.
    const ProviderDTO provider = m_providerRows.row(row);
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("More Actions"));
    // Only the names of the buttons are used here, not their positions, so an empty rectangle will
    // do.
    for (const auto& button : m_providerDelegate->actions(QRect(), provider)) {
        const QString name = button.name;
        const AdaptiveColor& color = name == QLatin1String("delete") ? ThemeColors::error
                                     : name == QLatin1String("edit") ? ThemeColors::textSecondary
                                                                     : ThemeColors::accent;
        QAction* item = menu->addAction(IconTable::icon(ProviderCardDelegate::actionIcon(name), color),
                                        ProviderCardDelegate::actionLabel(name), this,
                                        [this, provider, name] { actOnProvider(provider, name); });
        // As the card's dimmed button: the form cannot be opened.
        item->setEnabled(name != QLatin1String("edit") || m_providerDelegate->editAvailable());
    }
    popUpRowMenu(menu, globalPos);
}

// The common end of card buttons and menu items. Pull and delete test their rule again, because
// the node role may have changed since the button was drawn or the menu opened. An unknown action
// name does nothing.
void ModelStudioView::actOnProvider(const ProviderDTO& provider, const QString& action) {
    if (action == QLatin1String("edit")) {
        // Without a form factory redrawFields would open no dialog, and the provider would stay
        // marked as being edited with nothing on screen to end it.
        if (m_providerForm) {
            m_model.editProvider(provider);
        }
    } else if (action == QLatin1String("test")) {
        m_model.startTest(provider.id);
    } else if (action == QLatin1String("sync")) {
        // Sync and pull hand no provider to the model; only edit, test and delete act on the one
        // given.
        m_model.fetchModels();
    } else if (action == QLatin1String("pull")) {
        if (ModelStudioRules::offersPull(provider, m_model.nodeRole())) {
            m_model.openPullSheet();
        }
    } else if (action == QLatin1String("delete")) {
        if (ModelStudioRules::showsProviderDelete(provider)) {
            m_model.requestDeleteProvider(provider);
        }
    }
}

void ModelStudioView::openModelMenu(int group, int row, const QPoint& globalPos) {
    // The group is checked before it is used as an index: the conditions run from left to right,
    // so m_groups is not touched with a bad number.
    if (group < 0 || group >= int(m_groups.size()) || row < 0 ||
        row >= m_groups[std::size_t(group)].rows->rowCount()) {
        return;
    }
    // The menu acts on this model, wherever a refresh while it is open moves it.
    const ModelDTO model = m_groups[std::size_t(group)].rows->row(row);
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("More Actions"));
    menu->addAction(IconTable::icon(QStringLiteral("timer"), ThemeColors::accent), QStringLiteral("Benchmark"), this,
                    [this, model] { m_model.openBenchmark(model); });
    if (ModelStudioRules::showsModelDelete(model, m_model.nodeRole())) {
        menu->addAction(IconTable::icon(QStringLiteral("trash"), ThemeColors::error), QStringLiteral("Delete model"),
                        this, [this, model] {
                            // Asked a second time on the choice, since the node may have stopped
                            // being a Master while the menu was open.
                            if (ModelStudioRules::showsModelDelete(model, m_model.nodeRole())) {
                                m_model.requestDeleteModel(model);
                            }
                        });
    }
    popUpRowMenu(menu, globalPos);
}

void ModelStudioView::triggerModelAction(int group, int row, const QString& action) {
    if (group < 0 || group >= int(m_groups.size()) || row < 0 ||
        row >= m_groups[std::size_t(group)].rows->rowCount()) {
        return;
    }
    // A copy, so the calls below do not depend on the row, which a redraw they set off may
    // replace.
    const ModelDTO model = m_groups[std::size_t(group)].rows->row(row);
    if (action == QLatin1String("benchmark")) {
        m_model.openBenchmark(model);
    } else if (action == QLatin1String("delete")) {
        if (ModelStudioRules::showsModelDelete(model, m_model.nodeRole())) {
            m_model.requestDeleteModel(model);
        }
    }
}

// Compares each dialog with the model field that asks for it: field set and no dialog opens one,
// field empty and a dialog closes it, anything else leaves it alone. It can therefore run after
// any change, and repeated calls do not stack dialogs.
void ModelStudioView::redrawFields() {
    // Without a form factory both ways to the form are off: the Add button is disabled with an
    // explaining tooltip, and the cards' edit button is marked unavailable.
    const bool formAvailable = static_cast<bool>(m_providerForm);
    m_addProvider->setEnabled(formAvailable);
    m_addProvider->setToolTip(formAvailable ? QStringLiteral("Add Provider")
                                            : QString::fromLatin1(kUnavailable));
    m_providerDelegate->setEditAvailable(formAvailable);

    // Pull sheet.
    if (m_model.showPullSheet() && !m_pullDialog) {
        m_pullSheet = new ModelPullSheet(
            m_model.controller(), [this] { m_model.pullCompleted(); }, [this] { m_model.pullCancelled(); },
            m_pullInterval);
        m_pullDialog = sheetDialog(this, m_pullSheet, QStringLiteral("Pull Local Model"), "pullDialog");
        connect(m_pullDialog, &QDialog::rejected, this, [this] {
            // Esc or the window's close: the polling ends, nothing refreshes.
            if (m_pullSheet) {
                m_pullSheet->model().stop();
            }
            // The model may already have left the pull state by the time the dialog is rejected;
            // the test avoids reporting the cancellation twice.
            if (m_model.showPullSheet()) {
                m_model.pullCancelled();
            }
        });
        m_pullDialog->open();
    } else if (!m_model.showPullSheet() && m_pullDialog) {
        // The member is cleared first, so a redraw set off by the closing finds no dialog and does
        // not close it twice. accept() does not emit rejected, so the cancel handler above stays
        // quiet when the model itself ended the pull.
        QDialog* dialog = m_pullDialog;
        m_pullDialog = nullptr;
        if (m_pullSheet) {
            m_pullSheet->model().stop();
        }
        dialog->accept();
    }

    // Provider form, for a new provider or the one being edited.
    const bool wantsForm = m_model.showAddProviderSheet() || m_model.editingProvider().has_value();
    if (wantsForm && !m_formDialog && m_providerForm) {
        m_formDialog = m_providerForm(this, m_model.editingProvider(), m_model.controller().providerRepo(),
                                      boundTo(this, [this] { m_model.providerFormCompleted(); }),
                                      boundTo(this, [this] { m_model.providerFormCancelled(); }));
        // The factory may return null. Then nothing opens, and the next redraw asks it again if
        // the form is still wanted.
        if (m_formDialog) {
            m_formDialog->setAttribute(Qt::WA_DeleteOnClose);
            connect(m_formDialog, &QDialog::rejected, this, [this] {
                if (m_model.showAddProviderSheet() || m_model.editingProvider()) {
                    m_model.providerFormCancelled();
                }
            });
            m_formDialog->open();
        }
    } else if (!wantsForm && m_formDialog) {
        QDialog* dialog = m_formDialog;
        m_formDialog = nullptr;
        dialog->accept();
    }

    // Benchmark sheet.
    if (m_model.benchmarkModel() && !m_benchDialog) {
        m_benchSheet = new ModelBenchmarkView(m_model.controller(), *m_model.benchmarkModel(),
                                              [this] { m_model.benchmarkDismissed(); });
        m_benchDialog = sheetDialog(this, m_benchSheet, QStringLiteral("Benchmark Model"), "benchmarkDialog");
        connect(m_benchDialog, &QDialog::rejected, this, [this] {
            if (m_model.benchmarkModel()) {
                m_model.benchmarkDismissed();
            }
        });
        m_benchDialog->open();
    } else if (!m_model.benchmarkModel() && m_benchDialog) {
        QDialog* dialog = m_benchDialog;
        m_benchDialog = nullptr;
        dialog->accept();
    }

    // Confirmations: shown once per request; the field stays set while the deletion runs.
    if (const auto& provider = m_model.deleteProviderConfirmation()) {
        if (!m_providerAlertShown) {
            // A flag rather than a test of the box itself: after Delete is pressed the box closes
            // while the request is still set, and a redraw in that time would otherwise ask again.
            m_providerAlertShown = true;
            m_providerAlert = confirmation(
                this, QStringLiteral("Delete Provider?"),
                QStringLiteral("Are you sure you want to delete ") + QString::fromStdString(provider->name) +
                    QStringLiteral("? This will remove its configuration and all associated cached models."),
                [this] { m_model.cancelDeleteProvider(); }, [this] { m_model.confirmDeleteProvider(); });
        }
    } else {
        // Ready for the next request once the model has dropped this one, whether it was cancelled
        // or carried out.
        m_providerAlertShown = false;
    }
    if (const auto& model = m_model.deleteConfirmation()) {
        if (!m_modelAlertShown) {
            m_modelAlertShown = true;
            m_modelAlert = confirmation(
                this, QStringLiteral("Delete Model?"),
                QStringLiteral("Are you sure you want to delete ") +
                    QString::fromStdString(model->displayName) +
                    QStringLiteral("? This will remove it from your local disk."),
                [this] { m_model.cancelDeleteModel(); }, [this] { m_model.confirmDeleteModel(); });
        }
    } else {
        m_modelAlertShown = false;
    }

    // The one error alert; a newer text replaces the one shown.
    if (const auto& message = m_model.errorAlertMessage()) {
        if (m_errorAlert) {
            m_errorAlert->setText(*message);
        } else {
            m_errorAlert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), *message,
                                           QMessageBox::NoButton, this);
            // Without this Qt guesses the format, and an error text with something like a tag in
            // it could be shown as rich text.
            m_errorAlert->setTextFormat(Qt::PlainText);
            m_errorAlert->setWindowModality(Qt::WindowModal);
            m_errorAlert->setAttribute(Qt::WA_DeleteOnClose);
            QPushButton* ok = m_errorAlert->addButton(QMessageBox::Ok);
            connect(ok, &QPushButton::clicked, this, [this] { m_model.dismissError(); });
            // Closing the window presses no button, so it is caught through rejected. The test
            // skips the call when the message has already been dismissed.
            connect(m_errorAlert, &QMessageBox::rejected, this, [this] {
                if (m_model.errorAlertMessage()) {
                    m_model.dismissError();
                }
            });
            m_errorAlert->open();
        }
    } else if (m_errorAlert) {
        // Unlike accept(), close() can emit rejected. The message is already gone at this point,
        // so the handler above does nothing, and the cleared member keeps a nested redraw from
        // closing the box again.
        QMessageBox* box = m_errorAlert;
        m_errorAlert = nullptr;
        box->close();
    }
}
