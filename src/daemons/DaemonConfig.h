#pragma once

// Every path, port and timing the daemon supervisor uses, in one place. The
// defaults are the production values; tests point the folders at a temporary
// home and scale the waits so that a 20-second health wait takes a moment.

#include <QString>
#include <QStringList>

#include <chrono>

struct DaemonConfig {
    // Folders and files.
    QString homeDir;                 // the user's home folder
    QString registryDir;             // ~/.brisvel/runtime
    QString registryFile;            // ~/.brisvel/runtime/daemons.json
    QString venvPath;                // ~/.brisvel_gateway_venv
    QString proxyConfigDir;          // ~/.gemini/antigravity
    QString proxyConfigFile;         // ~/.gemini/antigravity/litellm_tailscale.yaml
    QString gatewayFallbackDir;      // ~/.brisvel/gateway
    QString packagedGatewayPath;     // the gateway executable shipped beside the application
    QString projectDir;              // development checkout that holds services/gateway (empty: none)
    QString installerWorkDir;        // where the installers put their requirements files

    // Search path handed to daemons and installers: this prefix, then the
    // application's PATH (or `fallbackPath` when it has none).
    QString searchPathPrefix = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:");
    QString fallbackPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");

    QStringList python3Candidates;   // system interpreters, in order
    QStringList uvCandidates;        // the uv tool, in order
    QStringList toolDirs;            // folders searched by findExecutable, in order

    // Ports.
    int defaultGatewayPort = 8001;
    int litellmPort = 4001;
    int ollamaPort = 11434;

    // Health waits: the time-out in seconds gives the probe count (two per
    // second) and the text of the time-out message; the pause is what tests scale.
    int daemonHealthTimeoutSeconds = 20;
    int ollamaHealthTimeoutSeconds = 10;
    std::chrono::milliseconds healthPause{500};
    std::chrono::milliseconds healthRequestTimeout{1000};
    std::chrono::milliseconds reachabilityLocalTimeout{2000};
    std::chrono::milliseconds reachabilityMeshTimeout{3000};

    // How often the captured output files of the daemons are looked at.
    std::chrono::milliseconds outputPoll{500};

    // Lifecycle gate.
    std::chrono::milliseconds gatePoll{100};

    // Stopping: poll every 250 ms for up to 3 s after TERM, then INT, 1 s, KILL.
    std::chrono::milliseconds terminateGrace{3000};
    std::chrono::milliseconds terminatePoll{250};
    std::chrono::milliseconds interruptWait{1000};
    // Stale clean-up: 2 s after TERM, 500 ms after the kills.
    std::chrono::milliseconds staleTermWait{2000};
    std::chrono::milliseconds staleSettle{500};
    // Port check: 500 ms after killing an owned daemon.
    std::chrono::milliseconds portKillSettle{500};

    // Proxy launch: asks the gateway for its providers 15 times, 200 ms apart.
    int providerFetchAttempts = 15;
    std::chrono::milliseconds providerFetchPause{200};
    std::chrono::milliseconds providerFetchTimeout{5000};

    // Restarts after 2, 4, 8, 16 s: `restartBase` raised to the retry count.
    std::chrono::milliseconds restartUnit{1000};
    int maxRetries = 4;

    // The production values under the given home folder.
    static DaemonConfig forHome(const QString& home);
    // The production values under the user's home folder.
    static DaemonConfig defaults();

    // A copy whose waits (pauses, polls, grace periods, restart delays) are
    // multiplied by `factor`; request time-outs stay as they are.
    DaemonConfig scaled(double factor) const;
};
