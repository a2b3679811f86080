#pragma once

// The five-step agent wizard, a window-modal dialog: the step list, the
// current step's title and view in a scrolling area, and the navigation bar
// with Back, Next and, on the last step, "Save Agent". "Cancel" closes it on
// any step without saving or asking. A save under the God Mode policy asks
// first; a failed save shows "Save Failed"; a saved agent offers "Open
// Workspaces". It owns its view model for as long as it is open.

#include "agents/ui/AgentBuilderViewModel.h"
#include "widgets/ThemeColors.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class ErrorAlert;
class ModelContext;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RuntimeController;

// A row of the step list: symbol and title; the current one on an accent tint.
class WizardStepRow : public QWidget {
    Q_OBJECT
public:
    WizardStepRow(AgentWizardStep step, QWidget* parent = nullptr);
    AgentWizardStep step() const { return m_step; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentWizardStep m_step;
    bool m_current = false;
};

// A filled navigation button ("Next", "Save Agent"), drawn in theme colours.
class WizardNavButton : public QAbstractButton {
    Q_OBJECT
public:
    WizardNavButton(const QString& text, const AdaptiveColor& fill, QWidget* parent = nullptr);
    void setBusy(bool busy, const QString& busyText);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AdaptiveColor m_fill;
    QString m_idleText;
    bool m_busy = false;
};

class AgentBuilderWizardView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 800;
    static constexpr int kMinHeight = 600;

    // `parent` is the window's navigator host (the main view), so a section
    // switch never takes the wizard with it.
    AgentBuilderWizardView(RuntimeController& controller, ModelContext& context,
                           std::shared_ptr<PallexAgent> editingAgent, QWidget* parent = nullptr);
    ~AgentBuilderWizardView() override;

    AgentBuilderViewModel& viewModel() { return *m_viewModel; }
    QWidget* currentStepView() const { return m_stepView; }
    QLabel* stepTitle() const { return m_title; }
    const std::vector<WizardStepRow*>& stepRows() const { return m_rows; }
    QPushButton* backButton() const { return m_back; }
    QWidget* backGap() const { return m_backGap; }
    WizardNavButton* nextButton() const { return m_next; }
    WizardNavButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The alert now open ("Confirm God Mode", "Save Failed" or "Agent Saved"), if any.
    QMessageBox* openAlert() const;

    // The save button's action: asks under God Mode, else saves.
    void pressSave();

signals:
    void saved(std::shared_ptr<PallexAgent> agent);

public slots:
    // "Cancel": closes without saving.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void showStep(AgentWizardStep step);
    void startSave();
    void showSavedConfirmation();

    RuntimeController& m_controller;
    ModelContext& m_context;
    std::unique_ptr<AgentBuilderViewModel> m_viewModel;
    std::vector<WizardStepRow*> m_rows;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_stepColumn = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_stepView = nullptr;
    std::optional<AgentWizardStep> m_shownStep;
    QPushButton* m_back = nullptr;
    QWidget* m_backGap = nullptr;
    WizardNavButton* m_next = nullptr;
    WizardNavButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPointer<QMessageBox> m_godModeAlert;
    QPointer<QMessageBox> m_savedAlert;
    ErrorAlert* m_saveFailed = nullptr;
    bool m_shownOnce = false;
};
