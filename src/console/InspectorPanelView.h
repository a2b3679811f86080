#pragma once

// The console's side panel: the latest token counts, the session's artifacts
// and a trace of its tool activity. It reads the view model and keeps no
// state of its own.

#include <QScrollArea>

class GatewayConsoleViewModel;
class QLabel;
class TelemetryBox;
class InspectorTimelineModel;
class QListView;
class QVBoxLayout;

class InspectorPanelView : public QScrollArea {
    Q_OBJECT
public:
    explicit InspectorPanelView(const GatewayConsoleViewModel& viewModel, QWidget* parent = nullptr);
    // Recolours the rows for the current appearance.
    void applyTheme();

    TelemetryBox* promptBox() const { return m_prompt; }
    TelemetryBox* completionBox() const { return m_completion; }
    bool showsTelemetry() const;
    QLabel* artifactsHeading() const { return m_artifactsHeading; }
    // The trace's lines, in order (for tests).
    QStringList traceLines() const;
    QStringList artifactTitles() const;
    // The timeline's rows (one per traced event) and the list that paints them.
    InspectorTimelineModel* timelineModel() const { return m_timeline; }
    QListView* timelineList() const { return m_traceList; }
    // "No tools executed." while the timeline lists nothing, else empty.
    QString emptyTimelineText() const;

signals:
    // The open button of an artifact row; `localPath` is empty when the artifact names none.
    void openArtifactRequested(const QString& artifactId, const QString& localPath);

private:
    void refreshTelemetry();
    void refreshArtifacts();
    void refreshTrace();
    void onEventAppended();
    void fillTrace();
    void showTraceList(bool shown);

    const GatewayConsoleViewModel& m_viewModel;
    QWidget* m_telemetrySection = nullptr;
    TelemetryBox* m_prompt = nullptr;
    TelemetryBox* m_completion = nullptr;
    QLabel* m_artifactsHeading = nullptr;
    QVBoxLayout* m_artifactRows = nullptr;
    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_traceSection = nullptr;
    QLabel* m_traceEmpty = nullptr;
    QListView* m_traceList = nullptr;
    InspectorTimelineModel* m_timeline = nullptr;
    int m_tracedUpTo = 0;
};
