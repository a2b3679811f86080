#pragma once

// The console's side panel: the latest token counts, the session's artifacts
// and a trace of its tool activity. It reads the view model and keeps no
// state of its own.

#include <QScrollArea>

class GatewayConsoleViewModel;
class QLabel;
class TelemetryBox;
class TimelineRow;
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
    QList<TimelineRow*> timelineRows() const;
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

    const GatewayConsoleViewModel& m_viewModel;
    QWidget* m_telemetrySection = nullptr;
    TelemetryBox* m_prompt = nullptr;
    TelemetryBox* m_completion = nullptr;
    QLabel* m_artifactsHeading = nullptr;
    QVBoxLayout* m_artifactRows = nullptr;
    QWidget* m_traceBox = nullptr; // holds m_traceRows
    QVBoxLayout* m_traceRows = nullptr;
    bool m_tracePending = false;
    int m_tracedUpTo = 0;
};
