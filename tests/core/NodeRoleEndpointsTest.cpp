#include "core/NodeRoleEndpoints.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString masterKey(const char* endpoint) {
    return PrefKey::roleEndpointKey(QStringLiteral("master"), QLatin1String(endpoint));
}

} // namespace

// A Master whose set-aside endpoints hold nothing usable (empty, blank,
// white space of any kind) gets its loopback endpoints back on a switch;
// whatever else it set aside comes back as it was.
TEST(NodeRoleEndpoints, MasterGetsLoopbackBackForBlankSetAsideEndpoints) {
    const struct {
        const char* setAside;
        const char* gateway;
        const char* config;
    } cases[] = {
        {"", "http://127.0.0.1:8001", "http://127.0.0.1:8080"},
        {"   ", "http://127.0.0.1:8001", "http://127.0.0.1:8080"},
        {"\t\n ", "http://127.0.0.1:8001", "http://127.0.0.1:8080"},
        {"http://own-host:9001", "http://own-host:9001", "http://own-host:9001"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
        prefs.setText(PrefKey::endpointsNodeType, QStringLiteral("client"));
        prefs.setText(PrefKey::antigravityEndpoint, QStringLiteral("http://master.example:8001"));
        prefs.setText(PrefKey::claudeEndpoint, QStringLiteral("http://master.example:8001"));
        prefs.setText(PrefKey::configServerEndpoint, QStringLiteral("http://master.example:8080"));
        for (const char* key : {PrefKey::antigravityEndpoint, PrefKey::claudeEndpoint, PrefKey::configServerEndpoint}) {
            prefs.setText(masterKey(key), QString::fromUtf8(c.setAside));
        }

        EXPECT_TRUE(NodeRoleEndpoints::switchTo(prefs, QStringLiteral("master"))) << c.setAside;
        EXPECT_EQ(prefs.textOr(PrefKey::antigravityEndpoint, {}), QString::fromUtf8(c.gateway)) << c.setAside;
        EXPECT_EQ(prefs.textOr(PrefKey::claudeEndpoint, {}), QString::fromUtf8(c.gateway)) << c.setAside;
        EXPECT_EQ(prefs.textOr(PrefKey::configServerEndpoint, {}), QString::fromUtf8(c.config)) << c.setAside;
        // The Client's own wait for its return.
        EXPECT_EQ(prefs.textOr(PrefKey::roleEndpointKey(QStringLiteral("client"),
                                                        QLatin1String(PrefKey::antigravityEndpoint)),
                               {}),
                  QStringLiteral("http://master.example:8001"));
    }
}
