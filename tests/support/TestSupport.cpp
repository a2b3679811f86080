#include "support/TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <utility>
#include <string_view>

#include <gtest/gtest.h>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void spin(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration);
    // At least one pass, also when this thread was held past the deadline:
    // what was queued before the call has then run.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    } while (!deadline.hasExpired());
}

TempHome::TempHome() {
    const char* vars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    for (const char* v : vars) {
        m_saved.emplace_back(v, qgetenv(v));
    }
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral(".config"));
    QDir(root).mkpath(QStringLiteral(".local/share"));
    QDir(root).mkpath(QStringLiteral(".cache"));
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
}

TempHome::~TempHome() {
    for (const auto& [name, value] : m_saved) {
        if (value.isNull()) {
            qunsetenv(name.constData());
        } else {
            qputenv(name.constData(), value);
        }
    }
}

// Ports below the kernel's range for outgoing connections: a port handed out
// here is never taken meanwhile as the local end of a connection that a test
// running beside this one opens (ports from that range are). Each process
// starts at a random place and walks on, so two calls never give the same
// port and two processes rarely meet.
quint16 freeLoopbackPort() {
    static const std::pair<int, int> range = [] {
        int ephemeralLow = 32768;
        QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (f.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const int read = QString::fromLatin1(f.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok);
            if (ok) {
                ephemeralLow = read;
            }
        }
        const int low = 20000;
        return ephemeralLow - low >= 1000 ? std::pair{low, ephemeralLow} : std::pair{0, 0};
    }();
    static std::atomic<quint32> next{QRandomGenerator::system()->generate()};
    if (range.second > range.first) {
        const quint32 span = quint32(range.second - range.first);
        for (int attempt = 0; attempt < 500; ++attempt) {
            const auto port = quint16(range.first + int(next.fetch_add(1) % span));
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, port)) {
                return port;
            }
        }
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool inTestSession() {
    return !qEnvironmentVariableIsEmpty("CORVENAL_IN_TEST_SESSION");
}

} // namespace testsupport

int testsupport::runAllTests(int& argc, char** argv) {
    static constexpr std::string_view kFlag = "--corvenal_skipped_exit_code=";
    int skippedExitCode = 0;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (i > 0 && arg.substr(0, kFlag.size()) == kFlag) {
            skippedExitCode = std::atoi(argv[i] + kFlag.size());
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (result == 0 && skippedExitCode != 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
        return skippedExitCode;
    }
    return result;
}
