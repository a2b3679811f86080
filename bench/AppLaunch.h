#pragma once

// Launching the real executable in a benchmark: an X server of its own
// (Xvfb) that tells when a process has mapped a window, and a home of its own
// whose preferences make the application a Client past its first run,
// pointing at a gateway and a Master that do not answer.

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace applaunch {

inline quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The X server the measured programs draw on.
class VirtualScreen {
public:
    // What a mapped top-level window is: the window of a long opening
    // (Qt::SplashScreen) or any other.
    enum class Kind { any, splash, notSplash };

    bool start() {
        for (int display = 90; display < 140; ++display) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) {
                continue;
            }
            m_name = QStringLiteral(":%1").arg(display);
            m_process.start(QStringLiteral("Xvfb"), {m_name, QStringLiteral("-screen"), QStringLiteral("0"),
                                                      QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                                                      QStringLiteral("tcp")});
            if (!m_process.waitForStarted(5000)) {
                return false;
            }
            for (int i = 0; i < 100; ++i) {
                m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
                if (!xcb_connection_has_error(m_connection)) {
                    return true;
                }
                xcb_disconnect(m_connection);
                m_connection = nullptr;
                QThread::msleep(50);
            }
            m_process.kill();
            m_process.waitForFinished();
        }
        return false;
    }
    ~VirtualScreen() {
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    VirtualScreen() = default;
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    QString name() const { return m_name; }
    // The environment of a launch that draws on this screen.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // True when a top-level window of process `pid` of that kind is viewable.
    bool hasMappedWindow(qint64 pid, Kind kind = Kind::any) {
        if (m_pidAtom == 0) {
            m_pidAtom = atom("_NET_WM_PID");
            m_typeAtom = atom("_NET_WM_WINDOW_TYPE");
            m_splashAtom = atom("_NET_WM_WINDOW_TYPE_SPLASH");
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, screen->root), nullptr);
        if (!tree) {
            return false;
        }
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable || cardinal(children[i], m_pidAtom) != quint32(pid)) {
                continue;
            }
            found = kind == Kind::any || (isSplash(children[i]) == (kind == Kind::splash));
        }
        std::free(tree);
        return found;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t out = reply ? reply->atom : 0;
        std::free(reply);
        return out;
    }
    // The window's first CARDINAL of `property`, or 0.
    quint32 cardinal(xcb_window_t window, xcb_atom_t property) {
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        quint32 out = 0;
        if (reply && xcb_get_property_value_length(reply) == 4) {
            out = *static_cast<const quint32*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return out;
    }
    bool isSplash(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_typeAtom, XCB_ATOM_ATOM, 0, 8), nullptr);
        bool out = false;
        if (reply) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
                out = out || types[i] == m_splashAtom;
            }
        }
        std::free(reply);
        return out;
    }

    QProcess m_process;
    QString m_name;
    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_typeAtom = 0;
    xcb_atom_t m_splashAtom = 0;
};

// A home of its own: preferences of a Client past its first run, pointing at
// a gateway and a Master that do not answer. Its store folder is
// defaultStoreFolder() while it is the current home.
struct Home {
    QTemporaryDir dir;
    QString config() const { return dir.filePath(QStringLiteral("config")); }
    QString data() const { return dir.filePath(QStringLiteral("data")); }

    // Makes it this process's home (its preferences and store folder).
    void enter() const {
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
        qputenv("XDG_DATA_HOME", data().toUtf8());
    }
    // Writes its preferences; call after enter().
    void writeClientPreferences() const {
        Preferences prefs(Preferences::defaultFilePath());
        prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
        prefs.setBoolean(QString::fromLatin1(PrefKey::hasCompletedOnboarding), true);
        prefs.setText(QString::fromLatin1(PrefKey::macOSNodeType), QStringLiteral("client"));
        const QString silent = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
        prefs.setText(QString::fromLatin1(PrefKey::antigravityEndpoint), silent);
        prefs.setText(QString::fromLatin1(PrefKey::configServerEndpoint),
                      QStringLiteral("127.0.0.1:%1").arg(freePort()));
    }
    // The environment of a launch of the application in this home on `screen`.
    QProcessEnvironment environment(const VirtualScreen& screen) const {
        QProcessEnvironment env = screen.environment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        return env;
    }
};

} // namespace applaunch
