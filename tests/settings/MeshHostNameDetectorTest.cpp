// The mesh host name, asked of a fake "tailscale" script: what its status
// document, exit status, output size and speed make of the answer, which
// program runs with which arguments, and when `tailscale_Enabled` is written.

#include "settings/MeshHostNameDetector.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

class FakeTool {
public:
    FakeTool() { EXPECT_TRUE(m_dir.isValid()); }

    // An executable script at `name` that records its arguments and runs `body`.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + m_dir.filePath(name + ".args").toUtf8() + "'\n" +
                body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // A script that prints `stdoutText` (from a file, so any bytes pass) and exits with `exitCode`.
    QString printing(const QString& name, const QByteArray& stdoutText, int exitCode = 0) {
        const QString out = m_dir.filePath(name + ".out");
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(stdoutText);
        f.close();
        return script(name, "cat '" + out.toUtf8() + "'\nexit " + QByteArray::number(exitCode) + "\n");
    }
    QStringList argumentsOf(const QString& name) const {
        QFile f(m_dir.filePath(name + ".args"));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

TailscaleDNSNameDetector detectorFor(const QString& program, Preferences* prefs,
                                     std::chrono::milliseconds limit = 5s) {
    return TailscaleDNSNameDetector(
        {program}, [](const QString&) { return QString(); }, limit, prefs);
}

QByteArray statusWithName(const QByteArray& nameJson) {
    return R"({"BackendState":"Running","Self":{"HostName":"box","DNSName":)" + nameJson + "}}";
}

struct StatusCase {
    const char* what;
    QByteArray stdoutText;
    int exitCode;
    std::optional<QString> expected;
};

TEST(MeshHostNameDetector, StatusDocumentsExitStatusAndNames) {
    const QByteArray longLabel(64, 'a');
    const QByteArray longName = QByteArray("a.").repeated(126) + "ab"; // 254 characters
    const StatusCase cases[] = {
        {"one trailing dot goes", statusWithName(R"("box.tail1234.ts.net.")"), 0,
         QStringLiteral("box.tail1234.ts.net")},
        {"no dot to take", statusWithName(R"("box.tail1234.ts.net")"), 0,
         QStringLiteral("box.tail1234.ts.net")},
        {"only one dot goes", statusWithName(R"("a..")"), 0, std::nullopt},
        {"only a dot", statusWithName(R"(".")"), 0, std::nullopt},
        {"empty", statusWithName(R"("")"), 0, std::nullopt},
        {"no Self", R"({"BackendState":"Running","Peer":{}})", 0, std::nullopt},
        {"Self not an object", R"({"Self":"box.ts.net."})", 0, std::nullopt},
        {"DNSName a number", statusWithName("42"), 0, std::nullopt},
        {"DNSName missing", R"({"Self":{"HostName":"box"}})", 0, std::nullopt},
        {"not JSON", "tailscale is stopped\n", 0, std::nullopt},
        {"a JSON array", R"([{"Self":{"DNSName":"box.ts.net."}}])", 0, std::nullopt},
        {"exit 1", statusWithName(R"("box.ts.net.")"), 1, std::nullopt},
        {"an underscore", statusWithName(R"("bad_name.ts.net.")"), 0, std::nullopt},
        {"a space", statusWithName(R"("bad name.ts.net.")"), 0, std::nullopt},
        {"a non-ASCII letter", statusWithName(R"("b\u00e9.ts.net.")"), 0, std::nullopt},
        {"a label of 64", statusWithName("\"" + longLabel + ".ts.net.\""), 0, std::nullopt},
        {"254 characters", statusWithName("\"" + longName + ".\""), 0, std::nullopt},
        {"253 characters", statusWithName("\"" + longName.left(253) + ".\""), 0,
         QString::fromLatin1(longName.left(253))},
        {"hyphens and digits", statusWithName(R"("my-box-2.tail-9.ts.net.")"), 0,
         QStringLiteral("my-box-2.tail-9.ts.net")},
    };
    FakeTool tool;
    int n = 0;
    for (const auto& c : cases) {
        QTemporaryDir prefsDir;
        Preferences prefs(prefsDir.filePath(QStringLiteral("p.ini")));
        const QString program = tool.printing(QStringLiteral("tool%1").arg(++n), c.stdoutText, c.exitCode);
        // Each run writes what it found, whatever an earlier run wrote.
        for (bool before : {false, true}) {
            prefs.setBoolean(QLatin1String(PrefKey::tailscaleEnabled), before);
            const auto name = testsupport::runTask(detectorFor(program, &prefs).detect());
            EXPECT_EQ(name, c.expected) << c.what;
            EXPECT_EQ(prefs.boolean(QLatin1String(PrefKey::tailscaleEnabled)), c.expected.has_value())
                << c.what << " after " << before;
        }
    }
}

TEST(MeshHostNameDetector, ReadsLargeOutputAndDropsStandardError) {
    // A status document of more than 1 MiB (many peers), and a tool that
    // writes 200 kB to standard error first: neither may stall it.
    QByteArray peers = R"({"Peer":{)";
    for (int i = 0; i < 14000; ++i) {
        peers += (i ? "," : "") + QByteArray(R"("nodekey:)") + QByteArray::number(i) +
                 R"(":{"DNSName":"peer-)" + QByteArray::number(i) +
                 R"(.tail.ts.net.","HostName":"peer","OS":"linux"})";
    }
    peers += R"(},"Self":{"DNSName":"box.tail.ts.net."}})";
    ASSERT_GT(peers.size(), 1024 * 1024);
    FakeTool tool;
    const QString big = tool.printing(QStringLiteral("big"), peers);
    EXPECT_EQ(testsupport::runTask(detectorFor(big, nullptr).detect()), QStringLiteral("box.tail.ts.net"));

    const QString noisy =
        tool.script(QStringLiteral("noisy"), "head -c 204800 /dev/zero | tr '\\0' e >&2\n"
                                             "printf '%s' '{\"Self\":{\"DNSName\":\"box.tail.ts.net.\"}}'\n");
    EXPECT_EQ(testsupport::runTask(detectorFor(noisy, nullptr).detect()), QStringLiteral("box.tail.ts.net"));
}

TEST(MeshHostNameDetector, OutputBeyondTheCapIsNoAnswer) {
    FakeTool tool;
    const QString endless = tool.script(QStringLiteral("endless"), "exec yes '{\"Self\":{}}'\n");
    TailscaleDNSNameDetector::Options options;
    options.candidatePaths = {endless};
    // Ended by the cap, long before the limit, however slowly a busy machine
    // starts the tool.
    options.timeLimit = 60s;
    options.maxOutputBytes = 256 * 1024;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(testsupport::runTask(TailscaleDNSNameDetector(options, nullptr).detect()), std::nullopt);
    EXPECT_LT(timer.elapsed(), 30000);
}

bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

TEST(MeshHostNameDetector, AHangingToolIsStoppedWithItsChildrenAtTheLimit) {
    FakeTool tool;
    const QString pidFile = tool.path(QStringLiteral("child.pid"));
    const QString hanging =
        tool.script(QStringLiteral("hanging"), "sleep 30 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n");
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath(QStringLiteral("p.ini")));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(testsupport::runTask(detectorFor(hanging, &prefs, 400ms).detect()), std::nullopt);
    EXPECT_GE(timer.elapsed(), 350);
    // Well before the tool's own 30 s, with room for a busy machine's stop.
    EXPECT_LT(timer.elapsed(), 15000);
    // A run that found nothing says so.
    EXPECT_TRUE(prefs.contains(QLatin1String(PrefKey::tailscaleEnabled)));
    EXPECT_FALSE(prefs.boolean(QLatin1String(PrefKey::tailscaleEnabled)));

    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 child = f.readAll().trimmed().toLongLong();
    ASSERT_GT(child, 1);
    // Less than the child's 30 s: gone by the stop, not by ending itself.
    EXPECT_TRUE(testsupport::waitUntil([&] { return processGone(child); }, 15s))
        << "the tool's own child is stopped too";
}

// A tool that is still not reaped a moment after it was stopped (stuck in the
// kernel; here: a stop that does nothing) is left to go by itself: the run
// ends without destroying the process object, which would wait for the tool
// on the window's thread. The object still reaps the tool once it ends.
TEST(MeshHostNameDetector, AToolNotReapedAfterTheStopIsLeftToGoByItself) {
    FakeTool tool;
    const QString pidFile = tool.path(QStringLiteral("stuck.pid"));
    const QString stuck = tool.script(QStringLiteral("stuck"), "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n");
    TailscaleDNSNameDetector::Options options;
    options.candidatePaths = {stuck};
    options.timeLimit = 300ms;
    options.reapLimit = 200ms;
    options.stop = [](QProcess&) {};
    EXPECT_EQ(testsupport::runTask(TailscaleDNSNameDetector(options, nullptr).detect()), std::nullopt);

    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 pid = f.readAll().trimmed().toLongLong();
    ASSERT_GT(pid, 1);
    EXPECT_FALSE(processGone(pid)) << "the run waited for the tool to end";
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 30s))
        << "the tool is reaped once it ends";
}

TEST(MeshHostNameDetector, FirstExistingCandidateRunsWithStatusJson) {
    FakeTool tool;
    const QString first = tool.printing(QStringLiteral("first"), statusWithName(R"("first.ts.net.")"));
    const QString second = tool.printing(QStringLiteral("second"), statusWithName(R"("second.ts.net.")"));
    QStringList asked;
    TailscaleDNSNameDetector detector(
        {tool.path(QStringLiteral("missing")), first, second},
        [&](const QString& program) {
            asked.push_back(program);
            return second;
        },
        5s, nullptr);
    EXPECT_EQ(testsupport::runTask(detector.detect()), QStringLiteral("first.ts.net"));
    EXPECT_EQ(tool.argumentsOf(QStringLiteral("first")), (QStringList{"status", "--json"}));
    EXPECT_TRUE(tool.argumentsOf(QStringLiteral("second")).isEmpty());
    EXPECT_TRUE(asked.isEmpty()) << "the search path is asked only when no candidate exists";
}

TEST(MeshHostNameDetector, WithoutCandidatesTheSearchPathIsAsked) {
    FakeTool tool;
    const QString found = tool.printing(QStringLiteral("found"), statusWithName(R"("found.ts.net.")"));
    QStringList asked;
    TailscaleDNSNameDetector detector(
        {tool.path(QStringLiteral("missing"))},
        [&](const QString& program) {
            asked.push_back(program);
            return found;
        },
        5s, nullptr);
    EXPECT_EQ(testsupport::runTask(detector.detect()), QStringLiteral("found.ts.net"));
    EXPECT_EQ(asked, QStringList{"tailscale"});
    EXPECT_EQ(tool.argumentsOf(QStringLiteral("found")), (QStringList{"status", "--json"}));

    // Nothing on the search path either.
    TailscaleDNSNameDetector none(
        {}, [](const QString&) { return QString(); }, 5s, nullptr);
    EXPECT_EQ(testsupport::runTask(none.detect()), std::nullopt);
}

TEST(MeshHostNameDetector, AToolThatCannotStartIsNoAnswer) {
    FakeTool tool;
    const QString path = tool.printing(QStringLiteral("notExecutable"), statusWithName(R"("box.ts.net.")"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(testsupport::runTask(detectorFor(path, nullptr).detect()), std::nullopt);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST(MeshHostNameDetector, StandardDetectorUsesTheUsualPlacesAndFiveSeconds) {
    const TailscaleDNSNameDetector standard = TailscaleDNSNameDetector::standard();
    EXPECT_EQ(standard.options().candidatePaths,
              (QStringList{"/usr/local/bin/tailscale", "/opt/homebrew/bin/tailscale",
                           "/Applications/Tailscale.app/Contents/MacOS/Tailscale"}));
    EXPECT_EQ(standard.options().timeLimit, 5s);
    ASSERT_TRUE(standard.options().lookup);
    EXPECT_TRUE(standard.options().lookup(QStringLiteral("sh")).endsWith(QStringLiteral("/sh")));
}

} // namespace
