#pragma once

// What a host hands one endpoint row of the settings page: the service, the
// row's title, where its endpoint text comes from, the health path both of
// its probes ask, and whether the endpoint can be edited there.

#include <QString>

// Where a row's endpoint text lives. A row bound to a preference reads and
// writes that key; the two detected URLs are derived from the detected ports
// and ignore writes.
enum class EndpointSource {
    preference,
    detectedOllamaURL,
    detectedLiteLLMURL,
};

struct EndpointRowSpec {
    // "gateway", "claudeGateway", "ollama", "litellm" or "configServer".
    QString serviceId;
    QString title;
    EndpointSource source = EndpointSource::preference;
    // The preference key of the endpoint, when `source` is `preference`.
    QString endpointKey;
    QString healthPath;
    bool isEditable = false;
};
