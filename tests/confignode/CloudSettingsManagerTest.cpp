#include "SyncStoreFixture.h"
#include "support/TestSupport.h"

#include "confignode/CloudSettingsManager.h"
#include "store/CloudSettings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace synctest;

namespace {

class SettingsMirror : public ::testing::Test {
protected:
    std::shared_ptr<CloudSettings> record() {
        auto found = node.context().fetch<CloudSettings>();
        return found.empty() ? nullptr : found.front();
    }
    void storeRecord(const std::string& endpoint, const std::string& mode, const std::string& theme) {
        auto r = std::make_shared<CloudSettings>();
        r->setAntigravityEndpoint(endpoint);
        r->setConfigServerEndpoint("");
        r->setGatewayMode(mode);
        r->setAppTheme(theme);
        node.context().insert(r);
        node.context().save();
    }
    QString pref(const char* key) { return node.prefs().text(QLatin1String(key)).value_or(QStringLiteral("<missing>")); }

    Node node;
};

TEST_F(SettingsMirror, FirstChangeCreatesTheRecordAndPullNeverDoes) {
    CloudSettingsManager mirror(node.prefs(), &node.context());
    EXPECT_EQ(node.count("CloudSettings"), 0);
    EXPECT_FALSE(node.prefs().contains(QLatin1String(PrefKey::gatewayMode)));

    node.prefs().setText(QLatin1String(PrefKey::gatewayMode), QStringLiteral("Claude Only"));
    EXPECT_EQ(node.count("CloudSettings"), 1);
    const auto r = record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id(), "global");
    EXPECT_EQ(r->gatewayMode(), "Claude Only");
    EXPECT_EQ(r->antigravityEndpoint(), "");
    EXPECT_EQ(r->appTheme(), CloudSettings().appTheme());

    node.prefs().setText(QLatin1String(PrefKey::appTheme), QStringLiteral("light"));
    node.prefs().setText(QLatin1String(PrefKey::ollamaEndpoint), QStringLiteral("http://elsewhere"));
    node.reopen();
    EXPECT_EQ(record()->appTheme(), "light");
    EXPECT_EQ(node.count("CloudSettings"), 1);
}

TEST_F(SettingsMirror, LaunchFillsOnlyEmptyPreferences) {
    storeRecord("http://mac.ts.net:8001", "Hybrid (Both)", "dark");
    node.prefs().setText(QLatin1String(PrefKey::gatewayMode), QStringLiteral("Antigravity Only"));
    node.prefs().setText(QLatin1String(PrefKey::appTheme), QString());
    QSignalSpy saves(&node.context(), &ModelContext::didSave);
    CloudSettingsManager mirror(node.prefs(), &node.context());
    EXPECT_EQ(pref(PrefKey::gatewayMode), "Antigravity Only");
    EXPECT_EQ(pref(PrefKey::appTheme), "dark");
    EXPECT_EQ(pref(PrefKey::antigravityEndpoint), "http://mac.ts.net:8001");
    EXPECT_EQ(pref(PrefKey::configServerEndpoint), "");
    // The pull's own writes are not pushed back.
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(record()->gatewayMode(), "Hybrid (Both)");
}

TEST_F(SettingsMirror, RemoteChangeOverwritesAllFourWithoutPushingBack) {
    storeRecord("", "Hybrid (Both)", "dark");
    for (const QString& key : CloudSettingsManager::syncKeys()) {
        node.prefs().setText(key, QStringLiteral("local"));
    }
    CloudSettingsManager mirror(node.prefs(), &node.context());
    // The launch pull left the non-empty values; the pushes above came before the manager.
    EXPECT_EQ(pref(PrefKey::gatewayMode), "local");
    QSignalSpy saves(&node.context(), &ModelContext::didSave);
    mirror.handleRemoteChange();
    ASSERT_TRUE(testsupport::waitUntil([&] { return pref(PrefKey::gatewayMode) == "Hybrid (Both)"; }));
    EXPECT_EQ(pref(PrefKey::antigravityEndpoint), "");
    EXPECT_EQ(pref(PrefKey::configServerEndpoint), "");
    EXPECT_EQ(pref(PrefKey::appTheme), "dark");
    EXPECT_EQ(saves.count(), 0);
}

TEST_F(SettingsMirror, SameValueRemovalAndOtherKeysPushNothing) {
    storeRecord("http://a", "Hybrid (Both)", "dark");
    CloudSettingsManager mirror(node.prefs(), &node.context());
    QSignalSpy saves(&node.context(), &ModelContext::didSave);
    node.prefs().setText(QLatin1String(PrefKey::gatewayMode), QStringLiteral("Hybrid (Both)"));
    node.prefs().remove(QLatin1String(PrefKey::antigravityEndpoint));
    node.prefs().setText(QLatin1String(PrefKey::claudeEndpoint), QStringLiteral("http://b"));
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(record()->antigravityEndpoint(), "http://a");
    node.prefs().setInteger(QLatin1String(PrefKey::appTheme), 3);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(record()->appTheme(), "3");
}

TEST(SettingsMirrorWithoutStore, DoesNothing) {
    testsupport::TempHome home;
    Preferences prefs(home.file(QStringLiteral("p.ini")));
    CloudSettingsManager mirror(prefs, nullptr);
    prefs.setText(QLatin1String(PrefKey::appTheme), QStringLiteral("light"));
    EXPECT_FALSE(mirror.fetchOrCreateCloudSettings());
}

} // namespace
