#pragma once

// The "New Evaluation Run" sheet: target prompt, target models, optional AI
// scoring with its judge. Each showing refreshes the shared model list and
// the prompts; "Start Run" creates the run, which then heads the editor's
// list. The state and rules live in a CreateEvaluationRunModel.

#include "evaluation/CreateEvaluationRunModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class AppSheet;
class DatasetEditorModel;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class RuntimeController;

// One selectable line: the title, and a checkmark while selected.
class MultipleSelectionRow : public QAbstractButton {
    Q_OBJECT
public:
    MultipleSelectionRow(const QString& title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
};

class CreateEvaluationRunSheet : public QWidget {
    Q_OBJECT
public:
    CreateEvaluationRunSheet(RuntimeController& controller, std::string datasetId,
                             DatasetEditorModel* editor);

    // Wraps this sheet in its scaffold and a window-modal dialog over `parent`.
    QDialog* present(QWidget* parent);

    CreateEvaluationRunModel& model() { return m_model; }
    AppSheet* scaffold() const { return m_scaffold; }
    QLabel* errorLabel() const { return m_error; }
    QComboBox* promptPicker() const { return m_promptPicker; }
    QLabel* modelsTitle() const { return m_modelsTitle; }
    QLabel* loadingLabel() const { return m_loading; }
    QWidget* modelBox() const { return m_modelBox; }
    const std::vector<MultipleSelectionRow*>& modelRows() const { return m_rows; }
    QCheckBox* judgeSwitch() const { return m_judgeSwitch; }
    QComboBox* judgePicker() const { return m_judgePicker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void syncPrompts();
    void syncModels();
    void syncJudges();

    CreateEvaluationRunModel m_model;
    DatasetEditorModel* m_editor;
    AppSheet* m_scaffold = nullptr;
    bool m_loadStarted = false;
    bool m_syncing = false;
    QLabel* m_error = nullptr;
    QComboBox* m_promptPicker = nullptr;
    QLabel* m_modelsTitle = nullptr;
    QStackedWidget* m_modelsContent = nullptr;
    QLabel* m_loading = nullptr;
    QWidget* m_modelBox = nullptr;
    QVBoxLayout* m_modelLines = nullptr;
    std::vector<MultipleSelectionRow*> m_rows;
    std::vector<ModelDTO> m_shownModels;
    bool m_modelsDrawn = false;
    QCheckBox* m_judgeSwitch = nullptr;
    QWidget* m_judgeRow = nullptr;
    QComboBox* m_judgePicker = nullptr;
};
