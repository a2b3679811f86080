#pragma once

// The settings carried between the user's machines (configuration "Synced"),
// meant as a single row whose id is "global". Four fields are mirrored with
// the preferences of the same names; the rest keep their defaults.
//
// API keys are not part of this record: secrets live in the keyring only, so
// the two key fields a replicated row might have carried are never stored.

#include "store/PersistentModel.h"

#include <string>

class CloudSettings : public PersistentModel {
public:
    CloudSettings() = default;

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
    const std::string& antigravityEndpoint() const { return m_antigravityEndpoint; }
    void setAntigravityEndpoint(const std::string& v) {
        willChange();
        m_antigravityEndpoint = v;
        didChange();
    }
    const std::string& openclawEndpoint() const { return m_openclawEndpoint; }
    void setOpenclawEndpoint(const std::string& v) {
        willChange();
        m_openclawEndpoint = v;
        didChange();
    }
    const std::string& ollamaEndpoint() const { return m_ollamaEndpoint; }
    void setOllamaEndpoint(const std::string& v) {
        willChange();
        m_ollamaEndpoint = v;
        didChange();
    }
    const std::string& litellmEndpoint() const { return m_litellmEndpoint; }
    void setLitellmEndpoint(const std::string& v) {
        willChange();
        m_litellmEndpoint = v;
        didChange();
    }
    const std::string& configServerEndpoint() const { return m_configServerEndpoint; }
    void setConfigServerEndpoint(const std::string& v) {
        willChange();
        m_configServerEndpoint = v;
        didChange();
    }
    // Any text, stored unchecked (it may come from a newer engine-mode list).
    const std::string& gatewayMode() const { return m_gatewayMode; }
    void setGatewayMode(const std::string& v) {
        willChange();
        m_gatewayMode = v;
        didChange();
    }
    // Any text, stored unchecked. The default "dark" is no theme name, so a
    // preference filled from a fresh row reads as "System".
    const std::string& appTheme() const { return m_appTheme; }
    void setAppTheme(const std::string& v) {
        willChange();
        m_appTheme = v;
        didChange();
    }

private:
    std::string m_id = "global";
    std::string m_antigravityEndpoint;
    std::string m_openclawEndpoint;
    std::string m_ollamaEndpoint;
    std::string m_litellmEndpoint;
    std::string m_configServerEndpoint;
    std::string m_gatewayMode = "Hybrid (Both)";
    std::string m_appTheme = "dark";
};
