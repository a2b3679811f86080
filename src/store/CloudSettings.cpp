/*
 * Converts the settings row to and from a list of eight values by position. The column names, the
 * values written and the indices read back share one order, so a new field must take the same
 * place in all three.
 */
#include "store/CloudSettings.h"

namespace sv = storevalue;

const EntityDescription& CloudSettings::entityDescription() {
    static const EntityDescription entity{
        "CloudSettings",
        StoreConfiguration::synced,
        40,
        {"id", "antigravityEndpoint", "openclawEndpoint", "ollamaEndpoint", "litellmEndpoint",
         "configServerEndpoint", "gatewayMode", "appTheme"},
        [] { return std::make_shared<CloudSettings>(); },
    };
    return entity;
}

std::vector<StoreValue> CloudSettings::storedValues() const {
    return {m_id,
            m_antigravityEndpoint,
            m_openclawEndpoint,
            m_ollamaEndpoint,
            m_litellmEndpoint,
            m_configServerEndpoint,
            m_gatewayMode,
            m_appTheme};
}

void CloudSettings::loadStoredValues(const std::vector<StoreValue>& v) {
    // Assigns members directly, so loading makes none of the setters' change calls. Indexing is
    // unchecked: v must hold eight values.
    m_id = sv::toText(v[0]);
    m_antigravityEndpoint = sv::toText(v[1]);
    m_openclawEndpoint = sv::toText(v[2]);
    m_ollamaEndpoint = sv::toText(v[3]);
    m_litellmEndpoint = sv::toText(v[4]);
    m_configServerEndpoint = sv::toText(v[5]);
    m_gatewayMode = sv::toText(v[6]);
    m_appTheme = sv::toText(v[7]);
}
