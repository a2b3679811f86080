#pragma once

// Mirrors the gateway's model list into the store's model rows: one row per
// provider id and model id (the row's `id`, "<provider>:<model>"), created
// for new models, refreshed for known ones, marked unavailable when the
// gateway no longer lists them, duplicates removed. Never throws.
//
// Written against the row type's accessors so that it serves the store's
// AvailableModel record: `Row` needs the getters and setters of the fields
// named below. A field is only assigned when its value changes, so a list
// that brings nothing new leaves every row untouched.
//
// A store that cannot be read is left alone: going on as if it were empty
// would insert a second row for every model.

#include "core/AppLogger.h"
#include "core/Clock.h"
#include "providers/ProviderModels.h"
#include "store/ModelContext.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace modelsync {

// "tools", "vision", "embedding", "reasoning", one for each true flag, in that order.
std::vector<std::string> capabilityTags(bool tools, bool vision, bool embeddings, bool reasoning);
// The compact JSON text of a list of texts: ["tools","vision"].
std::string textListJson(const std::vector<std::string>& list);
std::string modelKey(const ModelDTO& model); // provider id ":" model id
// The store fields of a row with the values that the document gives it.
void logDuplicate(const std::string& id);
void logStoreFailure(const char* what, const std::string& description);

template <class Row, class Value, class Get, class Set> void assignIfChanged(Row& row, Get get, Set set, Value value) {
    if (!((row.*get)() == value)) {
        (row.*set)(std::move(value));
    }
}

template <class Row> void applyDocument(Row& row, const ModelDTO& m, bool isNew) {
    assignIfChanged(row, &Row::displayName, &Row::setDisplayName, m.displayName);
    assignIfChanged(row, &Row::family, &Row::setFamily, m.family);
    assignIfChanged(row, &Row::contextWindow, &Row::setContextWindow, m.contextWindow);
    assignIfChanged(row, &Row::maxOutputTokens, &Row::setMaxOutputTokens, m.maxOutputTokens);
    assignIfChanged(row, &Row::supportsTools, &Row::setSupportsTools, m.supportsTools.value_or(false));
    assignIfChanged(row, &Row::supportsVision, &Row::setSupportsVision, m.supportsVision.value_or(false));
    assignIfChanged(row, &Row::supportsEmbeddings, &Row::setSupportsEmbeddings, m.supportsEmbeddings.value_or(false));
    assignIfChanged(row, &Row::supportsReasoning, &Row::setSupportsReasoning, m.supportsReasoning.value_or(false));
    assignIfChanged(row, &Row::supportsStructuredOutput, &Row::setSupportsStructuredOutput,
                    m.supportsStructuredOutput.value_or(false));
    assignIfChanged(row, &Row::supportsStreaming, &Row::setSupportsStreaming, m.supportsStreaming.value_or(true));
    // A known row keeps the gateway's text even when it names no known kind;
    // a new one falls back to "ollama".
    std::string kind = m.providerKind;
    if (isNew && !providerkind::fromRaw(kind)) {
        kind = "ollama";
    }
    assignIfChanged(row, &Row::providerKindRaw, &Row::setProviderKindRaw, kind);
    if (m.capabilities && !m.capabilities->empty()) {
        assignIfChanged(row, &Row::capabilitiesJSON, &Row::setCapabilitiesJSON,
                        std::optional<std::string>(textListJson(*m.capabilities)));
    } else if (isNew) {
        const auto tags = capabilityTags(row.supportsTools(), row.supportsVision(), row.supportsEmbeddings(),
                                         row.supportsReasoning());
        if (!tags.empty()) {
            row.setCapabilitiesJSON(textListJson(tags));
        }
    }
}

template <class Row> void syncModelsToStore(const std::vector<ModelDTO>& models, ModelContext& context,
                                            const Clock& clock = Clock::system()) {
    std::vector<std::shared_ptr<Row>> rows;
    try {
        rows = context.fetch<Row>();
    } catch (const std::exception& e) {
        logStoreFailure("read", e.what());
        return;
    }

    // Of rows sharing an id the last one fetched stays.
    std::map<std::string, std::shared_ptr<Row>> index;
    for (const auto& row : rows) {
        auto [it, inserted] = index.try_emplace(row->id(), row);
        if (!inserted) {
            context.remove(it->second);
            logDuplicate(row->id());
            it->second = row;
        }
    }

    std::set<std::string> seen;
    for (const ModelDTO& m : models) {
        const std::string key = modelKey(m);
        if (!seen.insert(key).second) {
            continue; // the first document of a key counts
        }
        if (const auto found = index.find(key); found != index.end()) {
            applyDocument(*found->second, m, false);
            continue;
        }
        auto row = std::make_shared<Row>();
        row->setId(key);
        row->setProviderId(m.providerId);
        row->setModelId(m.modelId);
        row->setCompatibleRuntimeRawValuesJSON(textListJson({"antigravity_sdk"}));
        row->setLastSeenAt(clock.now());
        row->setIsAvailable(true);
        applyDocument(*row, m, true);
        context.insert(row);
        rows.push_back(row);
    }

    for (const auto& [id, row] : index) {
        assignIfChanged(*row, &Row::isAvailable, &Row::setIsAvailable, seen.count(id) > 0);
    }

    try {
        // Another screen's change the store refused is not this sync's failure.
        saveFor(context, rows);
    } catch (const std::exception& e) {
        // The changes stay pending; the next save takes them along.
        logStoreFailure("save", e.what());
    }
}

} // namespace modelsync
