#pragma once

// The console's side panel: the latest token counts, the session's artifacts
// and a trace of its tool activity. It reads the view model and keeps no
// state of its own.

#include <QScrollArea>

class GatewayConsoleViewModel;
class QLabel;
class QVBoxLayout;

class InspectorPanelView : public QScrollArea {
    Q_OBJECT
public:
    explicit InspectorPanelView(const GatewayConsoleViewModel& viewModel, QWidget* parent = nullptr);

    QLabel* promptTokensLabel() const { return m_prompt; }
    QLabel* completionTokensLabel() const { return m_completion; }
    QLabel* artifactsHeading() const { return m_artifactsHeading; }
    // The trace's lines, in order (for tests).
    QStringList traceLines() const;
    QStringList artifactTitles() const;

signals:
    // The open button of an artifact row; `localPath` is empty when the artifact names none.
    void openArtifactRequested(const QString& artifactId, const QString& localPath);

private:
    void refreshTelemetry();
    void refreshArtifacts();
    void refreshTrace();

    const GatewayConsoleViewModel& m_viewModel;
    QWidget* m_telemetrySection = nullptr;
    QLabel* m_prompt = nullptr;
    QLabel* m_completion = nullptr;
    QLabel* m_artifactsHeading = nullptr;
    QVBoxLayout* m_artifactRows = nullptr;
    QVBoxLayout* m_traceRows = nullptr;
    int m_tracedUpTo = 0;
};
