#pragma once

// The "Settings" section's page: one scrolling column of cards. The node
// role card, the endpoints card, the orchestrator's content and the pages
// behind the two links come from factories (SettingsViewParts); a place whose
// factory is empty says that it is not available in this version. The
// Master-only cards come and go with the node role; the help button opens the
// help sheet; the danger zone deletes every agent and session after a
// confirmation.

#include "settings/AgentDataDeletion.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class ErrorAlert;
class ModelContext;
class Preferences;
class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SegmentedPicker;
class SettingsCard;

struct SettingsViewParts {
    // Whole cards; they follow the node role themselves.
    std::function<QWidget*()> nodeRoleCard;
    std::function<QWidget*()> endpointsCard;
    // The content of the "Local Gateway Orchestrator" card; called again each
    // time the card is made (on every switch to Master).
    std::function<QWidget*()> orchestratorContent;
    // The pages behind the "MCP Servers" and "Skills & Commands" links.
    std::function<QWidget*()> mcpSettingsPage;
    std::function<QWidget*()> skillsSettingsPage;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // `onDeviceModelsAvailable` decides the on-device fallback's status; none
    // means this platform has no such framework ("Unsupported OS").
    SettingsView(Preferences& preferences, ModelContext& context, SettingsViewParts parts = {},
                 std::function<bool()> onDeviceModelsAvailable = {}, QWidget* parent = nullptr);
    // With the application's preferences and main store context.
    static SettingsView* createShared(SettingsViewParts parts = {});

    static QString notAvailableText();

    // The titles of the cards in their order on the page.
    QStringList cardTitles() const;
    // The card with that title, or null.
    QWidget* card(const QString& title) const;

    QToolButton* helpButton() const { return m_help; }
    QDialog* helpSheet() const { return m_helpSheet; }
    SegmentedPicker* themePicker() const { return m_theme; }
    SegmentedPicker* engineModePicker() const { return m_engineMode; }
    QAbstractButton* mcpLink() const { return m_mcpLink; }
    QAbstractButton* skillsLink() const { return m_skillsLink; }
    QLabel* onDeviceStatus() const { return m_onDeviceStatus; }
    QPushButton* deleteButton() const { return m_delete; }
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    QMessageBox* errorAlert() const;

    void openHelpCenter();
    void requestDeletion();
    // "Delete Everything" is under way (the button waits for it).
    bool isDeleting() const { return m_deleting; }

signals:
    void deletionFinished(const AgentDataDeletionResult& result);

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildContent();
    void orderTabsByCards();
    void followDeferredParts();
    void addCards();
    QWidget* placeholderCard(const QString& title, const QString& icon);
    QWidget* makeNodeRoleCard();
    QWidget* makeEndpointsCard();
    SettingsCard* makeAppearanceCard();
    SettingsCard* makeEngineCard();
    SettingsCard* makeOrchestratorCard();
    SettingsCard* makeLinksCard();
    SettingsCard* makeOnDeviceCard();
    SettingsCard* makeDangerCard();
    void onPreferenceChanged(const QString& key);
    void syncRole();
    void syncTheme();
    void syncEngineMode();
    void openPage(const std::function<QWidget*()>& factory);
    void runDeletion();
    void finishDeletion(const AgentDataDeletionResult& result);

    Preferences& m_preferences;
    ModelContext& m_context;
    SettingsViewParts m_parts;
    std::function<bool()> m_onDeviceModelsAvailable;
    bool m_master = false;

    QVBoxLayout* m_column = nullptr;
    QToolButton* m_help = nullptr;
    QPointer<QDialog> m_helpSheet;
    QWidget* m_nodeRole = nullptr;
    QWidget* m_appearance = nullptr;
    SegmentedPicker* m_theme = nullptr;
    QWidget* m_engines = nullptr;
    SegmentedPicker* m_engineMode = nullptr;
    QWidget* m_orchestrator = nullptr;
    QWidget* m_endpoints = nullptr;
    bool m_endpointsPlaceholder = false;
    QAbstractButton* m_mcpLink = nullptr;
    QAbstractButton* m_skillsLink = nullptr;
    QLabel* m_onDeviceStatus = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_deleteHadFocus = false;
    QPointer<QMessageBox> m_confirmation;
    ErrorAlert* m_alert = nullptr;
    int m_failures = 0;
    bool m_deleting = false;
};
