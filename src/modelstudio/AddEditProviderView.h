#pragma once

// The provider form as a fixed 450 x 600 dialog: header with title and close
// button, the scrolling body (banner, kind, name, base URL with the mesh-host
// status, key, "Enabled", the managed note and the test result) and the
// footer with "Test Connection", "Cancel" and the save button. Every way the
// dialog closes runs the form's cancel routine; the caller's outcome
// callbacks then close it.

#include "modelstudio/ProviderFormModel.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class AddEditProviderView : public QDialog {
    Q_OBJECT
public:
    AddEditProviderView(std::optional<ProviderDTO> existing, ProviderFormModel::Services services,
                        std::function<void()> onComplete, std::function<void()> onCancel,
                        QWidget* parent = nullptr);

    // The form with the application's collaborators: the node's preferences,
    // the supervisor's probe and the provider-key store.
    static AddEditProviderView* create(QWidget* parent, const std::optional<ProviderDTO>& existing,
                                       ProviderRepository& repository, std::function<void()> onComplete,
                                       std::function<void()> onCancel);

    ProviderFormModel& model() { return *m_model; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* closeButton() const { return m_close; }
    QLabel* banner() const { return m_banner; }
    QComboBox* kindPicker() const { return m_kind; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* baseUrlField() const { return m_baseUrl; }
    QCheckBox* overrideSwitch() const { return m_override; }
    QLabel* probeStatus() const { return m_probeStatus; }
    QWidget* keySection() const { return m_keySection; }
    QLabel* keyLabel() const { return m_keyLabel; }
    QWidget* configuredKeyRow() const { return m_configuredRow; }
    QPushButton* replaceButton() const { return m_replace; }
    QLineEdit* keyField() const { return m_key; }
    QCheckBox* enabledSwitch() const { return m_enabled; }
    QLabel* managedLabel() const { return m_managed; }
    QLabel* testResultLabel() const { return m_testResult; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

    // Esc and the dialog's own rejection: the cancel routine, not a bare close.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void redraw();
    QWidget* buildBody();
    QWidget* buildFooter();

    ProviderFormModel* m_model = nullptr;
    bool m_appeared = false;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_banner = nullptr;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_baseUrl = nullptr;
    QCheckBox* m_override = nullptr;
    QLabel* m_probeStatus = nullptr;
    QWidget* m_keySection = nullptr;
    QLabel* m_keyLabel = nullptr;
    QWidget* m_configuredRow = nullptr;
    QPushButton* m_replace = nullptr;
    QLineEdit* m_key = nullptr;
    QCheckBox* m_enabled = nullptr;
    QLabel* m_managed = nullptr;
    QLabel* m_testResult = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};
