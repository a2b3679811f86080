#include "daemons/DaemonRegistry.h"

#include "daemons/DaemonConfig.h"
#include "daemons/ProcessControl.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <limits>

namespace {

qint32 asInt32(const Json& v, const std::string& path) {
    const std::int64_t n = sjson::asInt(v, path);
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max()) {
        throw JsonDecodeError(path, "integer out of 32-bit range");
    }
    return static_cast<qint32>(n);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

QString registryDateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseRegistryDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    QDateTime d = QDateTime::fromString(text, Qt::ISODate);
    if (!d.isValid()) {
        return std::nullopt;
    }
    return d.toUTC();
}

Json daemonRecordToJson(const DaemonRecord& r) {
    Json j = Json::object();
    j["kind"] = r.kind.toStdString();
    j["pid"] = r.pid;
    j["pgid"] = r.pgid;
    j["port"] = r.port;
    j["command"] = r.command.toStdString();
    j["startedAt"] = registryDateText(r.startedAt).toStdString();
    j["ownedByApp"] = r.ownedByApp;
    if (r.lastExitCode) {
        j["lastExitCode"] = *r.lastExitCode;
    }
    if (r.lastStderrTail) {
        j["lastStderrTail"] = r.lastStderrTail->toStdString();
    }
    if (r.processStartTime) {
        j["processStartTime"] = *r.processStartTime;
    }
    return j;
}

DaemonRecord daemonRecordFromJson(const Json& value, const std::string& path) {
    const sjson::Reader r(value, path);
    DaemonRecord rec;
    rec.kind = qs(r.string("kind"));
    rec.pid = r.field<qint32>("pid", asInt32);
    rec.pgid = r.field<qint32>("pgid", asInt32);
    rec.port = r.integer("port");
    rec.command = qs(r.string("command"));
    const auto date = parseRegistryDate(qs(r.string("startedAt")));
    if (!date) {
        throw JsonDecodeError(r.pathOf("startedAt"), "not an ISO 8601 date with whole seconds");
    }
    rec.startedAt = *date;
    rec.ownedByApp = r.boolean("ownedByApp");
    rec.lastExitCode = r.optField<qint32>("lastExitCode", asInt32);
    if (auto tail = r.optString("lastStderrTail")) {
        rec.lastStderrTail = qs(*tail);
    }
    rec.processStartTime = r.optInteger("processStartTime");
    return rec;
}

const QStringList& DaemonRegistry::daemonCommandPatterns() {
    static const QStringList patterns{QStringLiteral("gateway.main"), QStringLiteral("gateway_service"),
                                      QStringLiteral("litellm"), QStringLiteral("antigravity_daemon")};
    return patterns;
}

DaemonRegistry& DaemonRegistry::shared() {
    static DaemonRegistry* instance = [] {
        const DaemonConfig c = DaemonConfig::defaults();
        return new DaemonRegistry(c.registryDir, c.registryFile);
    }();
    return *instance;
}

DaemonRegistry::DaemonRegistry(QString registryDir, QString registryFile, const Clock& clock, Printer printer)
    : m_dir(std::move(registryDir)), m_file(std::move(registryFile)), m_clock(clock), m_printer(std::move(printer)) {}

void DaemonRegistry::print(const QString& line) const {
    if (m_printer) {
        m_printer(line);
        return;
    }
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

DaemonRegistry::Document DaemonRegistry::read() {
    Document d;
    d.doc = Json{{"daemons", Json::object()}};
    QFile f(m_file);
    if (!f.exists()) {
        return d;
    }
    d.hadFile = true;
    auto failed = [&](const QString& why) {
        print(QStringLiteral("[DaemonRegistry] Failed to load: ") + why + QStringLiteral(". Returning empty registry."));
        d.hadFile = false; // an unreadable file is replaced by the next register
        return d;
    };
    if (!f.open(QIODevice::ReadOnly)) {
        return failed(f.errorString());
    }
    const QByteArray bytes = f.readAll();
    Json doc;
    try {
        doc = sjson::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        const sjson::Reader top(doc);
        sjson::asObject(top.value("daemons"), top.pathOf("daemons"));
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
    d.doc = doc;
    // One bad record costs only itself: it is skipped here and written back
    // untouched, so nothing is lost by a later write.
    for (auto it = doc["daemons"].begin(); it != doc["daemons"].end(); ++it) {
        try {
            DaemonRecord rec = daemonRecordFromJson(it.value(), "$.daemons." + it.key());
            d.records.emplace(qs(it.key()), std::move(rec));
        } catch (const std::exception& e) {
            print(QStringLiteral("[DaemonRegistry] Skipping unreadable record ") + qs(it.key()) + QStringLiteral(": ") +
                  QString::fromUtf8(e.what()));
        }
    }
    return d;
}

void DaemonRegistry::write(const Json& doc) {
    QString error;
    if (!QDir().mkpath(m_dir)) {
        print(QStringLiteral("[DaemonRegistry] Failed to save: cannot create ") + m_dir);
        return;
    }
    const std::string text = doc.dump(2) + "\n";
    if (!proc::writeFileAtomically(m_file, QByteArray::fromStdString(text), 0600, &error)) {
        print(QStringLiteral("[DaemonRegistry] Failed to save: ") + error);
    }
}

std::map<QString, DaemonRecord> DaemonRegistry::load() { return read().records; }

void DaemonRegistry::registerDaemon(const QString& kind, pid_t pid, pid_t pgid, qint64 port, const QString& command,
                                    qint64 processStartTime) {
    Document d = read();
    DaemonRecord rec;
    rec.kind = kind;
    rec.pid = pid;
    rec.pgid = pgid;
    rec.port = port;
    rec.command = command;
    rec.startedAt = m_clock.now();
    rec.ownedByApp = true;
    if (processStartTime > 0) {
        rec.processStartTime = processStartTime;
    }
    d.doc["daemons"][kind.toStdString()] = daemonRecordToJson(rec);
    write(d.doc);
    print(QStringLiteral("[DaemonRegistry] Registered %1: PID=%2 PGID=%3 port=%4").arg(kind).arg(pid).arg(pgid).arg(port));
}

void DaemonRegistry::unregister(const QString& kind) {
    Document d = read();
    if (!d.hadFile || d.doc["daemons"].erase(kind.toStdString()) == 0) {
        return;
    }
    write(d.doc);
    print(QStringLiteral("[DaemonRegistry] Unregistered ") + kind);
}

void DaemonRegistry::recordExit(const QString& kind, std::optional<int> exitCode,
                                const std::optional<QString>& stderrTail) {
    Document d = read();
    auto it = d.records.find(kind);
    if (it == d.records.end()) {
        return;
    }
    DaemonRecord rec = it->second;
    rec.lastExitCode = exitCode;
    rec.lastStderrTail = stderrTail;
    d.doc["daemons"][kind.toStdString()] = daemonRecordToJson(rec);
    write(d.doc);
}

std::optional<DaemonRecord> DaemonRegistry::record(const QString& kind) {
    auto records = load();
    auto it = records.find(kind);
    if (it == records.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool DaemonRegistry::isProcessAlive(pid_t pid) { return proc::isAlive(pid); }

std::optional<QString> DaemonRegistry::commandLine(pid_t pid) { return proc::commandLine(pid); }

bool DaemonRegistry::commandLineMatches(pid_t pid, const QStringList& patterns) {
    const auto line = commandLine(pid);
    if (!line) {
        return false;
    }
    for (const QString& p : patterns) {
        if (line->contains(p, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

bool DaemonRegistry::isOwnedAndRunning(const DaemonRecord& r) const {
    return r.ownedByApp && isProcessAlive(r.pid) && commandLineMatches(r.pid, daemonCommandPatterns()) &&
           proc::isRecordedProcess(r.pid, r.pgid, r.processStartTime.value_or(0));
}

bool DaemonRegistry::isOwnedAndRunning(const QString& kind) {
    const auto r = record(kind);
    return r && isOwnedAndRunning(*r);
}

std::vector<DaemonRecord> DaemonRegistry::liveOwnedRecords() {
    std::vector<DaemonRecord> out;
    for (const auto& [kind, rec] : load()) {
        if (isOwnedAndRunning(rec)) {
            out.push_back(rec);
        }
    }
    return out;
}

void DaemonRegistry::prune() {
    Document d = read();
    int dropped = 0;
    for (const auto& [kind, rec] : d.records) {
        if (!isProcessAlive(rec.pid)) {
            d.doc["daemons"].erase(kind.toStdString());
            ++dropped;
        }
    }
    if (dropped == 0) {
        return;
    }
    write(d.doc);
    print(QStringLiteral("[DaemonRegistry] Pruned %1 stale entries").arg(dropped));
}
