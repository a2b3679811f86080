#include "console/InspectorPanelView.h"

#include "widgets/LayoutClearing.h"
#include "widgets/ThemeManager.h"
#include "console/ConsoleColors.h"
#include "console/ConsoleTimeline.h"
#include "console/GatewayConsoleViewModel.h"
#include "console/InspectorWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(ThemeManager::headlineFont());
    ThemeManager::setTextRole(l, "primary");
    return l;
}

// "No artifacts created yet." and the like.
QLabel* emptyNote(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("empty"));
    l->setFont(ThemeManager::font(TextStyle::subheadline));
    ThemeManager::setTextRole(l, "secondary");
    l->setContentsMargins(0, 8, 0, 8);
    return l;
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
    telemetry->setSpacing(8);
    telemetry->addWidget(heading(QStringLiteral("Telemetry"), m_telemetrySection));
    auto* boxes = new QHBoxLayout();
    boxes->setSpacing(12);
    m_prompt = new TelemetryBox(QStringLiteral("Prompt"), QStringLiteral("0"),
                                QStringLiteral("arrow.right.circle"), m_telemetrySection);
    m_completion = new TelemetryBox(QStringLiteral("Completion"), QStringLiteral("0"),
                                    QStringLiteral("arrow.left.circle"), m_telemetrySection);
    // Equal stretch: the two boxes share the row's width.
    boxes->addWidget(m_prompt, 1);
    boxes->addWidget(m_completion, 1);
    telemetry->addLayout(boxes);
    column->addWidget(m_telemetrySection);

    auto* artifacts = new QVBoxLayout();
    artifacts->setSpacing(8);
    m_artifactsHeading = heading(QString(), content);
    artifacts->addWidget(m_artifactsHeading);
    m_artifactRows = new QVBoxLayout();
    m_artifactRows->setSpacing(8);
    artifacts->addLayout(m_artifactRows);
    column->addLayout(artifacts);

    auto* trace = new QVBoxLayout();
    trace->setSpacing(8);
    trace->addWidget(heading(QStringLiteral("Timeline & Trace"), content));
    m_traceBox = new QWidget(content);
    m_traceRows = new QVBoxLayout(m_traceBox);
    m_traceRows->setSpacing(0);
    m_traceRows->setContentsMargins(0, 4, 0, 0);
    trace->addWidget(m_traceBox);
    column->addLayout(trace);
    column->addStretch(1);
    setWidget(content);

    connect(&viewModel, &GatewayConsoleViewModel::telemetryChanged, this,
            &InspectorPanelView::refreshTelemetry);
    connect(&viewModel, &GatewayConsoleViewModel::artifactsChanged, this,
            &InspectorPanelView::refreshArtifacts);
    connect(&viewModel, &GatewayConsoleViewModel::eventAppended, this, &InspectorPanelView::onEventAppended);
    connect(&viewModel, &GatewayConsoleViewModel::replayFinished, this, &InspectorPanelView::refreshTrace);
    refreshTelemetry();
    refreshArtifacts();
    refreshTrace();
}

void InspectorPanelView::refreshTelemetry() {
    const auto& t = m_viewModel.telemetry();
    m_telemetrySection->setVisible(t.has_value());
    if (t) {
        m_prompt->setValue(tokenCountText(t->promptTokens));
        m_completion->setValue(tokenCountText(t->completionTokens));
    }
}

void InspectorPanelView::refreshArtifacts() {
    const auto& list = m_viewModel.artifacts();
    m_artifactsHeading->setText(QStringLiteral("Artifacts (%1)").arg(list.size()));
    LayoutClearing::clear(m_artifactRows);
    if (list.empty()) {
        m_artifactRows->addWidget(emptyNote(QStringLiteral("No artifacts created yet."), widget()));
        return;
    }
    for (const GatewayArtifact& a : list) {
        const std::string title = a.relativePath ? *a.relativePath : a.fileName ? *a.fileName : "Unknown";
        auto* row = new OutlinedRow(8, widget());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 10, 10, 10);
        line->addWidget(new DocumentIcon(QFontMetrics(ThemeManager::bodyFont()).height(), row));
        auto* label = new QLabel(QString::fromStdString(title), row);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("artifact"));
        label->setFont(ThemeManager::font(TextStyle::subheadline, QFont::Bold));
        ThemeManager::setTextRole(label, "primary");
        // One line; a long path is cut rather than widening the panel.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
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

// A replayed history comes a chunk per turn: its rows are made once per turn
// in the hidden box, which is shown (and laid out) once, when the replay is
// in; each row shown in a shown box would lay out every row before it.
void InspectorPanelView::onEventAppended() {
    if (!m_viewModel.isReplaying()) {
        fillTrace();
        return;
    }
    if (!m_tracePending) {
        m_tracePending = true;
        m_traceBox->hide();
        QMetaObject::invokeMethod(this, &InspectorPanelView::fillTrace, Qt::QueuedConnection);
    }
}

void InspectorPanelView::refreshTrace() {
    fillTrace();
    m_traceBox->show();
}

// The timeline only grows (tool events are never merged): append the rows of
// new tool activity, and the row that was last gets its connecting line.
void InspectorPanelView::fillTrace() {
    m_tracePending = false;
    const auto& events = m_viewModel.events();
    if (static_cast<int>(events.size()) < m_tracedUpTo) {
        m_tracedUpTo = 0; // a timeline started over
    }
    if (m_tracedUpTo == 0) {
        LayoutClearing::clear(m_traceRows);
    }
    for (; m_tracedUpTo < static_cast<int>(events.size()); ++m_tracedUpTo) {
        const GatewayEvent& e = events[static_cast<std::size_t>(m_tracedUpTo)];
        if (!inspectorTracesEvent(e)) {
            continue;
        }
        if (auto* empty = m_traceRows->count() == 1 ? m_traceRows->itemAt(0)->widget() : nullptr;
            empty && empty->objectName() == QStringLiteral("empty")) {
            LayoutClearing::clear(m_traceRows);
        }
        if (m_traceRows->count() > 0) {
            if (auto* previous =
                    qobject_cast<TimelineRow*>(m_traceRows->itemAt(m_traceRows->count() - 1)->widget())) {
                previous->setLast(false);
            }
        }
        m_traceRows->addWidget(new TimelineRow(e, true, m_traceBox));
    }
    if (m_traceRows->count() == 0) {
        m_traceRows->addWidget(emptyNote(QStringLiteral("No tools executed."), m_traceBox));
    }
}

void InspectorPanelView::applyTheme() {
    for (TimelineRow* row : timelineRows()) {
        row->applyTheme();
    }
    viewport()->update();
}

QList<TimelineRow*> InspectorPanelView::timelineRows() const {
    QList<TimelineRow*> out;
    for (int i = 0; i < m_traceRows->count(); ++i) {
        if (auto* row = qobject_cast<TimelineRow*>(m_traceRows->itemAt(i)->widget())) {
            out << row;
        }
    }
    return out;
}

QString InspectorPanelView::emptyTimelineText() const {
    auto* l = m_traceRows->count() == 1 ? qobject_cast<QLabel*>(m_traceRows->itemAt(0)->widget()) : nullptr;
    return l ? l->text() : QString();
}

QStringList InspectorPanelView::traceLines() const {
    QStringList out;
    for (TimelineRow* row : timelineRows()) {
        out << row->text().firstLine;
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

bool InspectorPanelView::showsTelemetry() const {
    return !m_telemetrySection->isHidden();
}
