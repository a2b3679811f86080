#pragma once

// The "Pull Local Model" sheet: a model name, then the job's progress until it
// succeeds or fails. "Close" under the progress, Esc and the end of the sheet
// stop the polling; the job itself goes on at the gateway.

#include "modelstudio/ModelPullModel.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class StatusBlock;

class ModelPullSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    ModelPullSheet(RuntimeController& client, std::function<void()> onComplete,
                   std::function<void()> onCancel,
                   std::chrono::milliseconds interval = std::chrono::seconds(1), QWidget* parent = nullptr);

    ModelPullModel& model() { return m_model; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* pullButton() const { return m_pull; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* messageLabel() const { return m_message; }
    QLabel* percentLabel() const { return m_percent; }
    // "Close" under the progress or the failure, "Done" after a success.
    QPushButton* closeButton() const { return m_close; }
    QPushButton* doneButton() const { return m_done; }
    StatusBlock* statusBlock() const { return m_block; }

    // Stops the polling, then tells the page.
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void redraw();

    ModelPullModel m_model;
    std::function<void()> m_onComplete;
    std::function<void()> m_onCancel;
    QWidget* m_form = nullptr;
    QWidget* m_panel = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_pull = nullptr;
    QWidget* m_progressGroup = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_percent = nullptr;
    StatusBlock* m_block = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_done = nullptr;
};
