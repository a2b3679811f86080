#include "skills/MCPSettingsView.h"

#include "core/DetachedTask.h"
#include "widgets/FocusFrame.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "runtime/RuntimeController.h"
#include "skills/MCPHubRules.h"
#include "skills/MCPServerEditView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// One line, cut in the middle at the label's width; the whole text is the tip.
// The colour is its own: the application's style sheet would override a palette.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString& text, QColor color, QWidget* parent)
        : QLabel(text, parent), m_color(std::move(color)) {}
    QColor color() const { return m_color; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(m_color);
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width()));
    }

private:
    QColor m_color;
};

// A style sheet colour, since the application's style sheet wins over palettes.
void tint(QLabel* label, const AdaptiveColor& color) {
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.current().name(QColor::HexRgb)));
}

QLabel* badge(const QString& text, const QColor& foreground, const QColor& fill, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ThemeManager::font(TextStyle::caption));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; border-radius: 4px;"
                                        " padding: 2px 6px; }")
                             .arg(ThemeColors::rgba(foreground), ThemeColors::rgba(fill)));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QToolButton* rowButton(const QString& symbol, const AdaptiveColor& color, const QString& label,
                       const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(IconTable::icon(symbol, color));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    // A raised-on-hover icon shows no focus of its own.
    FocusFrame::showOn(button);
    return button;
}
} // namespace

MCPSettingsView::MCPSettingsView(RuntimeController& controller, QWidget* parent)
    : QWidget(parent), m_section(controller) {
    setObjectName(QStringLiteral("mcpSettingsPage"));
    m_alert = new ErrorAlert(this, QStringLiteral("Error"), [this] { m_section.dismissErrorAlert(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("MCP Servers"), this);
    title->setObjectName(QStringLiteral("mcpSettingsTitle"));
    title->setFont(ThemeManager::font(TextStyle::title2, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add Server"), this);
    m_add->setObjectName(QStringLiteral("addServer"));
    m_add->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, [this] { m_section.beginAdd(); });
    header->addWidget(m_add);
    column->addLayout(header);

    m_body = new QStackedWidget(this);
    m_loading = new QWidget(m_body);
    m_loading->setObjectName(QStringLiteral("loadingServers"));
    auto* loading = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    loading->addWidget(spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    loading->addStretch(1);
    m_body->addWidget(m_loading);

    auto* emptyHolder = new QWidget(m_body);
    auto* emptyColumn = new QVBoxLayout(emptyHolder);
    m_empty = new QLabel(QStringLiteral("No MCP servers configured."), emptyHolder);
    m_empty->setObjectName(QStringLiteral("noServers"));
    m_empty->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_empty);
    emptyColumn->addStretch(1);
    m_body->addWidget(emptyHolder);

    m_list = new QListWidget(m_body);
    m_list->setObjectName(QStringLiteral("mcpServerList"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAlternatingRowColors(false);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    connect(&m_section, &MCPSettingsModel::changed, this, &MCPSettingsView::redraw);
    redraw();
}

MCPSettingsView* MCPSettingsView::createShared() {
    return new MCPSettingsView(RuntimeController::shared());
}

QWidget* MCPSettingsView::row(int i) const {
    return m_list->itemWidget(m_list->item(i));
}

QMessageBox* MCPSettingsView::alert() const {
    if (m_editorAlert && m_editorAlert->box()) {
        return m_editorAlert->box();
    }
    return m_alert->box();
}

void MCPSettingsView::redraw() {
    tint(m_empty, ThemeColors::textSecondary);

    if (m_section.isLoading()) {
        m_body->setCurrentWidget(m_loading);
    } else if (m_section.servers().empty()) {
        m_body->setCurrentWidget(m_empty->parentWidget());
    } else {
        m_body->setCurrentWidget(m_list);
    }
    // The node role is read at each draw: a change shows on the next one.
    const bool master = m_section.isMaster();
    if (m_section.servers() != m_shownServers || m_section.testResults() != m_shownResults ||
        m_shownRole != master) {
        m_shownServers = m_section.servers();
        m_shownResults = m_section.testResults();
        m_shownRole = master;
        rebuildRows();
    }

    syncEditor();

    ErrorAlert& alert = (m_editor && m_editorAlert) ? *m_editorAlert : *m_alert;
    if (m_section.showErrorAlert()) {
        alert.show(std::to_string(m_section.alertSerial()), qs(m_section.alertMessage()));
    } else {
        m_alert->clear(false);
        if (m_editorAlert) {
            m_editorAlert->clear(false);
        }
    }
}

void MCPSettingsView::rebuildRows() {
    m_list->clear();
    for (const MCPServerConfig& server : m_shownServers) {
        QWidget* widget = serverRow(server);
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, qs(server.id));
        item->setSizeHint(widget->sizeHint());
        m_list->setItemWidget(item, widget);
    }
}

QWidget* MCPSettingsView::serverRow(const MCPServerConfig& server) {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("serverRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(8);

    auto* info = new QVBoxLayout();
    info->setSpacing(4);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    auto* name = new QLabel(qs(server.name), row);
    name->setObjectName(QStringLiteral("rowName"));
    name->setFont(ThemeManager::font(TextStyle::headline, QFont::DemiBold));
    first->addWidget(name);
    QLabel* transport =
        badge(qs(MCPSettingsModel::transportBadgeText(server.transport)), ThemeColors::textPrimary.current(),
              ThemeColors::backgroundSecondary.current(), row);
    transport->setObjectName(QStringLiteral("transportBadge"));
    first->addWidget(transport);
    if (mcp::isPendingApproval(server)) {
        QColor fill = ThemeColors::warning.current();
        fill.setAlphaF(0.2f);
        QLabel* pending =
            badge(QStringLiteral("Pending Approval"), ThemeColors::warning.current(), fill, row);
        pending->setObjectName(QStringLiteral("pendingBadge"));
        first->addWidget(pending);
    }
    first->addStretch(1);
    info->addLayout(first);

    const QString detailText = qs(MCPSettingsModel::detailLine(server));
    auto* detail = new MiddleElidedLabel(detailText, ThemeColors::textSecondary.current(), row);
    detail->setObjectName(QStringLiteral("detailLine"));
    detail->setFont(ThemeManager::font(TextStyle::caption));
    detail->setToolTip(detailText);
    info->addWidget(detail);
    line->addLayout(info, 1);

    if (const std::optional<MCPTestResult> result = m_section.testResult(server.id)) {
        const AdaptiveColor& color = result->ok ? ThemeColors::success : ThemeColors::error;
        auto* symbol = new QLabel(row);
        symbol->setObjectName(QStringLiteral("testSymbol"));
        const QString symbolName =
            result->ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
        symbol->setPixmap(IconTable::icon(symbolName, color).pixmap(14, 14));
        symbol->setAccessibleName(symbolName);
        auto* status = new QLabel(qs(result->status), row);
        status->setObjectName(QStringLiteral("testStatus"));
        status->setFont(ThemeManager::font(TextStyle::caption));
        tint(status, color);
        line->addWidget(symbol);
        line->addWidget(status);
    }

    const MCPServerConfig copy = server;
    if (m_section.showsApprovalButton(server)) {
        if (!server.isApproved) {
            auto* approve = rowButton(QStringLiteral("checkmark.shield"), ThemeColors::success,
                                      QStringLiteral("Approve server"), "approveServer", row);
            connect(approve, &QToolButton::clicked, this,
                    [this, copy] { startDetached(m_section.approveServer(copy)); });
            line->addWidget(approve);
        } else {
            auto* revoke = rowButton(QStringLiteral("shield.slash"), ThemeColors::error,
                                     QStringLiteral("Revoke approval"), "revokeServer", row);
            connect(revoke, &QToolButton::clicked, this,
                    [this, copy] { startDetached(m_section.revokeServer(copy)); });
            line->addWidget(revoke);
        }
    }
    auto* test = rowButton(QStringLiteral("play.circle"), ThemeColors::accent, QStringLiteral("Test server"),
                           "testServer", row);
    connect(test, &QToolButton::clicked, this, [this, copy] { startDetached(m_section.testServer(copy)); });
    line->addWidget(test);
    auto* edit = rowButton(QStringLiteral("pencil.circle"), ThemeColors::textPrimary,
                           QStringLiteral("Edit server"), "editServer", row);
    connect(edit, &QToolButton::clicked, this, [this, copy] { m_section.beginEdit(copy); });
    line->addWidget(edit);
    auto* remove = rowButton(QStringLiteral("trash.circle"), ThemeColors::error,
                             QStringLiteral("Delete server"), "deleteServer", row);
    connect(remove, &QToolButton::clicked, this,
            [this, copy] { startDetached(m_section.deleteServer(copy)); });
    line->addWidget(remove);
    return row;
}

void MCPSettingsView::syncEditor() {
    const bool wanted = m_section.showEditSheet();
    if (m_editor && (!wanted || m_editorGeneration != m_section.sheetGeneration())) {
        m_editorAlert.reset();
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    if (wanted && !m_editor) {
        m_editorGeneration = m_section.sheetGeneration();
        m_editor = new MCPServerEditView(
            m_section.editingServer(),
            [this](MCPServerConfig config) { startDetached(m_section.saveServer(config)); },
            [this] { m_section.cancelEdit(); }, this);
        m_editor->setWindowModality(Qt::WindowModal);
        m_editorAlert = std::make_unique<ErrorAlert>(m_editor, QStringLiteral("Error"),
                                                     [this] { m_section.dismissErrorAlert(); });
        m_editor->show();
        m_editor->nameField()->setFocus();
    }
    if (m_editor) {
        m_editor->setSaving(m_section.isSaving());
    }
}

void MCPSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        m_section.appeared();
    }
}

void MCPSettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Rows are drawn again in the new appearance.
        m_shownServers.clear();
        m_shownRole.reset();
        redraw();
    }
}
