/*
 * Builds a fixed-width scrolling column with token counts, artifact rows and a trace of tool
 * activity, all read from the view model. The constructor makes the widgets, subscribes to the
 * view model's signals and then fills the sections once from its current state. Token counts and
 * artifact rows are redone from scratch on a signal, while the trace is appended to from a
 * position kept in m_tracedUpTo. During a replay, new trace rows wait for replayFinished. A click
 * on an artifact's open button leaves as openArtifactRequested; opening the file is the receiver's
 * work.
 */
#include "console/InspectorPanelView.h"

#include "widgets/LayoutClearing.h"
#include "widgets/ThemeManager.h"
#include "console/ConsoleColors.h"
#include "console/ConsoleTimeline.h"
#include "console/GatewayConsoleViewModel.h"
#include "console/InspectorWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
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

// The view model is kept by reference, so it must outlive the panel's use of it. The three refresh
// calls stand last because they touch widgets made above, and they are needed because signals
// emitted before the connections were made never reach this panel.
InspectorPanelView::InspectorPanelView(const GatewayConsoleViewModel& viewModel, QWidget* parent)
    : QScrollArea(parent), m_viewModel(viewModel) {
    setWidgetResizable(true);
    setFixedWidth(350);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    m_column = column;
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

    // The trace is one painted list that scrolls on its own: a long session's
    // thousands of tool events make no widget each.
    m_traceSection = new QVBoxLayout();
    m_traceSection->setSpacing(8);
    m_traceSection->addWidget(heading(QStringLiteral("Timeline & Trace"), content));
    m_traceEmpty = emptyNote(QStringLiteral("No tools executed."), content);
    m_traceSection->addWidget(m_traceEmpty);
    m_timeline = new InspectorTimelineModel(this);
    m_traceList = new QListView(content);
    m_traceList->setObjectName(QStringLiteral("timeline"));
    m_traceList->setAccessibleName(QStringLiteral("Timeline & Trace"));
    m_traceList->setModel(m_timeline);
    m_traceList->setItemDelegate(new TimelineRowDelegate(m_traceList));
    m_traceList->setFrameShape(QFrame::NoFrame);
    m_traceList->setSelectionMode(QAbstractItemView::NoSelection);
    m_traceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached with Tab and scrolled with the keys; a click leaves no ring behind.
    m_traceList->setFocusPolicy(Qt::TabFocus);
    m_traceList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_traceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height: laid out a batch at a time, again when the width changes.
    m_traceList->setLayoutMode(QListView::Batched);
    m_traceList->setResizeMode(QListView::Adjust);
    m_traceList->viewport()->setAutoFillBackground(false);
    m_traceList->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_traceList->setMinimumHeight(240);
    m_traceList->setContentsMargins(0, 4, 0, 0);
    m_traceSection->addWidget(m_traceList, 1);
    column->addLayout(m_traceSection);
    // This stretch must stay the column's last item, as showTraceList finds it by count() - 1.
    column->addStretch(1);
    // A child made under a parent not yet shown does not count as hidden, so this call gets past
    // showTraceList's early return and really hides the list.
    showTraceList(false);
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

// Without telemetry the boxes keep their old values behind the hidden section. Telemetry that
// lacks one of the counts shows 0 for it.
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
        // A relative path wins over a file name: with "out/a.txt" and "a.txt" the row reads
        // "out/a.txt". The test is for presence, so a present but empty path gives an empty title.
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
        // The absolute path is preferred, then the file path; with neither the string is empty,
        // and the signal still goes out with the id.
        const QString local =
            QString::fromStdString(a.absolutePath ? *a.absolutePath : a.filePath.value_or(""));
        // The strings are captured by value: `a` refers into the view model's list, which may have
        // changed by the time of the click.
        connect(open, &QToolButton::clicked, this,
                [this, id, local] { emit openArtifactRequested(id, local); });
        line->addWidget(open);
        m_artifactRows->addWidget(row);
    }
}

// A replayed history comes a chunk per turn: its rows are made once, when
// the replay is in, so the list lays them out once.
void InspectorPanelView::onEventAppended() {
    // With 1,200 cached events applied 500 per turn, the appends of all three turns are passed
    // over here and refreshTrace makes the rows in one go.
    if (!m_viewModel.isReplaying()) {
        fillTrace();
    }
}

// Runs in the constructor as well, possibly in the middle of a replay; it then takes the events
// applied so far, and the next call goes on from there.
void InspectorPanelView::refreshTrace() {
    fillTrace();
}

// The timeline only grows (tool events are never merged): append the rows of
// new tool activity; the model gives the row that was last its connecting line.
void InspectorPanelView::fillTrace() {
    // m_tracedUpTo counts the events examined, not the rows made: after 10 events with 3 tool
    // events it is 10, and when two more arrive just indexes 10 and 11 are looked at.
    const auto& events = m_viewModel.events();
    if (static_cast<int>(events.size()) < m_tracedUpTo) {
        m_tracedUpTo = 0; // a timeline started over
    }
    if (m_tracedUpTo == 0) {
        m_timeline->clear();
    }
    std::vector<TimelineRowText> rows;
    for (; m_tracedUpTo < static_cast<int>(events.size()); ++m_tracedUpTo) {
        const GatewayEvent& e = events[static_cast<std::size_t>(m_tracedUpTo)];
        if (inspectorTracesEvent(e)) {
            rows.push_back(timelineRowText(e));
        }
    }
    m_timeline->append(std::move(rows));
    showTraceList(m_timeline->rowCount() > 0);
}

// The list takes the panel's spare height; without rows the note stands under
// the heading and the spare height goes below it.
void InspectorPanelView::showTraceList(bool shown) {
    // Returns when the list is already in the wanted state: hidden and shown are opposites, so
    // unequal values mean there is nothing to do. isHidden is asked rather than isVisible, which
    // is also false while the panel itself is off screen.
    if (m_traceList->isHidden() != shown) {
        return;
    }
    m_traceList->setVisible(shown);
    m_traceEmpty->setVisible(!shown);
    m_column->setStretchFactor(m_traceSection, shown ? 1 : 0);
    // Exactly one of the trace section and the trailing stretch has factor 1, so one of them takes
    // the spare height.
    m_column->setStretch(m_column->count() - 1, shown ? 0 : 1);
}

void InspectorPanelView::applyTheme() {
    // The rows are painted in the current appearance's colours.
    m_traceList->viewport()->update();
    viewport()->update();
}

QString InspectorPanelView::emptyTimelineText() const {
    return m_traceEmpty->isHidden() ? QString() : m_traceEmpty->text();
}

QStringList InspectorPanelView::traceLines() const {
    QStringList out;
    for (int i = 0; i < m_timeline->rowCount(); ++i) {
        out << m_timeline->rowText(i).firstLine;
    }
    return out;
}

// Rows are recognised by the label's object name set in refreshArtifacts; the empty note has no
// such child, so an empty list gives no titles.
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

// Reads the section's own flag, so the answer holds even before the panel is shown.
bool InspectorPanelView::showsTelemetry() const {
    return !m_telemetrySection->isHidden();
}
