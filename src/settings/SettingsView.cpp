/*
 * Builds the settings page as one column of cards and keeps it in step with the stored
 * preferences. The constructor sets up the frame around an empty body, and addCards then fills the
 * column and brings the widgets to the stored values. A picker only writes the user's choice to
 * the preferences; their change signal comes back through onPreferenceChanged, which runs the
 * matching sync method. Cards that are made, replaced or finished late upset the Tab order, so
 * orderTabsByCards puts it right again. Deletion runs from requestDeletion through runDeletion to
 * finishDeletion, with m_deleting barring a second run meanwhile.
 */
#include "settings/SettingsView.h"

#include "core/DetachedTask.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "widgets/AppPageContainer.h"
#include "widgets/AppTheme.h"
#include "widgets/ConfirmationDialog.h"
#include "widgets/DeferredWidget.h"
#include "widgets/DetailNavigationStack.h"
#include "widgets/ErrorAlert.h"
#include "widgets/FocusFrame.h"
#include "widgets/IconTable.h"
#include "widgets/PageScrollArea.h"
#include "widgets/ThemeManager.h"
#include "settings/HelpCenterView.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsWidgets.h"
#include "store/ModelContainer.h"
#include "store/PallexAgent.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
constexpr int kPadding = 16;

const QString kAppearanceTitle = QStringLiteral("Appearance");
const QString kEnginesTitle = QStringLiteral("Active Gateway Engines");
const QString kOrchestratorTitle = QStringLiteral("Local Gateway Orchestrator");
const QString kLinksTitle = QStringLiteral("MCP Servers");
const QString kOnDeviceTitle = QStringLiteral("Local On-Device AI Fallback");
const QString kDangerTitle = QStringLiteral("Danger Zone");

// The option texts are the raw values of the modes, the same strings the picker writes to the
// preferences, so syncEngineMode can compare stored text with this list directly.
QStringList gatewayModeTexts() {
    QStringList out;
    for (GatewayMode mode : {GatewayMode::antigravityOnly, GatewayMode::claudeOnly, GatewayMode::hybrid}) {
        out.push_back(QString::fromLatin1(rawValue(mode)));
    }
    return out;
}

// Factories may hand over a bare card, a wrapper with a card somewhere inside, or a widget with no
// card at all. The title comes from the card itself, then from a card found below it, and at last
// the object name stands in, so the widget can still be looked up.
QString titleOf(const QWidget* widget) {
    if (const auto* card = qobject_cast<const SettingsCard*>(widget)) {
        return card->title();
    }
    if (const auto* inner = widget->findChild<const SettingsCard*>()) {
        return inner->title();
    }
    return widget->objectName();
}
} // namespace

// The parts and the availability callback are moved into members before any card is built, because
// the card makers read them. Preferences and context are kept as references and must outlive the
// view.
SettingsView::SettingsView(Preferences& preferences, ModelContext& context, SettingsViewParts parts,
                           std::function<bool()> onDeviceModelsAvailable, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_context(context), m_parts(std::move(parts)),
      m_onDeviceModelsAvailable(std::move(onDeviceModelsAvailable)) {
    setObjectName(QStringLiteral("settingsPage"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [] {});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* actions = new QWidget();
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    m_help = new QToolButton(actions);
    m_help->setObjectName(QStringLiteral("help"));
    m_help->setIcon(IconTable::icon(QStringLiteral("questionmark.circle"), ThemeColors::accent));
    m_help->setIconSize(QSize(20, 20));
    m_help->setAutoRaise(true);
    m_help->setToolTip(QStringLiteral("Help & Documentation"));
    m_help->setAccessibleName(QStringLiteral("Help"));
    FocusFrame::showOn(m_help);
    connect(m_help, &QToolButton::clicked, this, &SettingsView::openHelpCenter);
    row->addWidget(m_help);

    layout->addWidget(new AppPageContainer(QStringLiteral("Orvesta Settings"), std::nullopt, actions,
                                           buildContent(), this));
    // The cards go in once the page's frame stands: every move of a filled
    // body into a new parent would style all it holds again.
    addCards();
    // Connected last: addCards has already read the stored values, and the sync methods use
    // widgets that exist only after it has run.
    connect(&m_preferences, &Preferences::changed, this, &SettingsView::onPreferenceChanged);
}

// The view comes back without a parent, so the caller has to place it in a parent or delete it.
SettingsView* SettingsView::createShared(SettingsViewParts parts) {
    return new SettingsView(Preferences::shared(), sharedModelContainer().mainContext(), std::move(parts));
}

QString SettingsView::notAvailableText() {
    return QStringLiteral("not available in this version");
}

// Returns the scroll area with an empty body and leaves m_column pointing at the body's layout.
// addCards and every later lookup of a card rely on m_column, so this has to run first.
QWidget* SettingsView::buildContent() {
    auto* scroll = makePageScrollArea(QStringLiteral("settingsScroll"), Qt::ScrollBarAlwaysOn);
    // Tab and Shift+Tab land on the cards' controls, each showing its focus,
    // not on the scroll area around them, which showed none; the keys that
    // scroll still reach it from whatever control has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("settingsBody"));
    m_column = new QVBoxLayout(body);
    // The cards draw their shadow inside their own margins; the gaps between
    // their surfaces come out at 20.
    m_column->setContentsMargins(kPadding - 6, kPadding - 3, kPadding - 6, kPadding);
    // A card keeps 3 free above its surface and 9 below for the shadow, 12 between two neighbours;
    // with a spacing of 8 that makes the 20. In the same way the side margin of 10 plus the card's
    // own 6 puts the surface 16 from the edge.
    m_column->setSpacing(20 - 12);
    // Set while the body is empty: setting it shows and styles what the body holds.
    scroll->setWidget(body);
    return scroll;
}

// The order of these calls is the order on the page. The engine and orchestrator cards are missing
// here because syncRole inserts them after the appearance card, which is why m_appearance must be
// in the column before it runs.
void SettingsView::addCards() {
    m_nodeRole = makeNodeRoleCard();
    m_column->addWidget(m_nodeRole);
    m_appearance = makeAppearanceCard();
    m_column->addWidget(m_appearance);
    m_endpoints = makeEndpointsCard();
    m_column->addWidget(m_endpoints);
    m_column->addWidget(makeLinksCard());
    m_column->addWidget(makeOnDeviceCard());
    m_column->addWidget(makeDangerCard());
    m_column->addStretch(1);

    // Run by hand this once, since no change signal arrives for values that were stored before the
    // page existed.
    syncRole();
    syncTheme();
}

// The caption starts without a parent; the card takes it over as its content and deletes it with
// itself.
QWidget* SettingsView::placeholderCard(const QString& title, const QString& icon) {
    auto* caption =
        new ThemedLabel(notAvailableText(), ThemeManager::captionFont(), ThemeColors::textSecondary);
    caption->setObjectName(QStringLiteral("notAvailable"));
    return new SettingsCard(title, QString(), icon, caption);
}

// A factory that is set may still return null, and that ends in the placeholder just like an empty
// factory.
QWidget* SettingsView::makeNodeRoleCard() {
    if (m_parts.nodeRoleCard) {
        if (QWidget* card = m_parts.nodeRoleCard()) {
            return card;
        }
    }
    return placeholderCard(QStringLiteral("Node Settings"), QStringLiteral("server.rack"));
}

// Called again by syncRole when the role changes while the placeholder is showing. The flag
// records which kind was made: a card from the factory stays in place through role changes, while
// the placeholder is rebuilt because its title depends on the role.
QWidget* SettingsView::makeEndpointsCard() {
    if (m_parts.endpointsCard) {
        if (QWidget* card = m_parts.endpointsCard()) {
            m_endpointsPlaceholder = false;
            return card;
        }
    }
    m_endpointsPlaceholder = true;
    return placeholderCard(m_preferences.isMaster() ? QStringLiteral("Tailscale Magic DNS")
                                                    : QStringLiteral("Gateway Connection"),
                           QStringLiteral("network"));
}

SettingsCard* SettingsView::makeAppearanceCard() {
    QStringList options;
    for (AppTheme theme : AppThemes::allCases()) {
        options.push_back(AppThemes::rawValue(theme));
    }
    m_theme = new SegmentedPicker(QStringLiteral("Theme"), options);
    m_theme->setObjectName(QStringLiteral("themePicker"));
    // The choice goes to the preferences only. Their change signal then leads to syncTheme, which
    // checks the segment without a click and so cannot start another write.
    connect(m_theme, &SegmentedPicker::chosen, this, [this](const QString& option) {
        m_preferences.setText(QLatin1String(PrefKey::appTheme), option);
    });
    return new SettingsCard(kAppearanceTitle, QString(), QStringLiteral("paintpalette"), m_theme);
}

SettingsCard* SettingsView::makeEngineCard() {
    m_engineMode = new SegmentedPicker(QStringLiteral("Engine Mode"), gatewayModeTexts());
    m_engineMode->setObjectName(QStringLiteral("engineModePicker"));
    connect(m_engineMode, &SegmentedPicker::chosen, this, [this](const QString& option) {
        m_preferences.setText(QLatin1String(PrefKey::gatewayMode), option);
    });
    auto* card = new SettingsCard(kEnginesTitle, QString(), QStringLiteral("cpu"), m_engineMode);
    // The new picker has no segment checked yet, and the card may be made long after the
    // preference was stored, so the stored mode is read now. m_engineMode must be set by then, or
    // the call would return without doing anything.
    syncEngineMode();
    return card;
}

// The content factory is asked anew for each card, because the previous content was deleted
// together with the previous card when the role left Master.
SettingsCard* SettingsView::makeOrchestratorCard() {
    QWidget* content = nullptr;
    if (m_parts.orchestratorContent) {
        content = m_parts.orchestratorContent();
    }
    if (!content) {
        auto* caption =
            new ThemedLabel(notAvailableText(), ThemeManager::captionFont(), ThemeColors::textSecondary);
        caption->setObjectName(QStringLiteral("notAvailable"));
        content = caption;
    }
    return new SettingsCard(
        kOrchestratorTitle,
        QStringLiteral(
            "Local daemon process state -- may briefly differ from the provider health shown on "
            "Dashboard/Model Studio. Configure backend engines to bind to 0.0.0.0 for remote phone "
            "connections over Tailscale."),
        QStringLiteral("server.rack"), content);
}

SettingsCard* SettingsView::makeLinksCard() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Each entry names the member that receives the row and the factory behind it, so one loop
    // builds both links. The table is gone when the method returns; the pointers in it lead to
    // members, which stay valid as long as the view.
    const struct {
        QAbstractButton** slot;
        QString name;
        QString symbol;
        AdaptiveColor color;
        QString text;
        bool chevron;
        std::function<QWidget*()>* factory;
    } links[] = {
        {&m_mcpLink, QStringLiteral("mcpLink"), QStringLiteral("server.rack"), ThemeColors::accent,
         QStringLiteral("MCP Servers"), true, &m_parts.mcpSettingsPage},
        {&m_skillsLink, QStringLiteral("skillsLink"), QStringLiteral("wand.and.stars"),
         ThemeColors::accentSecondary, QStringLiteral("Skills & Commands"), false,
         &m_parts.skillsSettingsPage},
    };
    for (const auto& link : links) {
        auto* row = new NavigationRow(link.symbol, link.color, link.text, link.chevron, content);
        row->setObjectName(link.name);
        if (*link.factory) {
            // The click handler keeps the pointer to the factory in m_parts, not the table entry,
            // which no longer exists when the click comes.
            const auto* factory = link.factory;
            connect(row, &QAbstractButton::clicked, this, [this, factory] { openPage(*factory); });
        } else {
            // Without a factory the row stays visible but disabled, and its tooltip says why.
            row->setEnabled(false);
            row->setToolTip(notAvailableText());
        }
        *link.slot = row;
        column->addWidget(row);
    }
    return new SettingsCard(kLinksTitle, QStringLiteral("Configure external tools for agents to use."),
                            QStringLiteral("wrench.and.screwdriver"), content);
}

SettingsCard* SettingsView::makeOnDeviceCard() {
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new ThemedLabel(QStringLiteral("On-Device Models"), ThemeManager::bodyFont(),
                                   ThemeColors::textPrimary, content));
    row->addStretch(1);
    // An empty callback counts as not available and is not called. The answer is taken once, while
    // the card is built, and the label does not follow later changes.
    const bool available = m_onDeviceModelsAvailable && m_onDeviceModelsAvailable();
    auto* status = new ThemedLabel(available ? QStringLiteral("Available") : QStringLiteral("Unsupported OS"),
                                   ThemeManager::bodyFont(),
                                   available ? ThemeColors::success : ThemeColors::error, content);
    status->setObjectName(QStringLiteral("onDeviceStatus"));
    m_onDeviceStatus = status;
    row->addWidget(status);
    return new SettingsCard(kOnDeviceTitle, QString(), QStringLiteral("memorychip"), content);
}

SettingsCard* SettingsView::makeDangerCard() {
    // "&&" shows one "&" (a single one would underline the next letter).
    m_delete = new DangerButton(QStringLiteral("Delete All Agents && Sessions"), QStringLiteral("trash"));
    m_delete->setObjectName(QStringLiteral("deleteAll"));
    connect(m_delete, &QPushButton::clicked, this, &SettingsView::requestDeletion);
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_delete);
    row->addStretch(1);
    return new SettingsCard(kDangerTitle, QStringLiteral("Irreversible destructive actions for your data."),
                            QStringLiteral("exclamationmark.triangle"), content);
}

QStringList SettingsView::cardTitles() const {
    QStringList titles;
    for (int i = 0; i < m_column->count(); ++i) {
        // The stretch at the end of the column is a layout item without a widget and is skipped
        // here.
        if (const QWidget* w = m_column->itemAt(i)->widget()) {
            titles.push_back(titleOf(w));
        }
    }
    return titles;
}

// Returns the first card from the top whose title matches exactly; a title that the current role
// does not show gives null.
QWidget* SettingsView::card(const QString& title) const {
    for (int i = 0; i < m_column->count(); ++i) {
        if (QWidget* w = m_column->itemAt(i)->widget(); w && titleOf(w) == title) {
            return w;
        }
    }
    return nullptr;
}

QMessageBox* SettingsView::errorAlert() const {
    return m_alert->box();
}

// Keys other than these three change nothing on this page.
void SettingsView::onPreferenceChanged(const QString& key) {
    if (key == QLatin1String(PrefKey::macOSNodeType)) {
        syncRole();
    } else if (key == QLatin1String(PrefKey::appTheme)) {
        syncTheme();
    } else if (key == QLatin1String(PrefKey::gatewayMode)) {
        syncEngineMode();
    }
}

// Safe to call repeatedly: whether the two Master cards exist is read from m_engines, so a second
// call with the same role neither adds nor removes anything. It must run after the appearance card
// is in the column, as the insert position is counted from there.
void SettingsView::syncRole() {
    const bool master = m_preferences.isMaster();
    // A Master page whose cards are still missing counts as changed too. Otherwise the comparison
    // is with the role seen last, and m_master starts as false.
    const bool changed = master != m_master || (master && !m_engines);
    m_master = master;
    if (master && !m_engines) {
        // With the node role card at 0 and the appearance card at 1, the engine card goes to 2 and
        // the orchestrator card to 3, pushing the endpoints card down to 4.
        const int at = m_column->indexOf(m_appearance) + 1;
        m_engines = makeEngineCard();
        m_orchestrator = makeOrchestratorCard();
        m_column->insertWidget(at, m_engines);
        m_column->insertWidget(at + 1, m_orchestrator);
        // At once, not on the layout's next pass (a page not yet shown shows them with itself).
        if (isVisible()) {
            m_engines->setVisible(true);
            m_orchestrator->setVisible(true);
        }
    } else if (!master && m_engines) {
        // Deleting a card also takes it out of the layout. The engine picker is a child of the
        // engine card and goes with it, so its pointer must be cleared as well; syncEngineMode and
        // the accessor would otherwise use a dead widget.
        delete m_engines;
        delete m_orchestrator;
        m_engines = nullptr;
        m_orchestrator = nullptr;
        m_engineMode = nullptr;
    }
    // The stand-in of the endpoints card carries the role's title.
    if (changed && m_endpointsPlaceholder && m_endpoints) {
        // The position has to be read before the delete, since the old card leaves the layout with
        // it and could no longer be found.
        const int at = m_column->indexOf(m_endpoints);
        delete m_endpoints;
        m_endpoints = makeEndpointsCard();
        m_column->insertWidget(at, m_endpoints);
        if (isVisible()) {
            m_endpoints->setVisible(true);
        }
    }
    followDeferredParts();
}

void SettingsView::followDeferredParts() {
    // A part built on a later turn (the endpoints card, the orchestrator)
    // joins the window's focus chain at its end, also once the page is shown:
    // Shift+Tab from the sidebar then met its last control instead of the
    // danger zone's button. It takes its place as it lands.
    for (DeferredWidget* part : m_column->parentWidget()->findChildren<DeferredWidget*>()) {
        if (!part->isBuilt()) {
            // This method runs on every role sync, so a part that is still waiting can be met more
            // than once; the unique connection keeps it from ordering the tabs several times when
            // it is built.
            connect(part, &DeferredWidget::built, this, &SettingsView::orderTabsByCards, Qt::UniqueConnection);
        }
    }
}

void SettingsView::orderTabsByCards() {
    // A card made after the others (a Master's engine and orchestrator cards,
    // an endpoints card made again for the other role) joins the window's
    // focus chain at its end, behind the danger zone: Tab goes card after card
    // down the page again, each card keeping its own order inside.
    QWidget* body = m_column->parentWidget();
    std::vector<QWidget*> cards;
    for (int i = 0; i < m_column->count(); ++i) {
        if (QWidget* w = m_column->itemAt(i)->widget()) {
            cards.push_back(w);
        }
    }
    // The index of the card that holds the widget. A stop that lies in none of the cards gets
    // cards.size() and sorts behind them all.
    const auto cardIndex = [&](const QWidget* w) {
        const auto it =
            std::find_if(cards.begin(), cards.end(), [w](QWidget* c) { return c->isAncestorOf(w); });
        return static_cast<size_t>(it - cards.begin());
    };
    std::vector<std::pair<size_t, QWidget*>> stops;
    QWidget* window = this->window();
    // The focus chain is a ring through the whole window, so one round from the window back to
    // itself meets each widget once. Only Tab stops inside the body are collected, and the sidebar
    // and the page header keep their places.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        // A widget that hands its focus on is no stop of its own.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && body->isAncestorOf(w)) {
            stops.emplace_back(cardIndex(w), w);
        }
    }
    // Stable, so that stops of the same card keep their order. Stops found as card 0, 5, 2, 2
    // become 0, 2, 2, 5, with the two in card 2 still in the order they were met.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Links each stop to the one before it; with no stop or a single one there is nothing to link.
    for (size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1].second, stops[i].second);
    }
}

// Qt passes a Tab press from a control up through its parents, so the order is put right just
// before the focus moves, whatever was added since the last time.
bool SettingsView::focusNextPrevChild(bool next) {
    orderTabsByCards();
    return QWidget::focusNextPrevChild(next);
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    orderTabsByCards();
}

void SettingsView::syncTheme() {
    // Missing or unknown shows "System" until the user chooses.
    m_theme->setCurrent(
        AppThemes::rawValue(AppThemes::fromPreference(m_preferences.text(QLatin1String(PrefKey::appTheme)))));
}

void SettingsView::syncEngineMode() {
    if (!m_engineMode) {
        return;
    }
    const QString stored = m_preferences.textOr(QLatin1String(PrefKey::gatewayMode), QString());
    const QStringList modes = gatewayModeTexts();
    // A missing or unknown mode shows as hybrid. Only the picker changes; the stored text stays as
    // it is until the user chooses.
    m_engineMode->setCurrent(modes.contains(stored) ? stored
                                                    : QString::fromLatin1(rawValue(GatewayMode::hybrid)));
}

// A factory may return null, and then nothing opens. If the navigation stack does not accept the
// page, nobody else owns it and it is deleted here.
void SettingsView::openPage(const std::function<QWidget*()>& factory) {
    if (!factory) {
        return;
    }
    QWidget* page = factory();
    if (page && !DetailNavigationStack::pushFrom(this, page)) {
        delete page;
    }
}

void SettingsView::openHelpCenter() {
    // The pointer clears itself when the sheet is destroyed, so a second request raises the open
    // sheet and a later one makes a new sheet.
    if (m_helpSheet) {
        m_helpSheet->raise();
        return;
    }
    m_helpSheet = HelpCenterView::present(this);
}

void SettingsView::requestDeletion() {
    // One confirmation at a time, and none while a deletion is running. m_confirmation becomes
    // null by itself once the closed box has been deleted.
    if (m_confirmation || m_deleting) {
        return;
    }
    auto* box =
        new ConfirmationDialog(this, QStringLiteral("Danger Zone"),
                               QStringLiteral("Are you sure you want to delete all agents and sessions?"),
                               QStringLiteral("Delete Everything"));
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(QStringLiteral("This action cannot be undone. All local agent configurations and "
                                           "chat histories will be permanently removed."));
    QPushButton* confirm = box->confirmButton();
    confirm->setObjectName(QStringLiteral("deleteEverything"));
    box->cancelButton()->setObjectName(QStringLiteral("cancel"));
    // open() returns at once, so the answer arrives through this signal. Only the confirming
    // button starts the deletion; any other button just closes the box.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm) {
            runDeletion();
        }
    });
    m_confirmation = box;
    box->open();
}

void SettingsView::runDeletion() {
    if (m_deleting) {
        return;
    }
    m_deleting = true;
    // A disabled button hands its focus on down the chain, and the page would
    // scroll to whatever takes it: the button's container keeps it instead,
    // so the page stays where it is.
    const bool hadFocus = window()->focusWidget() == m_delete;
    if (hadFocus) {
        m_delete->parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    m_delete->setEnabled(false);
    m_deleteHadFocus = hadFocus;
    // The deletion runs to its end (tombstones included) whether or not the
    // page is still there; only its outcome needs the page.
    startDetached([](QPointer<SettingsView> self, ModelContext& context,
                     Preferences& preferences) -> QCoro::Task<void> {
        const AgentDataDeletionResult result = co_await deleteAllAgentsAndSessions(context, preferences);
        if (self) {
            self->finishDeletion(result);
        }
    }(QPointer<SettingsView>(this), m_context, m_preferences));
}

// Ends what runDeletion began, on success and on failure alike, so that the button can be used
// again in both cases.
void SettingsView::finishDeletion(const AgentDataDeletionResult& result) {
    m_deleting = false;
    m_delete->setEnabled(true);
    // The button must be enabled first, as a disabled widget cannot take the focus. The focus
    // returns only if the container still holds it; a user who has moved on meanwhile is not
    // pulled back.
    if (std::exchange(m_deleteHadFocus, false) && window()->focusWidget() == m_delete->parentWidget()) {
        m_delete->setFocus(Qt::OtherFocusReason);
    }
    // Success shows nothing (its line goes to standard output); a failure
    // is shown, as a page that stays the same would read as success.
    if (result.error) {
        // The counter gives each failure an id of its own, "deletion-1", then "deletion-2", even
        // when the message is the same.
        m_alert->show("deletion-" + std::to_string(++m_failures),
                      QStringLiteral("Failed to delete all data: ") + *result.error);
    }
    emit deletionFinished(result);
}
