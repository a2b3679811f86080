#pragma once

// The endpoint bookkeeping of the node role and gateway connection cards: the
// role switch, the Client's "Save", the completion and derivation of the
// Claude and config server endpoints, "Auto-Configure" (the gateway's ports
// document) and "Auto-Detect Ports" (the supervisor's detection). Everything
// is stored in the preferences; the cards only show and forward.
//
// Main thread only. Nothing here throws, logs or reports to the user: input
// that gives no usable URL leaves the preferences as they are.

#include "core/StrictJson.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class Preferences;

class EndpointBookkeeper : public QObject {
    Q_OBJECT
public:
    using PortMap = std::map<QString, int>;

    struct Services {
        // The supervisor's port detection (it stores and announces the ports
        // itself). None: nothing is found.
        std::function<QCoro::Task<PortMap>()> detectDaemonPorts;
        // This machine's mesh host name. None: "localhost".
        std::function<QCoro::Task<std::optional<QString>>()> detectTailscaleDNSName;
        // The ports request's limit, for the whole answer.
        std::chrono::milliseconds portsTimeout{5000};
    };

    EndpointBookkeeper(Preferences& preferences, Services services, QObject* parent = nullptr);

    bool isMaster() const;

    // Brings back the role's own endpoints (a Master without any gets the
    // loopback ones); any role but "master" then asks for the client prompt
    // (clientPromptRequested).
    void applyNodeTypeChange(const QString& role);
    // The prompt's "Save": the Claude and config server endpoints on the
    // entered host, unless the URL is the one a switch back to Client
    // brought with its own endpoints.
    void saveClientGatewayURL();
    // Each time the page comes on screen.
    void refreshEndpointsOnAppear();
    void normalizeStoredEndpoints();
    void handleGatewayEndpointChange(const QString& text);
    void deriveClientEndpoints(const QString& text);
    // Asks the gateway for its ports document; falls back to the Client's
    // derivation when it cannot be had, unless another run of the same URL
    // and role wrote the gateway's ports while this one waited. Runs that
    // overlap each write their answer as it comes; one whose role or URL was
    // changed by others meanwhile writes nothing.
    QCoro::Task<void> autoConfigureFromGateway();
    // What the newest run of autoConfigureFromGateway did, in a sentence;
    // once a new gateway URL has derived the endpoints, the ports they use now.
    QString autoConfigureReport() const { return m_autoConfigureReport; }
    // The ports it wrote, as "gateway 8001", "Claude gateway 8002", ...
    QStringList applyGatewayPorts(const Json& answer, const QString& host);
    QCoro::Task<void> autoDetectPorts();

    // The host text of a gateway endpoint (its port cut off, its scheme kept);
    // none when the endpoint is blank.
    static std::optional<QString> gatewayHostText(const QString& endpoint);
    // The ports request for a gateway endpoint; none when the endpoint is
    // blank or the URL built from it is not valid.
    static std::optional<QUrl> portsRequestUrl(const QString& endpoint);

    // The page's hooks, each for as long as `owner` lives. They follow the
    // preference, queued, so each runs after the update that wrote it, and
    // only for a value that differs from the last one it saw (the
    // preferences signal every write).
    //   role: a new "macOSNodeType" runs applyNodeTypeChange;
    //   gateway: a new "antigravityEndpoint" runs handleGatewayEndpointChange,
    //   except for the value applyGatewayPorts has just written itself.
    void attachRoleHook(QObject* owner);
    void attachGatewayHook(QObject* owner);

signals:
    void clientPromptRequested();
    // The end of each run, whatever its outcome.
    void autoConfigureFinished();
    // The report changed outside a run: a committed gateway URL derived the endpoints.
    void autoConfigureReportChanged();
    void autoDetectFinished();

private:
    QString stored(const char* key) const;
    // Writes only a value that differs from what a reader sees.
    void store(const char* key, const QString& value);
    void writeOwn(const char* key, const QString& value);
    // A change of the role or the gateway URL that this object did not write.
    void inputChanged(const QString& key);
    void gatewayEndpointChanged(const QString& text);
    // "The endpoints follow the gateway URL: ..." with the stored endpoints.
    QString followedEndpointsText() const;
    // Brings a report already given up to the endpoints just derived.
    void reportFollowedEndpoints();

    Preferences& m_prefs;
    Services m_services;
    QNetworkAccessManager m_network;
    // The gateway endpoint applyGatewayPorts wrote, until its hook has seen it.
    std::optional<QString> m_ownGatewayWrite;
    QString m_autoConfigureReport;
    // Each run of autoConfigureFromGateway gets the next number; only the
    // newest one reports. The inputs' generation counts the changes of the
    // role and the gateway URL made by others (the user, a role switch), not
    // the rewrites of the URL this object makes itself: a run that sees it
    // change writes nothing. The ports count goes up with each run that
    // wrote ports the gateway named.
    quint64 m_autoConfigureRun = 0;
    quint64 m_inputsGeneration = 0;
    quint64 m_gatewayPortsWritten = 0;
    bool m_writingOwn = false;
    QString m_lastGateway;
    QString m_lastRole;
};

// Calls `onChange` with the new value of a text preference after each update
// that changed it. The value at construction counts as seen.
class PreferenceHook : public QObject {
    Q_OBJECT
public:
    PreferenceHook(Preferences& preferences, QString key, std::function<void(const QString&)> onChange,
                   QObject* parent);

private:
    void check();

    Preferences& m_prefs;
    QString m_key;
    std::function<void(const QString&)> m_onChange;
    QString m_lastSeen;
    bool m_checkQueued = false;
};
