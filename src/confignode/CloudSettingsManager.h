#pragma once

// Mirrors four preferences into the synced settings record, so they follow
// the user to other machines: every change of one of them is pushed into the
// record, and the record is pulled back at start (filling only empty
// preferences) and on a change that reached the store from outside (all
// four). The pull's own writes are not pushed back.

#include <QObject>
#include <QStringList>

#include <memory>

class CloudSettings;
class ModelContext;
class Preferences;

class CloudSettingsManager : public QObject {
    Q_OBJECT
public:
    static CloudSettingsManager& shared();

    // `context` may be null (no store): then nothing is pulled or pushed.
    CloudSettingsManager(Preferences& preferences, ModelContext* context, QObject* parent = nullptr);

    static const QStringList& syncKeys();

    void pullCloudSettings(bool fromRemote);
    void pushCloudSetting(const QString& key);
    std::shared_ptr<CloudSettings> fetchOrCreateCloudSettings();

public slots:
    // For the store's notice of changes that arrived from outside; may be
    // called from any thread, the pull runs on this object's thread.
    void handleRemoteChange();

private:
    Preferences& m_preferences;
    ModelContext* m_context;
    bool m_isSyncing = false;
};
