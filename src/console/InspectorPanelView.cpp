#include "console/InspectorPanelView.h"

#include "console/ConsoleColors.h"
#include "console/ConsoleTimeline.h"
#include "console/GatewayConsoleViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QString traceLine(const GatewayEvent& e, QString* detail, QColor* color) {
    const auto& p = e.payload;
    const QString name = QString::fromStdString(p.toolName.value_or("Unknown"));
    *color = ConsoleColors::textPrimary().current();
    switch (e.eventType) {
    case GatewayEventType::toolCall:
        if (p.risk && *p.risk != "none") {
            *detail = QStringLiteral("Risk: ") + QString::fromStdString(*p.risk);
        }
        return QStringLiteral("Tool Call: ") + name;
    case GatewayEventType::toolResult: {
        const bool failed = p.status == std::optional<std::string>("error");
        *color = failed ? ConsoleColors::error().current() : ConsoleColors::success().current();
        return (failed ? QStringLiteral("Tool Failed: ") : QStringLiteral("Result: ")) + name;
    }
    case GatewayEventType::commandUsage:
        *detail = QString::fromStdString(p.originalCommand.value_or(""));
        return QStringLiteral("Command Executed");
    default:
        return {};
    }
}

} // namespace

InspectorPanelView::InspectorPanelView(const GatewayConsoleViewModel& viewModel, QWidget* parent)
    : QScrollArea(parent), m_viewModel(viewModel) {
    setWidgetResizable(true);
    setFixedWidth(350);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(24);

    m_telemetrySection = new QWidget(content);
    auto* telemetry = new QVBoxLayout(m_telemetrySection);
    telemetry->setContentsMargins(0, 0, 0, 0);
    telemetry->addWidget(heading(QStringLiteral("Telemetry"), m_telemetrySection));
    m_prompt = new QLabel(m_telemetrySection);
    m_completion = new QLabel(m_telemetrySection);
    telemetry->addWidget(m_prompt);
    telemetry->addWidget(m_completion);
    column->addWidget(m_telemetrySection);

    auto* artifacts = new QVBoxLayout();
    m_artifactsHeading = heading(QString(), content);
    artifacts->addWidget(m_artifactsHeading);
    m_artifactRows = new QVBoxLayout();
    artifacts->addLayout(m_artifactRows);
    column->addLayout(artifacts);

    auto* trace = new QVBoxLayout();
    trace->addWidget(heading(QStringLiteral("Timeline & Trace"), content));
    m_traceRows = new QVBoxLayout();
    trace->addLayout(m_traceRows);
    column->addLayout(trace);
    column->addStretch(1);
    setWidget(content);

    connect(&viewModel, &GatewayConsoleViewModel::telemetryChanged, this,
            &InspectorPanelView::refreshTelemetry);
    connect(&viewModel, &GatewayConsoleViewModel::artifactsChanged, this,
            &InspectorPanelView::refreshArtifacts);
    connect(&viewModel, &GatewayConsoleViewModel::eventAppended, this, &InspectorPanelView::refreshTrace);
    refreshTelemetry();
    refreshArtifacts();
    refreshTrace();
}

void InspectorPanelView::refreshTelemetry() {
    const auto& t = m_viewModel.telemetry();
    m_telemetrySection->setVisible(t.has_value());
    if (t) {
        m_prompt->setText(QStringLiteral("Prompt: %1").arg(t->promptTokens.value_or(0)));
        m_completion->setText(QStringLiteral("Completion: %1").arg(t->completionTokens.value_or(0)));
    }
}

void InspectorPanelView::refreshArtifacts() {
    const auto& list = m_viewModel.artifacts();
    m_artifactsHeading->setText(QStringLiteral("Artifacts (%1)").arg(list.size()));
    clearLayout(m_artifactRows);
    if (list.empty()) {
        m_artifactRows->addWidget(new QLabel(QStringLiteral("No artifacts created yet."), widget()));
        return;
    }
    for (const GatewayArtifact& a : list) {
        const std::string title = a.relativePath ? *a.relativePath : a.fileName ? *a.fileName : "Unknown";
        auto* row = new QWidget(widget());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 10, 10, 10);
        auto* label = new QLabel(QString::fromStdString(title), row);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("artifact"));
        line->addWidget(label, 1);
        auto* open = new QToolButton(row);
        open->setText(QStringLiteral("\u2197"));
        open->setAccessibleName(QStringLiteral("Open Artifact"));
        open->setAccessibleDescription(QStringLiteral(
            "Opens the artifact file, downloading it via the gateway first if it isn't available locally"));
        const QString id = QString::fromStdString(a.id);
        const QString local =
            QString::fromStdString(a.absolutePath ? *a.absolutePath : a.filePath.value_or(""));
        connect(open, &QToolButton::clicked, this,
                [this, id, local] { emit openArtifactRequested(id, local); });
        line->addWidget(open);
        m_artifactRows->addWidget(row);
    }
}

// The trace only grows: append the rows of new tool activity.
void InspectorPanelView::refreshTrace() {
    const auto& events = m_viewModel.events();
    if (m_tracedUpTo == 0 || m_traceRows->count() == 0) {
        clearLayout(m_traceRows);
    }
    for (; m_tracedUpTo < static_cast<int>(events.size()); ++m_tracedUpTo) {
        const GatewayEvent& e = events[static_cast<std::size_t>(m_tracedUpTo)];
        if (!inspectorTracesEvent(e)) {
            continue;
        }
        if (auto* empty = m_traceRows->count() == 1 ? m_traceRows->itemAt(0)->widget() : nullptr;
            empty && empty->objectName() == QStringLiteral("empty")) {
            clearLayout(m_traceRows);
        }
        QString detail;
        QColor color;
        auto* line = new QLabel(traceLine(e, &detail, &color), widget());
        line->setTextFormat(Qt::PlainText);
        line->setObjectName(QStringLiteral("trace"));
        line->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(color.name()));
        m_traceRows->addWidget(line);
        if (!detail.isEmpty() || e.eventType == GatewayEventType::commandUsage) {
            auto* sub = new QLabel(detail, widget());
            sub->setTextFormat(Qt::PlainText);
            m_traceRows->addWidget(sub);
        }
    }
    if (m_traceRows->count() == 0) {
        auto* empty = new QLabel(QStringLiteral("No tools executed."), widget());
        empty->setObjectName(QStringLiteral("empty"));
        m_traceRows->addWidget(empty);
    }
}

QStringList InspectorPanelView::traceLines() const {
    QStringList out;
    for (int i = 0; i < m_traceRows->count(); ++i) {
        if (auto* l = qobject_cast<QLabel*>(m_traceRows->itemAt(i)->widget());
            l && l->objectName() == QStringLiteral("trace")) {
            out << l->text();
        }
    }
    return out;
}

QStringList InspectorPanelView::artifactTitles() const {
    QStringList out;
    for (int i = 0; i < m_artifactRows->count(); ++i) {
        if (QWidget* row = m_artifactRows->itemAt(i)->widget()) {
            if (auto* l = row->findChild<QLabel*>(QStringLiteral("artifact"))) {
                out << l->text();
            }
        }
    }
    return out;
}
