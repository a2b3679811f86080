#include "confignode/StoreSnapshotRoutes.h"

#include "app/core/AppLogger.h"
#include "confignode/BackgroundTask.h"
#include "confignode/HttpMessages.h"
#include "confignode/SnapshotSync.h"

#include <cstdio>
#include <memory>

namespace {

using confignode::errorBody;
using confignode::jsonResponse;

struct Decoded {
    std::shared_ptr<DatabaseSnapshotDTO> snapshot;
    std::string error;
};

struct Encoded {
    std::optional<std::string> text;
};

void printLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    AppLogger::shared().error(line, "ConfigServer");
}

QByteArray serverError(const QByteArray& body) { return jsonResponse(500, QStringLiteral("Internal Server Error"), body); }

} // namespace

StoreSnapshotRoutes::StoreSnapshotRoutes(ModelContext& context, Preferences& preferences)
    : m_context(context), m_preferences(preferences) {}

QCoro::Task<QByteArray> StoreSnapshotRoutes::dumpDatabaseSnapshot() {
    auto snapshot = std::make_shared<DatabaseSnapshotDTO>();
    try {
        *snapshot = buildSnapshot(m_context, m_preferences);
    } catch (const std::exception&) {
        co_return serverError(QByteArrayLiteral(R"({"error":"Failed to dump database"})"));
    }
    // Named: GCC 12 mishandles a capturing lambda temporary inside co_await.
    QFuture<Encoded> encoding = confignode::runInBackground([snapshot]() {
        try {
            return Encoded{encodeSnapshot(*snapshot)};
        } catch (const std::exception&) {
            return Encoded{};
        }
    });
    const Encoded encoded = co_await encoding;
    if (!encoded.text) {
        co_return serverError(QByteArrayLiteral(R"({"error":"Failed to dump database"})"));
    }
    co_return jsonResponse(200, QStringLiteral("OK"), QByteArray::fromStdString(*encoded.text));
}

QCoro::Task<QByteArray> StoreSnapshotRoutes::mergeDatabaseSnapshot(std::string body) {
    auto text = std::make_shared<std::string>(std::move(body));
    QFuture<Decoded> decoding = confignode::runInBackground([text]() {
        try {
            return Decoded{std::make_shared<DatabaseSnapshotDTO>(decodeSnapshot(*text)), {}};
        } catch (const std::exception& e) {
            return Decoded{nullptr, e.what()};
        }
    });
    const Decoded decoded = co_await decoding;
    std::string error = decoded.error;
    if (decoded.snapshot) {
        try {
            mergeSnapshot(*decoded.snapshot, m_context, m_preferences, MergeOrder::master);
            co_return jsonResponse(200, QStringLiteral("OK"), QByteArrayLiteral(R"({"status":"merged"})"));
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    printLine("ConfigServer Sync POST Error: " + error);
    co_return serverError(errorBody("Failed to merge database: " + error));
}

QCoro::Task<QByteArray> StoreSnapshotRoutes::deleteSyncedSession(QUuid id) {
    try {
        if (!deleteSessionRecordingTombstone(m_context, m_preferences, id)) {
            co_return jsonResponse(404, QStringLiteral("Not Found"), QByteArrayLiteral(R"({"error":"Session not found"})"));
        }
    } catch (const std::exception& e) {
        co_return serverError(errorBody(e.what()));
    }
    co_return jsonResponse(200, QStringLiteral("OK"), QByteArrayLiteral(R"({"status":"deleted"})"));
}
