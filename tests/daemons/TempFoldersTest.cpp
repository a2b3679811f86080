// The temporary homes of a test run, with their fake daemons, go when the
// run ends, also those of a child killed on purpose.

#include "DaemonTestFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace daemontest;

namespace {

constexpr char kReportVariable[] = "CORVENAL_TEMP_HOME_REPORT";

// Runs this test binary's child test; `report` names the file it writes its
// temporary home's path to, none makes it skip.
bool runChild(const QString& report, QProcess::ExitStatus expected) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(kReportVariable));
    if (!report.isEmpty()) {
        env.insert(QString::fromLatin1(kReportVariable), report);
    }
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TempHomeChild.*")});
    return child.waitForStarted(30000) && child.waitForFinished(120000) && child.exitStatus() == expected;
}

} // namespace

// The child: makes a temporary home with its fake daemons, says where, and
// is killed before any of its destructors can run.
TEST(TempHomeChild, DiesHoldingItsHome) {
    const QByteArray report = qgetenv(kReportVariable);
    if (report.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of TempHomes";
    }
    FakeHome home;
    QFile f(QString::fromUtf8(report));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(home.path().toUtf8());
    f.close();
    std::raise(SIGKILL);
}

TEST(TempHomes, AChildKilledOnPurposeLeavesNothingBehind) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString report = scratch.filePath(QStringLiteral("home"));
    ASSERT_TRUE(runChild(report, QProcess::CrashExit));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString home = QString::fromUtf8(f.readAll());
    ASSERT_TRUE(QFileInfo::exists(home + QStringLiteral("/fakebin"))) << home.toStdString();

    // It lies under this run's own root, which goes when this run ends...
    const QString childRoot = QFileInfo(home).path();
    EXPECT_EQ(QFileInfo(childRoot).path(), QDir::tempPath());
    EXPECT_TRUE(
        QFileInfo(QDir::tempPath()).fileName().startsWith(QStringLiteral("com.brisvel.Corvenal.tests-run")));
    // ...and the next run that starts beside it removes it at once.
    ASSERT_TRUE(runChild(QString(), QProcess::NormalExit));
    EXPECT_FALSE(QFileInfo::exists(childRoot));
}
