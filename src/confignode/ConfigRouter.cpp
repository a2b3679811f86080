#include "confignode/ConfigRouter.h"

#include "core/Constants.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/BackgroundFuture.h"
#include "confignode/HttpMessages.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

using confignode::errorBody;
using confignode::jsonResponse;

const QString kOk = QStringLiteral("OK");

QByteArray methodNotAllowed(const char* body) {
    return jsonResponse(405, QStringLiteral("Method Not Allowed"), QByteArray(body));
}

QByteArray notFound() {
    return jsonResponse(404, QStringLiteral("Not Found"), QByteArrayLiteral(R"({"error":"Not found."})"));
}

QByteArray directoryNotFound() {
    return jsonResponse(404, QStringLiteral("Not Found"),
                        QByteArrayLiteral(R"({"error":"Directory not found"})"));
}

// "application/json", any letter case, optionally followed by parameters.
bool isJsonContentType(const std::optional<std::string>& value) {
    if (!value) {
        return false;
    }
    QString mediaType = QString::fromStdString(*value);
    mediaType = mediaType.left(mediaType.indexOf(QLatin1Char(';'))).trimmed();
    return mediaType.compare(QLatin1String("application/json"), Qt::CaseInsensitive) == 0;
}

bool isInside(const QString& canonical, const QString& root) {
    if (root == QLatin1String("/")) {
        return canonical.startsWith(QLatin1Char('/'));
    }
    return canonical == root || canonical.startsWith(root + QLatin1Char('/'));
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// "/a/b/" and "/a/b" both give "/a"; "/" stays "/". Text only, no resolution.
QString withoutLastComponent(const QString& folder) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return path;
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// A folder the listings hide is hidden when named, too: a component below
// the home folder that begins with "." (other than "." and ".."), as asked
// or once resolved.
bool namesHiddenEntry(const QString& requested, const QString& canonical, const QString& home,
                      const QString& homeCanonical) {
    QString asked;
    for (const QString& root : {home, homeCanonical}) {
        if (isInside(requested, root)) {
            asked = requested.mid(root.size());
            break;
        }
    }
    for (const QString& part : asked.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('.')) && part != QLatin1String(".") && part != QLatin1String("..")) {
            return true;
        }
    }
    const QString below = canonical.mid(homeCanonical.size());
    for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('.'))) {
            return true;
        }
    }
    return false;
}

struct BrowseEntry {
    QString name;
    QString path;
    bool isDirectory = false;
};

// Blocking: runs on the thread pool.
QByteArray listDirectory(const QString& home, const std::optional<QString>& requested) {
    const QString homeCanonical = QFileInfo(home).canonicalFilePath();
    if (homeCanonical.isEmpty()) {
        return directoryNotFound();
    }
    QString chosen;
    if (!requested || requested->isEmpty()) {
        const QString projects = joined(home, QStringLiteral("Antigravity Projects"));
        chosen = QFileInfo(projects).isDir() ? projects : home;
    } else {
        chosen = *requested;
        // No resolution against a working folder: only absolute paths mean anything.
        if (!QDir::isAbsolutePath(chosen)) {
            return directoryNotFound();
        }
    }
    // The canonical path settles where links lead; outside the home folder
    // reads as missing, so the answer tells nothing about the rest of the disk.
    // The answer names the folder as asked, so it shows no link's target.
    const QFileInfo chosenInfo(chosen);
    const QString folder = chosenInfo.canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !isInside(folder, homeCanonical) ||
        namesHiddenEntry(chosen, folder, home, homeCanonical)) {
        return directoryNotFound();
    }

    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                           ec);
    if (ec) {
        return jsonResponse(500, QStringLiteral("Internal Error"), errorBody(ec.message()));
    }
    std::vector<BrowseEntry> entries;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return jsonResponse(500, QStringLiteral("Internal Error"), errorBody(ec.message()));
        }
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        if (name.startsWith(QLatin1Char('.'))) {
            continue;
        }
        // Named under the folder as the peer asked for it; examined under
        // its resolved path, which the checks above have vetted.
        BrowseEntry entry{name, joined(chosen, name), false};
        const QFileInfo info(joined(folder, name));
        if (info.isSymLink()) {
            // A link is followed only while it stays inside the home folder.
            const QString target = info.canonicalFilePath();
            entry.isDirectory =
                !target.isEmpty() && isInside(target, homeCanonical) && QFileInfo(target).isDir();
        } else {
            entry.isDirectory = info.isDir();
        }
        entries.push_back(std::move(entry));
    }
    if (ec) {
        return jsonResponse(500, QStringLiteral("Internal Error"), errorBody(ec.message()));
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const BrowseEntry& a, const BrowseEntry& b) {
        if (a.isDirectory != b.isDirectory) {
            return a.isDirectory;
        }
        return collator.compare(a.name, b.name) < 0;
    });

    nlohmann::json list = nlohmann::json::array();
    for (const BrowseEntry& e : entries) {
        list.push_back(
            {{"name", e.name.toStdString()}, {"path", e.path.toStdString()}, {"isDirectory", e.isDirectory}});
    }
    const nlohmann::json doc = {{"path", chosen.toStdString()},
                                {"parent", withoutLastComponent(chosen).toStdString()},
                                {"entries", list}};
    try {
        return jsonResponse(200, kOk, QByteArray::fromStdString(doc.dump()));
    } catch (const std::exception& e) {
        return jsonResponse(500, QStringLiteral("Internal Error"), errorBody(e.what()));
    }
}

} // namespace

ConfigRouter::ConfigRouter(Dependencies deps) : m_deps(std::move(deps)) {
    if (m_deps.homePath.isEmpty()) {
        m_deps.homePath = QDir::homePath();
    }
}

bool ConfigRouter::isUuidText(const QString& text) {
    if (text.size() != 36) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-')) {
                return false;
            }
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

QString ConfigRouter::defaultMasterHost() {
    return QStringLiteral("master.") + QLatin1String(Constants::kPlaceholderMeshDomain);
}

QByteArray ConfigRouter::listAgentsStub() {
    return jsonResponse(
        200, kOk,
        QStringLiteral(
            R"({"agents":[],"source":"claude-agent-sdk","note":"Agent listing via Claude Agent SDK — not yet implemented"})")
            .toUtf8());
}

QByteArray ConfigRouter::health() const {
    const quint16 port = m_deps.port ? m_deps.port() : quint16(Constants::kConfigServerPort);
    return jsonResponse(
        200, kOk,
        QStringLiteral(R"({"status":"ok","server":"BrisvelConfigServer","port":%1})").arg(port).toUtf8());
}

QByteArray ConfigRouter::generateEndpointConfig() const {
    QString host =
        m_deps.preferences
            ? m_deps.preferences->text(QLatin1String(PrefKey::masterTailscaleDNS)).value_or(QString())
            : QString();
    if (host.isEmpty()) {
        host = defaultMasterHost();
    }
    while (host.startsWith(QLatin1Char('/'))) {
        host.remove(0, 1);
    }
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    const QString base = host.startsWith(QLatin1String("http")) ? host : QStringLiteral("http://") + host;
    const nlohmann::json doc = {
        {"antigravityEndpoint", (base + QStringLiteral(":8001")).toStdString()},
        {"claudeEndpoint", (base + QStringLiteral(":8001")).toStdString()},
        {"ollamaEndpoint", (base + QStringLiteral(":11434")).toStdString()},
        {"liteLLMEndpoint", (base + QStringLiteral(":4001")).toStdString()},
    };
    try {
        return jsonResponse(200, kOk, QByteArray::fromStdString(doc.dump(2)));
    } catch (const std::exception&) {
        return jsonResponse(500, QStringLiteral("Internal Server Error"),
                            QByteArrayLiteral(R"({"error":"Failed to generate config"})"));
    }
}

QCoro::Task<QByteArray> ConfigRouter::browseDirectory(std::optional<QString> path) {
    const QString home = m_deps.homePath;
    // Named, not a temporary inside the co_await: GCC 12 mishandles those.
    QFuture<QByteArray> listing =
        backgroundFuture([home, path]() { return listDirectory(home, path); });
    const QByteArray answer = co_await takeWhenDone(listing);
    co_return answer;
}

namespace {

// The target's path and query; a target that begins with "?" is all path.
std::pair<QString, QString> splitTarget(const std::string& target) {
    const QString text = QString::fromStdString(target);
    const qsizetype mark = text.indexOf(QLatin1Char('?'));
    if (mark < 0) {
        return {text, {}};
    }
    const QString path = text.left(mark);
    return path.isEmpty() ? std::pair{text.mid(mark + 1), QString()} : std::pair{path, text.mid(mark + 1)};
}

} // namespace

bool ConfigRouter::answersWithoutMainThread(const HttpRequest& request) {
    const std::string& method = request.method;
    if (request.header("Origin") || (method != "GET" && method != "POST" && method != "DELETE") ||
        (method == "POST" && !isJsonContentType(request.header("Content-Type")))) {
        return true;
    }
    const QString path = splitTarget(request.target).first;
    return path == QLatin1String("/health") || path == QLatin1String("/agents") ||
           path == QLatin1String("/browse");
}

QCoro::Task<QByteArray> ConfigRouter::routeConfigRequest(HttpRequest request) {
    // A page in a browser can reach this port; no cross-origin request is served.
    if (request.header("Origin")) {
        co_return jsonResponse(403, QStringLiteral("Forbidden"),
                               QByteArrayLiteral(R"({"error":"Cross-origin requests are not allowed"})"));
    }
    const std::string& method = request.method;
    if (method != "GET" && method != "POST" && method != "DELETE") {
        co_return methodNotAllowed(R"({"error":"Only GET, POST, and DELETE supported"})");
    }
    // A form post cannot carry this type without a preflight.
    if (method == "POST" && !isJsonContentType(request.header("Content-Type"))) {
        co_return jsonResponse(415, QStringLiteral("Unsupported Media Type"),
                               QByteArrayLiteral(R"({"error":"Content-Type must be application/json"})"));
    }

    const auto [path, query] = splitTarget(request.target);

    if (path == QLatin1String("/agents")) {
        co_return listAgentsStub();
    }
    if (path == QLatin1String("/browse")) {
        const auto params = confignode::parseQuery(query);
        std::optional<QString> requested;
        if (params.contains(QStringLiteral("path"))) {
            requested = params.value(QStringLiteral("path"));
        }
        co_return co_await browseDirectory(requested);
    }
    if (path == QLatin1String("/api/v2/database/sync")) {
        if (method == "DELETE") {
            co_return methodNotAllowed(R"({"error":"Only GET and POST supported"})");
        }
        if (!m_deps.snapshots) {
            if (method == "GET") {
                co_return jsonResponse(500, QStringLiteral("Internal Server Error"),
                                       QByteArrayLiteral(R"({"error":"Failed to dump database"})"));
            }
            co_return jsonResponse(500, QStringLiteral("Internal Server Error"),
                                   errorBody("Failed to merge database: the store is not available"));
        }
        if (method == "GET") {
            co_return co_await m_deps.snapshots->dumpDatabaseSnapshot();
        }
        co_return co_await m_deps.snapshots->mergeDatabaseSnapshot(std::move(request.body));
    }
    if (path == QLatin1String("/api/v2/config")) {
        if (method != "GET") {
            co_return methodNotAllowed(R"({"error":"Only GET supported"})");
        }
        co_return generateEndpointConfig();
    }
    static const QString sessionPrefix = QStringLiteral("/api/v2/database/session/");
    if (method == "DELETE" && path.startsWith(sessionPrefix)) {
        const QString id = path.mid(sessionPrefix.size());
        if (isUuidText(id)) {
            if (!m_deps.snapshots) {
                co_return jsonResponse(500, QStringLiteral("Internal Server Error"),
                                       errorBody("The store is not available"));
            }
            co_return co_await m_deps.snapshots->deleteSyncedSession(QUuid::fromString(id));
        }
    }
    if (path == QLatin1String("/health")) {
        co_return health();
    }
    co_return notFound();
}
