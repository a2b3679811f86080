#pragma once

// The settings section's server editor: a fixed 400 by 350 dialog with the
// name, the transport picker, and the command with its arguments or the URL.
// It edits one record in memory and hands it back through onSave; the
// section closes it. State lives in an MCPServerEditModel.

#include "skills/MCPServerEditModel.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class MCPServerEditView : public QDialog {
    Q_OBJECT
public:
    MCPServerEditView(const std::optional<MCPServerConfig>& server,
                      std::function<void(MCPServerConfig)> onSave, std::function<void()> onCancel,
                      QWidget* parent = nullptr);

    const MCPServerEditModel& model() const { return m_model; }
    // The section's save is running: Save waits for its answer.
    void setSaving(bool saving);

    QLabel* titleLabel() const { return m_title; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* transportPicker() const { return m_transport; }
    QLineEdit* commandField() const { return m_command; }
    QLineEdit* argsField() const { return m_args; }
    QLineEdit* urlField() const { return m_url; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    // Escape cancels like the button, so the section hears of it.
    void reject() override;

private:
    void syncFields();

    MCPServerEditModel m_model;
    std::function<void(MCPServerConfig)> m_onSave;
    std::function<void()> m_onCancel;
    bool m_saving = false;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_transport = nullptr;
    QWidget* m_commandRow = nullptr;
    QWidget* m_argsRow = nullptr;
    QWidget* m_urlRow = nullptr;
    QLineEdit* m_command = nullptr;
    QLineEdit* m_args = nullptr;
    QLineEdit* m_url = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
