#pragma once

// The provider form's state and its two gateway actions, without widgets:
// the kind, name, endpoint (with the mesh-host probe of the local services),
// key and enabled flag, the connection test and the save, the cancel routine
// that removes a provider a test registered, and the texts and visibility
// rules that the dialog shows. The typed key is sent to the gateway and kept
// in the provider-key store; it is never logged.

#include "daemons/ServiceProbe.h"
#include "providers/ProviderModels.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Preferences;
class ProviderRepository;

// The user text for a raw failure or health text: first substring hit wins.
QString providerErrorMessage(const QString& text);
// The stored text of a failure: decoding failures say "DecodingError".
QString providerFailureText(const std::exception_ptr& error);

class ProviderFormModel : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<QCoro::Task<ServiceReachability>(QString serviceId, QString host, int port)>;
    using KeyWriter = std::function<QCoro::Task<void>(QString secret, QString account)>;

    struct Services {
        ProviderRepository* repository = nullptr;
        Preferences* preferences = nullptr;
        Probe probe;        // the local services' reachability through the mesh host
        KeyWriter writeKey; // the provider-key store's write
    };

    enum class KeyArea { none, editable, managed };
    enum class ProbeState { idle, checking, meshHost, fallback };

    ProviderFormModel(std::optional<ProviderDTO> existing, Services services,
                      std::function<void()> onComplete, std::function<void()> onCancel,
                      QObject* parent = nullptr);
    ~ProviderFormModel() override;

    // State.
    const std::optional<ProviderDTO>& existingProvider() const { return m_existing; }
    const QString& name() const { return m_name; }
    ModelProviderKind kind() const { return m_kind; }
    const QString& baseUrl() const { return m_baseUrl; }
    const QString& apiKey() const { return m_apiKey; }
    bool isEnabled() const { return m_enabled; }
    bool isSubmitting() const { return m_submitting; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& testResult() const { return m_testResult; }
    bool testSuccess() const { return m_testSuccess; }
    bool isTestingMagicDNS() const { return m_testingMagicDNS; }
    bool magicDNSFallback() const { return m_magicDNSFallback; }
    bool isMagicDNS() const { return m_isMagicDNS; }
    bool isAdvancedOverride() const { return m_advancedOverride; }
    const std::optional<std::string>& tempCreatedProviderId() const { return m_tempId; }
    // A provider this form saved whose key could not be stored; the next save updates it.
    const std::optional<std::string>& savedProviderId() const { return m_savedId; }
    bool isClosed() const { return *m_closed; }

    // Inputs.
    void setName(const QString& name);
    void setKind(ModelProviderKind kind); // a change runs applyDefaultBaseURL
    void setBaseUrl(const QString& url);  // typing: a running probe's result is dropped
    void setApiKey(const QString& key);
    void setEnabled(bool enabled);
    void setAdvancedOverride(bool on);
    void replaceKey(); // shows the secure input instead of "Configured"

    void applyDefaultBaseURL(ModelProviderKind kind);
    void fillDefaultBaseURLIfEmpty();

    // Actions; each runs on by itself.
    void testConnection();
    void saveProvider();
    void handleCancel();

    // Derived texts and rules.
    bool isAddMode() const { return !m_existing.has_value(); }
    bool isGatewayManaged() const;
    QString title() const;
    QString namePlaceholder() const;
    QString baseUrlPlaceholder() const;
    bool baseUrlEditable() const;
    KeyArea keyArea() const;
    QString keyLabel() const;
    QString keyPlaceholder() const;
    bool showsConfiguredKeyRow() const;
    bool showsManagedLabel() const { return isGatewayManaged(); }
    std::optional<QString> saveButtonText() const; // none: no save button
    bool saveEnabled() const;
    std::optional<QString> bannerText() const;
    std::optional<QString> testResultText() const; // mapped
    ProbeState probeState() const;

    static QString titleFor(const std::optional<ProviderDTO>& existing);
    static KeyArea keyAreaFor(ModelProviderKind kind, bool gatewayManaged);

signals:
    void changed();

private:
    QCoro::Task<void> runTest();
    QCoro::Task<void> runSave();
    QCoro::Task<void> runProbe(QString serviceId, QString host, int port, ModelProviderKind kind,
                               int generation);
    void finishTest(bool success, const QString& text);

    std::optional<ProviderDTO> m_existing;
    Services m_services;
    std::function<void()> m_onComplete;
    std::function<void()> m_onCancel;

    QString m_name;
    ModelProviderKind m_kind = ModelProviderKind::openai;
    QString m_baseUrl;
    QString m_apiKey;
    bool m_enabled = true;
    bool m_submitting = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_testResult;
    bool m_testSuccess = false;
    bool m_testingMagicDNS = false;
    bool m_magicDNSFallback = false;
    bool m_isMagicDNS = false;
    bool m_advancedOverride = false;
    bool m_replacingKey = false;
    std::optional<std::string> m_tempId;
    ModelProviderKind m_tempKind = ModelProviderKind::openai;
    std::optional<std::string> m_savedId;
    int m_probeGeneration = 0;
    // Shared with running actions: set once the form closed or went away.
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
};
