#pragma once

// A registered workspace folder as the synced configuration keeps it. The
// screens work on the gateway's WorkspaceDTO; these records arrive through
// the database snapshot merge, which matches them by `id`.

#include "store/PersistentModel.h"

#include <QDateTime>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Workspace : public PersistentModel {
public:
    // [".ssh",".env",".git/config","*.pem","*.key"]
    static const std::string& defaultDeniedPatternsJSON();
    static const std::vector<std::string>& defaultDeniedPatterns();

    // Every field at its declared default (a new UUID in the gateway's form, now, ...).
    Workspace();
    explicit Workspace(Materialising) {}
    Workspace(std::string id, std::string name, std::string rootPath, std::optional<std::string> descriptionText,
              bool isActive, std::int64_t maxDepth);

    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }
    std::vector<StoreValue> storedValues() const override;
    void loadStoredValues(const std::vector<StoreValue>& values) override;

    const std::string& id() const { return m_id; }
    void setId(std::string v) {
        willChange();
        m_id = std::move(v);
        didChange();
    }
    const std::string& name() const { return m_name; }
    void setName(std::string v) {
        willChange();
        m_name = std::move(v);
        didChange();
    }
    const std::string& rootPath() const { return m_rootPath; }
    void setRootPath(std::string v) {
        willChange();
        m_rootPath = std::move(v);
        didChange();
    }
    const std::optional<std::string>& descriptionText() const { return m_descriptionText; }
    void setDescriptionText(std::optional<std::string> v) {
        willChange();
        m_descriptionText = std::move(v);
        didChange();
    }
    bool isActive() const { return m_isActive; }
    void setIsActive(bool v) {
        willChange();
        m_isActive = v;
        didChange();
    }
    const QDateTime& createdAt() const { return m_createdAt; }
    void setCreatedAt(QDateTime v) {
        willChange();
        m_createdAt = std::move(v);
        didChange();
    }
    const std::optional<QDateTime>& lastAccessedAt() const { return m_lastAccessedAt; }
    void setLastAccessedAt(std::optional<QDateTime> v) {
        willChange();
        m_lastAccessedAt = std::move(v);
        didChange();
    }
    std::int64_t maxDepth() const { return m_maxDepth; }
    void setMaxDepth(std::int64_t v) {
        willChange();
        m_maxDepth = v;
        didChange();
    }
    const std::string& deniedPatternsJSON() const { return m_deniedPatternsJSON; }
    void setDeniedPatternsJSON(std::string v) {
        willChange();
        m_deniedPatternsJSON = std::move(v);
        didChange();
    }
    const std::optional<std::string>& metadataJSON() const { return m_metadataJSON; }
    void setMetadataJSON(std::optional<std::string> v) {
        willChange();
        m_metadataJSON = std::move(v);
        didChange();
    }

    // Derived on every read.
    QUrl rootURL() const;
    // The stored list, or the five default patterns when it is not a JSON array of texts.
    std::vector<std::string> deniedPatterns() const;
    bool rootExists() const;
    // "Disabled", "Active" or "Missing".
    std::string status() const;
    // "…/<parent>/<last>" for paths of two parts or more; the path itself otherwise.
    std::string displayPath() const;

private:
    std::string m_id;
    std::string m_name;
    std::string m_rootPath;
    std::optional<std::string> m_descriptionText;
    bool m_isActive = true;
    QDateTime m_createdAt;
    std::optional<QDateTime> m_lastAccessedAt;
    std::int64_t m_maxDepth = 10;
    std::string m_deniedPatternsJSON;
    std::optional<std::string> m_metadataJSON;
};
