#pragma once

// The Master's list of its five local endpoint rows (gateway, Claude
// gateway, model server, proxy, config server), each with a re-probe button
// beside it. The two gateway rows are disabled in the engine mode that
// leaves their runtime out; the config server follows its endpoint row.

#include "settings/ConfigServerEndpointFollower.h"
#include "settings/EndpointProber.h"

#include <QList>
#include <QWidget>

class AdvancedEndpointRowView;
class LocalGatewayManager;
class Preferences;
class QToolButton;
class RuntimeController;

class LocalEndpointRowsView : public QWidget {
    Q_OBJECT
public:
    // `restartConfigServer` rebinds the config server's listener to a port.
    LocalEndpointRowsView(RuntimeController* runtime, Preferences& preferences,
                          LocalGatewayManager* supervisor,
                          ConfigServerEndpointFollower::Restart restartConfigServer,
                          QWidget* parent = nullptr, EndpointProber::Timeouts timeouts = {});
    ~LocalEndpointRowsView() override;

    // Over the application's shared services and its config server.
    static LocalEndpointRowsView* create(QWidget* parent = nullptr);

    const QList<AdvancedEndpointRowView*>& rows() const { return m_rows; }
    AdvancedEndpointRowView* row(const QString& serviceId) const;
    // The row with its re-probe button.
    QWidget* entry(const QString& serviceId) const;
    ConfigServerEndpointFollower& configServerFollower() { return m_follower; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyMode();
    void applyColors();

    Preferences& m_prefs;
    ConfigServerEndpointFollower m_follower;
    QList<AdvancedEndpointRowView*> m_rows;
    QList<QWidget*> m_entries;
    QList<QToolButton*> m_reprobeButtons;
};
