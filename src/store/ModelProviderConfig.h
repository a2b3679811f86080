#pragma once

// One model-provider configuration kept on this machine (configuration
// "Local"). The record holds no secret: the API key lives in the Secret
// Service under the account named by `apiKeyKeychainRef`.
//
// Custom headers may carry credentials too: never log `customHeadersJSON`.

#include "store/PersistentModel.h"
#include "store/ProviderKinds.h"

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <string>

class ModelProviderConfig : public PersistentModel {
public:
    // For loaded rows: every field at its default until the row's values come.
    ModelProviderConfig() = default;
    explicit ModelProviderConfig(std::string name, ModelProviderKind kind,
                                 std::optional<std::string> baseURL = std::nullopt,
                                 std::optional<std::string> apiKeyKeychainRef = std::nullopt,
                                 bool isEnabled = true, bool isLocalOnly = false,
                                 std::optional<std::string> hostMachineId = std::nullopt,
                                 bool isSystemManaged = false, std::optional<std::string> id = std::nullopt);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;

    const std::string& id() const { return m_id; }
    void setId(const std::string& v) {
        willChange();
        m_id = v;
        didChange();
    }
    const std::string& name() const { return m_name; }
    void setName(const std::string& v) {
        willChange();
        m_name = v;
        didChange();
    }
    const std::string& kindRaw() const { return m_kindRaw; }
    void setKindRaw(const std::string& v) {
        willChange();
        m_kindRaw = v;
        didChange();
    }
    const std::optional<std::string>& baseURL() const { return m_baseURL; }
    void setBaseURL(const std::optional<std::string>& v) {
        willChange();
        m_baseURL = v;
        didChange();
    }
    const std::optional<std::string>& apiKeyKeychainRef() const { return m_apiKeyKeychainRef; }
    void setApiKeyKeychainRef(const std::optional<std::string>& v) {
        willChange();
        m_apiKeyKeychainRef = v;
        didChange();
    }
    const std::optional<std::string>& customHeadersJSON() const { return m_customHeadersJSON; }
    void setCustomHeadersJSON(const std::optional<std::string>& v) {
        willChange();
        m_customHeadersJSON = v;
        didChange();
    }
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool v) {
        willChange();
        m_isEnabled = v;
        didChange();
    }
    bool isLocalOnly() const { return m_isLocalOnly; }
    void setIsLocalOnly(bool v) {
        willChange();
        m_isLocalOnly = v;
        didChange();
    }
    const std::optional<std::string>& hostMachineId() const { return m_hostMachineId; }
    void setHostMachineId(const std::optional<std::string>& v) {
        willChange();
        m_hostMachineId = v;
        didChange();
    }
    const std::optional<QDateTime>& lastModelRefreshAt() const { return m_lastModelRefreshAt; }
    void setLastModelRefreshAt(const std::optional<QDateTime>& v) {
        willChange();
        m_lastModelRefreshAt = v;
        didChange();
    }
    const std::optional<QDateTime>& lastHealthCheckAt() const { return m_lastHealthCheckAt; }
    void setLastHealthCheckAt(const std::optional<QDateTime>& v) {
        willChange();
        m_lastHealthCheckAt = v;
        didChange();
    }
    const std::optional<std::string>& lastError() const { return m_lastError; }
    void setLastError(const std::optional<std::string>& v) {
        willChange();
        m_lastError = v;
        didChange();
    }
    bool isSystemManaged() const { return m_isSystemManaged; }
    void setIsSystemManaged(bool v) {
        willChange();
        m_isSystemManaged = v;
        didChange();
    }

    // `ollama` when the stored text is no kind's wire text.
    ModelProviderKind kind() const;
    void setKind(ModelProviderKind kind);
    // None when absent or not a JSON object whose values are all texts.
    std::optional<std::map<std::string, std::string>> customHeaders() const;
    bool hasNoError() const { return !m_lastError.has_value(); }
    std::string statusText() const;

    // Key operations (main thread; the keyring work runs off it).
    // Stores the key under this provider's account, then records the account;
    // a failed store throws SecureKeyStoreError and leaves the reference.
    QCoro::Task<void> setAPIKey(QString key);
    QCoro::Task<std::optional<QString>> apiKey() const;
    QCoro::Task<void> deleteAPIKey();
    QCoro::Task<bool> hasAPIKey() const;

private:
    std::string m_id;
    std::string m_name;
    std::string m_kindRaw = "ollama";
    std::optional<std::string> m_baseURL;
    std::optional<std::string> m_apiKeyKeychainRef;
    std::optional<std::string> m_customHeadersJSON;
    bool m_isEnabled = true;
    bool m_isLocalOnly = false;
    std::optional<std::string> m_hostMachineId;
    std::optional<QDateTime> m_lastModelRefreshAt;
    std::optional<QDateTime> m_lastHealthCheckAt;
    std::optional<std::string> m_lastError;
    bool m_isSystemManaged = false;
};
