#include "settings/MeshHostNameDetector.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include "core/SignalWait.h"

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kMaxHostNameLength = 253;
constexpr int kMaxLabelLength = 63;

bool isLabelCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
}

// The program to run, or none when no tool can be found.
std::optional<QString> chooseProgram(const TailscaleDNSNameDetector::Options& options) {
    for (const QString& path : options.candidatePaths) {
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    const QString found = options.lookup ? options.lookup(QStringLiteral("tailscale")) : QString();
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found;
}

// Stops the tool and whatever it started: it runs in a process group of its
// own, whose id is its pid. Only while it has not been reaped, so the group
// cannot belong to anyone else yet.
void stopToolGroup(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 1 && process.state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    }
    process.kill();
}

// One signal for "the run is over": the tool ended, or it never started.
class ProcessWatch : public QObject {
    Q_OBJECT
public:
    explicit ProcessWatch(QProcess& process) {
        connect(&process, &QProcess::finished, this, &ProcessWatch::settled);
        connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                emit settled();
            }
        });
    }

signals:
    void settled();
};

QCoro::Task<std::optional<QString>> runTool(TailscaleDNSNameDetector::Options options) {
    const std::optional<QString> program = chooseProgram(options);
    if (!program) {
        co_return std::nullopt;
    }

    // Declared before the process, so they outlive any signal it sends while
    // it is destroyed.
    QByteArray output;
    bool overflowed = false;
    auto process = std::make_unique<QProcess>();
    QProcess* raw = process.get();
    raw->setProgram(*program);
    raw->setArguments({QStringLiteral("status"), QStringLiteral("--json")});
    raw->setStandardErrorFile(QProcess::nullDevice());
    raw->setChildProcessModifier([] { ::setpgid(0, 0); });
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, [&output, &overflowed, raw, &options] {
        output += raw->readAllStandardOutput();
        if (!overflowed && output.size() > options.maxOutputBytes) {
            overflowed = true;
            stopToolGroup(*raw);
        }
    });
    ProcessWatch watch(*raw);

    raw->start(QIODevice::ReadOnly);
    if (raw->state() == QProcess::NotRunning) {
        co_return std::nullopt;
    }
    if (!co_await signalwait::emittedWithin(&watch, &ProcessWatch::settled, options.timeLimit)) {
        if (options.stop) {
            options.stop(*raw);
        } else {
            stopToolGroup(*raw);
        }
        // Reaped here, so destroying the process never blocks.
        if (!co_await signalwait::emittedWithin(&watch, &ProcessWatch::settled, options.reapLimit)) {
            // Still not reaped (stuck in the kernel): destroying it now would
            // wait up to 30 s on the window's thread. It goes once it ended.
            QObject::disconnect(raw, nullptr, nullptr, nullptr);
            QObject::connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
            process.release();
        }
        co_return std::nullopt;
    }
    if (raw->error() == QProcess::FailedToStart) {
        co_return std::nullopt;
    }
    output += raw->readAllStandardOutput();
    QObject::disconnect(raw, nullptr, nullptr, nullptr);

    if (overflowed || raw->exitStatus() != QProcess::NormalExit || raw->exitCode() != 0) {
        co_return std::nullopt;
    }
    co_return tailscaleDNSNameOfStatus(output);
}

// Each run writes what it found, so the mesh card follows the mesh going down
// as well as coming up.
QCoro::Task<std::optional<QString>> runDetection(TailscaleDNSNameDetector::Options options,
                                                 QPointer<Preferences> preferences) {
    std::optional<QString> name = co_await runTool(std::move(options));
    if (preferences) {
        preferences->setBoolean(QLatin1String(PrefKey::tailscaleEnabled), name.has_value());
    }
    co_return name;
}

} // namespace

bool isValidHostName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxHostNameLength) {
        return false;
    }
    int labelLength = 0;
    for (const QChar c : name) {
        if (c == QLatin1Char('.')) {
            if (labelLength == 0) {
                return false;
            }
            labelLength = 0;
        } else if (!isLabelCharacter(c) || ++labelLength > kMaxLabelLength) {
            return false;
        }
    }
    return labelLength > 0;
}

std::optional<QString> tailscaleDNSNameOfStatus(const QByteArray& statusJson) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(statusJson, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue self = document.object().value(QStringLiteral("Self"));
    if (!self.isObject()) {
        return std::nullopt;
    }
    const QJsonValue dnsName = self.toObject().value(QStringLiteral("DNSName"));
    if (!dnsName.isString()) {
        return std::nullopt;
    }
    QString name = dnsName.toString();
    // A fully qualified name loses its root dot, and only that one.
    if (name.endsWith(QLatin1Char('.'))) {
        name.chop(1);
    }
    if (!isValidHostName(name)) {
        return std::nullopt;
    }
    return name;
}

TailscaleDNSNameDetector::TailscaleDNSNameDetector(QStringList candidatePaths, ProgramLookup lookup,
                                                   std::chrono::milliseconds timeLimit,
                                                   Preferences* preferences)
    : TailscaleDNSNameDetector(Options{std::move(candidatePaths), std::move(lookup), timeLimit},
                               preferences) {}

TailscaleDNSNameDetector::TailscaleDNSNameDetector(Options options, Preferences* preferences)
    : m_options(std::move(options)), m_preferences(preferences) {}

QStringList TailscaleDNSNameDetector::standardCandidatePaths() {
    return {QStringLiteral("/usr/local/bin/tailscale"), QStringLiteral("/opt/homebrew/bin/tailscale"),
            QStringLiteral("/Applications/Tailscale.app/Contents/MacOS/Tailscale")};
}

TailscaleDNSNameDetector TailscaleDNSNameDetector::standard() {
    return TailscaleDNSNameDetector(
        standardCandidatePaths(),
        [](const QString& program) { return QStandardPaths::findExecutable(program); },
        std::chrono::milliseconds(5000), &Preferences::shared());
}

QCoro::Task<std::optional<QString>> TailscaleDNSNameDetector::detect() const {
    return runDetection(m_options, QPointer<Preferences>(m_preferences));
}

MeshHostNameDetection standardMeshHostNameDetection() {
    return [] { return TailscaleDNSNameDetector::standard().detect(); };
}

QCoro::Task<std::optional<QString>> detectTailscaleDNSName() {
    return TailscaleDNSNameDetector::standard().detect();
}

#include "MeshHostNameDetector.moc"
