#pragma once

// The node settings card: the "Node Type" picker bound to "macOSNodeType".
// Choosing a segment only writes the preference; the card's role hook then
// runs the bookkeeping (loopback endpoints on a Master, the client prompt
// otherwise), and the application's own role handling follows the same key.

#include "settings/ClientGatewayPrompt.h"
#include "settings/SettingsCard.h"

#include <QPointer>

class EndpointBookkeeper;
class Preferences;
class QButtonGroup;
class QPushButton;

class NodeRoleCard : public SettingsCard {
    Q_OBJECT
public:
    NodeRoleCard(Preferences& preferences, EndpointBookkeeper& bookkeeper, QWidget* parent = nullptr);

    // The open client prompt, if any.
    ClientGatewayPrompt* prompt() const { return m_prompt; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSelection();
    void openClientPrompt();
    void applyStyle();

    Preferences& m_prefs;
    EndpointBookkeeper& m_bookkeeper;
    QWidget* m_picker = nullptr;
    QPushButton* m_master = nullptr;
    QPushButton* m_client = nullptr;
    QPointer<ClientGatewayPrompt> m_prompt;
};
