#include "skills/MCPHubView.h"

#include "core/DetachedTask.h"
#include "widgets/AppPageContainer.h"
#include "widgets/AppSheet.h"
#include "widgets/EmptyStateView.h"
#include "widgets/IconTable.h"
#include "widgets/ListKeyboard.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "skills/MCPHubWidgets.h"
#include "skills/MCPServerFormView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kInset = 16;
constexpr int kSheetMaxHeight = 440;

// The form's scroll area asks for the whole form, up to a height past which
// it scrolls, and asks again whenever the form's layout changes (a row added).
class FormScroll : public QScrollArea {
public:
    explicit FormScroll(QWidget* form) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        form->setAutoFillBackground(false);
        setWidget(form);
        form->installEventFilter(this);
    }
    QSize sizeHint() const override {
        const QSize form = widget()->sizeHint();
        return {form.width(), std::min(form.height(), kSheetMaxHeight)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

QString css(const QColor& c) {
    return c.name(QColor::HexRgb);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

HubColor colorOf(const std::optional<quint32>& rgb) {
    if (rgb) {
        return ThemeColors::hex(*rgb);
    }
    return ThemeColors::textTertiary; // the system grey
}

// One server: header (name, transport, pending approval, last test), the
// connection line and the counts.
QWidget* serverRow(const MCPServerConfig& server, const std::optional<MCPTestResult>& result) {
    auto* row = new RoundedCard(ThemeColors::surface, 8);
    row->setObjectName(QStringLiteral("serverRow"));
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(12, 8, 12, 8);
    lines->setSpacing(6);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* name = new HubLabel(qs(server.name), ThemeManager::font(TextStyle::headline, QFont::DemiBold),
                              ThemeColors::textPrimary, row);
    name->setObjectName(QStringLiteral("rowName"));
    header->addWidget(name);
    const mcp::Look transport = mcp::transportBadge(server.transport);
    auto* badge =
        new CapsuleBadge(qs(transport.symbol), qs(transport.text), colorOf(transport.color), 0.15, true, row);
    badge->setObjectName(QStringLiteral("transportBadge"));
    header->addWidget(badge);
    if (mcp::isPendingApproval(server)) {
        auto* pending =
            new CapsuleBadge(QStringLiteral("exclamationmark.shield"), QStringLiteral("Pending Approval"),
                             ThemeColors::warning, 0.12, false, row);
        pending->setObjectName(QStringLiteral("pendingBadge"));
        header->addWidget(pending);
    }
    header->addStretch(1);
    if (result) {
        const AdaptiveColor& color = result->ok ? ThemeColors::success : ThemeColors::error;
        auto* symbol = new HubSymbol(result->ok ? QStringLiteral("checkmark.circle.fill")
                                                : QStringLiteral("xmark.circle.fill"),
                                     13, color, row);
        symbol->setObjectName(QStringLiteral("testSymbol"));
        auto* status = new HubLabel(qs(result->status), ThemeManager::font(TextStyle::caption), color, row);
        status->setObjectName(QStringLiteral("testStatus"));
        auto* group = new QHBoxLayout();
        group->setSpacing(4);
        group->addWidget(symbol);
        group->addWidget(status);
        header->addLayout(group);
    }
    lines->addLayout(header);

    auto* connection = new QHBoxLayout();
    connection->setSpacing(4);
    const mcp::Look line = mcp::connectionLine(server);
    connection->addWidget(new HubSymbol(qs(line.symbol), 11, ThemeColors::textSecondary, row));
    auto* text =
        new HubLabel(qs(line.text), ThemeManager::font(TextStyle::caption), ThemeColors::textSecondary, row);
    text->setObjectName(QStringLiteral("connectionLine"));
    text->setElided(true);
    text->setToolTip(qs(line.text));
    connection->addWidget(text, 1);
    lines->addLayout(connection);

    if (!server.envRefs.empty() || !server.allowedTools.empty()) {
        auto* counts = new QHBoxLayout();
        counts->setSpacing(6);
        if (!server.envRefs.empty()) {
            auto* env = new CapsuleBadge(QStringLiteral("key"), qs(mcp::envCountText(server.envRefs.size())),
                                         ThemeColors::success, 0.12, false, row);
            env->setObjectName(QStringLiteral("envCount"));
            counts->addWidget(env);
        }
        if (!server.allowedTools.empty()) {
            auto* tools = new CapsuleBadge(QStringLiteral("wrench.and.screwdriver"),
                                           qs(mcp::toolsCountText(server.allowedTools.size())),
                                           ThemeColors::accent, 0.12, false, row);
            tools->setObjectName(QStringLiteral("toolsCount"));
            counts->addWidget(tools);
        }
        counts->addStretch(1);
        lines->addLayout(counts);
    }
    for (QWidget* child : row->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return row;
}

struct ActionLook {
    QString title;
    QString symbol;
    const AdaptiveColor* color;
    const char* objectName;
};

ActionLook lookOf(mcp::RowAction action) {
    switch (action) {
    case mcp::RowAction::approve:
        return {QStringLiteral("Approve"), QStringLiteral("checkmark.shield"), &ThemeColors::success,
                "approveServer"};
    case mcp::RowAction::revoke:
        return {QStringLiteral("Revoke"), QStringLiteral("shield.slash"), &ThemeColors::error,
                "revokeServer"};
    case mcp::RowAction::test:
        return {QStringLiteral("Test"), QStringLiteral("play.circle"), &ThemeColors::accent, "testServer"};
    case mcp::RowAction::edit:
        return {QStringLiteral("Edit"), QStringLiteral("pencil"), &ThemeColors::textTertiary, "editServer"};
    case mcp::RowAction::remove:
        break;
    }
    return {QStringLiteral("Delete"), QStringLiteral("trash"), &ThemeColors::error, "deleteServer"};
}
} // namespace

MCPHubView::MCPHubView(RuntimeController& controller, EventBus& bus, QWidget* parent)
    : QWidget(parent), m_hub(controller, bus) {
    setObjectName(QStringLiteral("mcpHubPage"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_hub.dismissActionErrorAlert(); });

    m_add = new QToolButton();
    m_add->setObjectName(QStringLiteral("addServer"));
    m_add->setAutoRaise(true);
    m_add->setIcon(IconTable::icon(QStringLiteral("plus"), ThemeColors::accent));
    m_add->setToolTip(QStringLiteral("Add MCP Server"));
    m_add->setAccessibleName(QStringLiteral("Add MCP Server"));
    connect(m_add, &QToolButton::clicked, this, [this] { m_hub.beginAddServer(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppPageContainer(QStringLiteral("MCP Hub"), std::nullopt, m_add, buildContent()));

    connect(&m_hub, &MCPHubController::changed, this, &MCPHubView::redraw);
    applyStyle();
    redraw();
}

void MCPHubView::applyStyle() {
    // A style sheet sends palette changes of its own: once per appearance.
    if (m_styledScheme == ThemeColors::activeScheme()) {
        return;
    }
    m_styledScheme = ThemeColors::activeScheme();
    const QColor onAccent = ThemeColors::onAccent(*m_styledScheme);
    findChild<QWidget*>(QStringLiteral("enginePicker"))
        ->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 0px; padding: 5px 12px; }"
                                       "QPushButton#engineAntigravity { border-right: none;"
                                       " border-top-left-radius: 7px; border-bottom-left-radius: 7px; }"
                                       "QPushButton#engineClaude { border-top-right-radius: 7px;"
                                       " border-bottom-right-radius: 7px; }"
                                       "QPushButton:checked { background-color: %4; color: %5; }"
                                       "QPushButton:focus { outline: none; }")
                            .arg(css(ThemeColors::backgroundSecondary.current()),
                                 css(ThemeColors::textPrimary.current()), css(ThemeColors::border.current()),
                                 css(ThemeColors::accent.current()), css(onAccent)));
    // The selected row shows an accent ring on its card instead of a fill.
    m_list->setStyleSheet(QStringLiteral("QListWidget#serverList { background: transparent; outline: 0; }"
                                         "QListWidget#serverList::item { background: transparent; }"));
}

MCPHubView* MCPHubView::createShared() {
    return new MCPHubView(RuntimeController::shared(), EventBus::shared());
}

QWidget* MCPHubView::buildContent() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The engine picker: two segments, one always chosen.
    auto* picker = new QWidget(content);
    picker->setObjectName(QStringLiteral("enginePicker"));
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(kInset, kInset, kInset, kInset);
    pickerRow->setSpacing(0);
    auto* label = new HubLabel(QStringLiteral("Engine"), ThemeManager::font(TextStyle::body),
                               ThemeColors::textSecondary, picker);
    pickerRow->addWidget(label);
    pickerRow->addSpacing(12);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    const auto segment = [&](const QString& title, RuntimeKind engine, const char* name) {
        auto* button = new QPushButton(title, picker);
        button->setObjectName(QString::fromUtf8(name));
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        connect(button, &QPushButton::toggled, this, [this, engine](bool on) {
            if (on) {
                m_hub.setSelectedEngine(engine);
            }
        });
        pickerRow->addWidget(button, 1);
        return button;
    };
    m_antigravity =
        segment(QStringLiteral("Antigravity SDK"), RuntimeKind::antigravitySdk, "engineAntigravity");
    m_claude = segment(QStringLiteral("Claude Agent SDK"), RuntimeKind::claudeAgentSdk, "engineClaude");
    m_antigravity->setChecked(true);
    label->setBuddy(m_antigravity);
    column->addWidget(picker);

    // The hint line about the chosen engine, shown in every state.
    auto* hintHolder = new QWidget(content);
    auto* hintOuter = new QHBoxLayout(hintHolder);
    hintOuter->setContentsMargins(kInset, 0, kInset, 8);
    auto* hint = new RoundedCard(ThemeColors::surface, 8, hintHolder);
    hint->setObjectName(QStringLiteral("engineHint"));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(10, 10, 10, 10);
    hintRow->setSpacing(10);
    m_hintSymbol = new HubSymbol(QString(), 16, ThemeColors::accent, hint);
    hintRow->addWidget(m_hintSymbol);
    m_hintText =
        new HubLabel(QString(), ThemeManager::font(TextStyle::caption2), ThemeColors::textSecondary, hint);
    m_hintText->setObjectName(QStringLiteral("engineHintText"));
    m_hintText->setWordWrap(true);
    hintRow->addWidget(m_hintText, 1);
    hintOuter->addWidget(hint);
    column->addWidget(hintHolder);

    m_body = new QStackedWidget(content);
    m_loading = new QWidget(m_body);
    m_loading->setObjectName(QStringLiteral("loadingServers"));
    auto* loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addSpacing(12);
    loading->addWidget(new HubLabel(QStringLiteral("Loading Servers..."), ThemeManager::font(TextStyle::body),
                                    ThemeColors::accent, m_loading),
                       0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_body->addWidget(m_loading);

    m_errorView = new EmptyStateView(QStringLiteral("exclamationmark.triangle"),
                                     QStringLiteral("Error Loading Servers"), QString(), QStringLiteral("Retry"),
                                     [this] { startDetached(m_hub.loadServers()); });
    m_errorView->setObjectName(QStringLiteral("errorLoadingServers"));
    m_body->addWidget(m_errorView);

    m_empty = new EmptyStateView(
        QStringLiteral("server.rack"), QStringLiteral("No MCP Servers"),
        QStringLiteral("Add a Model Context Protocol server to extend your agent's capabilities."),
        QStringLiteral("Add Server"), [this] { m_hub.beginAddServer(); });
    m_empty->setObjectName(QStringLiteral("noMCPServers"));
    m_body->addWidget(m_empty);

    m_list = new QListWidget(m_body);
    m_list->setObjectName(QStringLiteral("serverList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(3);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->installEventFilter(this);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = m_list->itemAt(pos);
        if (!item) {
            return;
        }
        m_list->setCurrentItem(item);
        popUpRowMenu(contextMenuFor(m_list->row(item)), m_list->viewport()->mapToGlobal(pos));
    });
    ListKeyboard::install(
        m_list,
        [this](const QModelIndex& index) {
            if (index.row() >= 0 && static_cast<size_t>(index.row()) < m_shownServers.size()) {
                runAction(mcp::RowAction::edit, m_shownServers[static_cast<size_t>(index.row())]);
            }
        },
        [this](const QModelIndex& index, const QPoint& at) { popUpRowMenu(contextMenuFor(index.row()), at); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int current) {
        for (int i = 0; i < m_list->count(); ++i) {
            if (auto* card = qobject_cast<RoundedCard*>(m_list->itemWidget(m_list->item(i)))) {
                card->setRinged(i == current);
            }
        }
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        if (row >= 0 && static_cast<size_t>(row) < m_shownServers.size()) {
            m_hub.beginEditServer(m_shownServers[static_cast<size_t>(row)]);
        }
    });
    auto* listHolder = new QWidget(m_body);
    auto* listColumn = new QVBoxLayout(listHolder);
    listColumn->setContentsMargins(kInset - 3, 0, kInset - 3, 0);
    listColumn->addWidget(m_list);
    m_body->addWidget(listHolder);
    column->addWidget(m_body, 1);
    return content;
}

QPushButton* MCPHubView::engineButton(RuntimeKind engine) const {
    return engine == RuntimeKind::claudeAgentSdk ? m_claude : m_antigravity;
}

QMessageBox* MCPHubView::alert() const {
    if (m_sheetAlert && m_sheetAlert->box()) {
        return m_sheetAlert->box();
    }
    return m_alert->box();
}

QMenu* MCPHubView::contextMenuFor(int row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("serverMenu"));
    if (row < 0 || static_cast<size_t>(row) >= m_shownServers.size()) {
        return menu;
    }
    const MCPServerConfig server = m_shownServers[static_cast<size_t>(row)];
    for (const mcp::RowAction action : m_hub.rowActions(server)) {
        if (action == mcp::RowAction::remove) {
            menu->addSeparator();
        }
        const ActionLook look = lookOf(action);
        QAction* item = menu->addAction(IconTable::icon(look.symbol, *look.color), look.title);
        item->setObjectName(QString::fromUtf8(look.objectName));
        if (action == mcp::RowAction::edit) {
            item->setShortcut(QKeySequence(Qt::Key_Return));
        } else if (action == mcp::RowAction::remove) {
            item->setShortcut(QKeySequence(QKeySequence::Delete));
        }
        connect(item, &QAction::triggered, this, [this, action, server] { runAction(action, server); });
    }
    return menu;
}

void MCPHubView::runAction(mcp::RowAction action, const MCPServerConfig& server) {
    switch (action) {
    case mcp::RowAction::approve:
        startDetached(m_hub.approveServer(server));
        break;
    case mcp::RowAction::revoke:
        startDetached(m_hub.revokeServer(server));
        break;
    case mcp::RowAction::test:
        startDetached(m_hub.testServer(server));
        break;
    case mcp::RowAction::edit:
        m_hub.beginEditServer(server);
        break;
    case mcp::RowAction::remove:
        startDetached(m_hub.deleteServer(server));
        break;
    }
}

bool MCPHubView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int row = m_list->currentRow();
        if (row >= 0 && static_cast<size_t>(row) < m_shownServers.size() &&
            key->modifiers() == Qt::NoModifier) {
            const MCPServerConfig server = m_shownServers[static_cast<size_t>(row)];
            if (key->key() == Qt::Key_Delete) {
                runAction(mcp::RowAction::remove, server);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MCPHubView::redraw() {
    const mcp::Look hint = mcp::engineHint(m_hub.selectedEngine());
    m_hintSymbol->set(qs(hint.symbol), colorOf(hint.color));
    m_hintText->setText(qs(hint.text));
    engineButton(m_hub.selectedEngine())->setChecked(true);

    if (m_hub.isLoading() && m_hub.servers().empty()) {
        m_body->setCurrentWidget(m_loading);
    } else if (m_hub.error()) {
        m_errorView->descriptionLabel()->setText(qs(*m_hub.error()));
        m_body->setCurrentWidget(m_errorView);
    } else if (m_hub.servers().empty()) {
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_list->parentWidget());
    }
    if (m_hub.servers() != m_shownServers || m_hub.testResults() != m_shownResults) {
        m_shownServers = m_hub.servers();
        m_shownResults = m_hub.testResults();
        rebuildRows();
    }

    syncSheet();

    ErrorAlert& alert = (m_sheetDialog && m_sheetAlert) ? *m_sheetAlert : *m_alert;
    if (m_hub.showActionErrorAlert()) {
        alert.show(std::to_string(m_hub.alertSerial()), qs(m_hub.alertMessage()));
    } else {
        m_alert->clear(false);
        if (m_sheetAlert) {
            m_sheetAlert->clear(false);
        }
    }
}

void MCPHubView::rebuildRows() {
    const int current = m_list->currentRow();
    m_list->clear();
    for (const MCPServerConfig& server : m_shownServers) {
        QWidget* row = serverRow(server, m_hub.testResult(server.id));
        auto* item = new QListWidgetItem(m_list);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    if (current >= 0 && current < m_list->count()) {
        m_list->setCurrentRow(current);
    }
}

void MCPHubView::syncSheet() {
    if (m_hub.showAddServer() && !m_sheetDialog) {
        openSheet();
    } else if (!m_hub.showAddServer() && m_sheetDialog) {
        m_sheetDialog->accept();
    }
    if (m_sheet) {
        m_sheet->setPrimaryDisabled(!m_hub.canSave());
    }
}

void MCPHubView::openSheet() {
    m_form = new MCPServerFormView(m_hub);
    auto* scroll = new FormScroll(m_form);
    scroll->setObjectName(QStringLiteral("serverFormScroll"));

    m_sheet = new AppSheet(
        MCPServerFormView::title(m_hub.editingServer().has_value()), std::nullopt, scroll,
        QStringLiteral("Save"), [this] { startDetached(m_hub.save()); }, QStringLiteral("Cancel"),
        [this] { m_hub.dismissSheet(); }, !m_hub.canSave());
    connect(m_form, &MCPServerFormView::edited, this, [this] {
        if (m_sheet) {
            m_sheet->setPrimaryDisabled(!m_hub.canSave());
        }
    });
    m_sheetDialog = m_sheet->present(this);
    m_sheetDialog->setObjectName(QStringLiteral("mcpServerSheet"));
    m_sheetAlert = std::make_unique<ErrorAlert>(m_sheetDialog, QStringLiteral("Error"),
                                                [this] { m_hub.dismissActionErrorAlert(); });
    connect(m_sheetDialog, &QDialog::finished, this, [this] {
        m_sheet = nullptr;
        m_form = nullptr;
        m_sheetAlert.reset();
        // Every way the sheet closes resets the form.
        if (m_hub.showAddServer()) {
            m_hub.dismissSheet();
        }
    });
    m_form->nameField()->setFocus();
}

void MCPHubView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyStyle();
        // Rows are drawn again in the new appearance.
        m_shownServers.clear();
        redraw();
    }
}

void MCPHubView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        m_hub.pageShown();
    }
}

void MCPHubView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        m_hub.pageHidden();
    }
}
