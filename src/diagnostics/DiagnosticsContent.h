#pragma once

// What the Diagnostics page shows, worked out from the documents alone: the
// metric tiles, the audit rows with their times, and the export address. No
// widget includes, so every rule is tested headless; DiagnosticsView only
// draws these values.

#include "gateway/DiagnosticsDocuments.h"

#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

struct MetricTileContent {
    QString title;
    QString value;
    bool operator==(const MetricTileContent&) const = default;
};

struct AuditRowContent {
    QString id;
    QString badge;
    QString action;
    QString time;
    std::optional<QString> summary;
    QString trace;
    // A divider follows every row but the last.
    bool dividerBelow = false;
    bool operator==(const AuditRowContent&) const = default;
};

namespace DiagnosticsContent {

inline const QString title = QStringLiteral("Diagnostics & Observability");
inline const QString refreshIcon = QStringLiteral("arrow.clockwise");
inline const QString exportTitle = QStringLiteral("Export CSV");
inline const QString loadingText = QStringLiteral("Loading diagnostics...");
inline const QString metricsTitle = QStringLiteral("Metrics Overview");
inline const QString auditTitle = QStringLiteral("Audit Logs (Latest 50)");
inline const QString emptyAuditTitle = QStringLiteral("No audit logs available");
inline const QString emptyAuditIcon = QStringLiteral("doc.text.magnifyingglass");
inline const QString traceLabel = QStringLiteral("Trace:");
inline const QString errorTitle = QStringLiteral("Error");
inline constexpr int auditLimit = 50;
inline constexpr int traceLength = 8;

// The eight tiles in their fixed order; numbers in the C locale.
std::vector<MetricTileContent> metricTiles(const DiagnosticMetrics& metrics);
// "Sessions, 12".
QString tileAccessibleName(const MetricTileContent& tile);

// The locale's short date and medium time (with seconds, without the zone),
// in the local time zone, for a strict ISO 8601 text; any other text as it
// came.
QString formatTimestamp(const QString& createdAt, const QLocale& locale = QLocale());

// One row per record, in the order received; nothing is cut.
std::vector<AuditRowContent> auditRows(const std::vector<AuditLogRecord>& records,
                                       const QLocale& locale = QLocale());

// The gateway client's base address followed by "/audit/export"; nothing
// when that is no valid address.
std::optional<QUrl> exportAddress(const QUrl& baseURL);

// "Failed to load diagnostics: " and the failure's description.
QString loadFailureMessage(const QString& description);

} // namespace DiagnosticsContent
