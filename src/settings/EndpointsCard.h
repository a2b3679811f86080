#pragma once

// The endpoints card of the settings page; its content follows the role.
// A Master sees the mesh card ("Tailscale Magic DNS"): "Auto-Detect Ports"
// above the five local endpoint rows. A Client sees the gateway connection
// card ("Gateway Connection"): the gateway URL row with "Auto-Configure",
// then the "Daemons Status" rows and the LanceDB line.
//
// The card also carries the page's endpoint hooks: each time it comes on
// screen it runs refreshEndpointsOnAppear, and while it lives a new gateway
// endpoint runs the gateway hook.

#include "settings/EndpointRowSpec.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class EndpointBookkeeper;
class Preferences;
class QLabel;
class RuntimeController;
class SettingsCard;

class EndpointsCard : public QWidget {
    Q_OBJECT
public:
    struct Rows {
        // The Master's five local rows as one widget.
        std::function<QWidget*()> makeLocalEndpointRows;
        // One endpoint row of the Client's card.
        std::function<QWidget*(const EndpointRowSpec&)> makeEndpointRow;
    };

    // `runtime` may be null: the LanceDB line then stays "Checking...".
    EndpointsCard(Preferences& preferences, EndpointBookkeeper& bookkeeper, RuntimeController* runtime,
                  Rows rows = {}, QWidget* parent = nullptr);

    SettingsCard* card() const { return m_card; }
    bool showsMeshCard() const { return m_showsMesh; }

    // The rows each card shows, in order (the Client's gateway row first).
    static QList<EndpointRowSpec> localEndpointRowSpecs();
    static QList<EndpointRowSpec> clientEndpointRowSpecs();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void buildMeshContent(QWidget* content);
    void buildGatewayContent(QWidget* content);
    QWidget* makeRow(const EndpointRowSpec& spec, QWidget* parent);
    void showLanceDBStatus();

    Preferences& m_prefs;
    EndpointBookkeeper& m_bookkeeper;
    QPointer<RuntimeController> m_runtime;
    Rows m_rows;
    SettingsCard* m_card = nullptr;
    bool m_showsMesh = false;
    QLabel* m_lanceDBText = nullptr;
    QLabel* m_autoConfigureReport = nullptr;
    QWidget* m_lanceDBDot = nullptr;
};
