#pragma once

// The playground: runs the prompt once against a live model with the values
// typed for its variables and shows the expanded prompt, the model's output
// and the run's metrics. A modal dialog over the editor; closing it drops
// everything, and a run still in flight then completes unseen.

#include "prompts/AgentPlaygroundModel.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QWidget;

class AgentPlaygroundView : public QDialog {
    Q_OBJECT
public:
    AgentPlaygroundView(RuntimeController& controller, const PromptDTO& prompt, const std::string& content,
                        QWidget* parent = nullptr);

    AgentPlaygroundModel& model() { return m_model; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* modelMenuButton() const { return m_modelMenu; }
    QLabel* noModelsLabel() const { return m_noModels; }
    QLineEdit* variableField(const std::string& name) const;
    QStackedWidget* resultArea() const { return m_result; }
    QLabel* expandedLabel() const { return m_expanded; }
    QLabel* outputLabel() const { return m_output; }
    // The label and value texts of the metric cells, in order.
    std::vector<std::pair<QString, QString>> shownMetrics() const;
    QMessageBox* alert() const { return m_alert; }

    enum ResultPage { runningPage = 0, resultPage = 1, readyPage = 2 };

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildConfiguration();
    QWidget* buildResultArea();
    void redraw();
    void rebuildMenu();
    void rebuildMetrics();
    void placeMetrics();
    void showAlert();

    AgentPlaygroundModel m_model;
    QPushButton* m_close = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_modelMenu = nullptr;
    QLabel* m_noModels = nullptr;
    std::vector<ModelGroup> m_shownGroups;
    bool m_menuBuilt = false;
    std::map<std::string, QLineEdit*> m_fields;
    QStackedWidget* m_result = nullptr;
    QLabel* m_expanded = nullptr;
    QLabel* m_output = nullptr;
    QWidget* m_metricsGrid = nullptr;
    QGridLayout* m_metricsLayout = nullptr;
    std::vector<QWidget*> m_metricCells;
    std::optional<PromptRunResponseDTO> m_shownResponse;
    int m_metricColumns = 0;
    QPointer<QMessageBox> m_alert;
};
