#pragma once

// The "Benchmark Model" sheet: runs the fixed prompt against one model and
// shows time to first token, throughput, tokens and duration.

#include "modelstudio/ModelBenchmarkModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class StatusBlock;

class ModelBenchmarkView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;

    ModelBenchmarkView(RuntimeController& client, ModelDTO model, std::function<void()> onDismiss,
                       QWidget* parent = nullptr);

    ModelBenchmarkModel& model() { return m_model; }
    QLabel* modelNameLabel() const { return m_name; }
    QPushButton* dismissButton() const { return m_dismiss; }
    QPushButton* runButton() const { return m_run; }
    QWidget* runningPanel() const { return m_running; }
    QWidget* resultGrid() const { return m_grid; }
    QLabel* introduction() const { return m_intro; }
    StatusBlock* failureBlock() const { return m_block; }
    // The value label of a metric by its title ("Tokens Per Second").
    QLabel* metricValue(const QString& title) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void redraw();

    ModelBenchmarkModel m_model;
    std::function<void()> m_onDismiss;
    QLabel* m_name = nullptr;
    QWidget* m_running = nullptr;
    QWidget* m_grid = nullptr;
    QLabel* m_intro = nullptr;
    StatusBlock* m_block = nullptr;
    QPushButton* m_dismiss = nullptr;
    QPushButton* m_run = nullptr;
    QLabel* m_values[4] = {};
};
