#include "store/ProviderMigrationManager.h"

#include <QPointer>

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "store/KeychainManager.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/ModelProviderConfig.h"
#include "store/SecureKeyStore.h"

#include <iostream>
#include <memory>
#include <vector>

namespace {

struct LegacyKey {
    const char* account;
    const char* name;
    ModelProviderKind kind;
};

constexpr LegacyKey legacyKeys[] = {
    {"anthropicAPIKey", "Anthropic API", ModelProviderKind::anthropic},
    {"geminiAPIKey", "Google Gemini", ModelProviderKind::gemini},
};

} // namespace

QCoro::Task<void> ProviderMigrationManager::migrateLegacyProviderSettings(ModelContext& context,
                                                                          Preferences& preferences) {
    if (preferences.boolean(PrefKey::hasMigratedToV2Providers)) {
        co_return;
    }
    // An empty store in memory stands for a file that could not be opened
    // (a full disk, a folder that cannot be written): migrated there, the
    // rows would be lost at quit and the flag would keep the file from ever
    // having them.
    if (context.container().runsInMemory(ModelProviderConfig::entityDescription().configuration)) {
        std::cout << "ProviderMigrationManager: The store is in memory for this launch; the migration waits "
                     "for a start on its file."
                  << std::endl;
        co_return;
    }
    // The keyring answers off this thread; the store or the preferences may
    // be gone by then.
    const QPointer<ModelContext> store(&context);
    const QPointer<Preferences> settings(&preferences);
    std::vector<std::shared_ptr<ModelProviderConfig>> rows;
    for (const LegacyKey& legacy : legacyKeys) {
        const std::optional<QString> key =
            co_await KeychainManager::shared().readAsync(QString::fromLatin1(legacy.account));
        if (!key || key->isEmpty()) {
            continue;
        }
        auto row = std::make_shared<ModelProviderConfig>(legacy.name, legacy.kind);
        try {
            co_await row->setAPIKey(*key);
        } catch (const SecureKeyStoreError&) {
            // The row is kept without a key; the user can enter it again.
        }
        rows.push_back(std::move(row));
    }
    if (!store || !settings) {
        co_return;
    }

    const std::optional<QString> endpoint = preferences.text(PrefKey::ollamaEndpoint);
    const std::string baseURL = endpoint && !endpoint->isEmpty() ? "http://" + endpoint->toStdString()
                                                                 : std::string("http://localhost:11434");
    auto local = std::make_shared<ModelProviderConfig>("Ollama (Local)", ModelProviderKind::ollama, baseURL);
    local->setIsLocalOnly(true);
    rows.push_back(std::move(local));

    for (const auto& row : rows) {
        context.insert(row);
    }
    std::optional<std::string> failure;
    try {
        // A change of another screen that the store refused went back alone:
        // these rows landed, and are not undone for it.
        saveFor(context, rows);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        // Rows that landed beside one that was refused go with the next save.
        for (const auto& row : rows) {
            context.remove(row);
        }
        // Keys of rows that were never saved would be orphaned: the next run
        // makes new rows with new accounts.
        for (const auto& row : rows) {
            if (row->apiKeyKeychainRef()) {
                co_await SecureKeyStore::deleteKeyAsync(QString::fromStdString(*row->apiKeyKeychainRef()));
            }
        }
        std::cout << "ProviderMigrationManager: Failed to save migrated providers - " << *failure
                  << std::endl;
        co_return;
    }
    preferences.setBoolean(PrefKey::hasMigratedToV2Providers, true);
    std::cout << "ProviderMigrationManager: Successfully migrated legacy provider settings." << std::endl;
}
