#pragma once

// A field of a process's /proc/<pid>/smaps_rollup, for the benchmarks that
// report memory.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <optional>

// The field ("Pss:", "Rss:", "Pss_Anon:") in KiB; nothing when the file
// cannot be read or has no such line.
inline std::optional<double> smapsRollupKiB(const char* field,
                                            const QString& path = QStringLiteral("/proc/self/smaps_rollup")) {
    QFile rollup(path);
    if (!rollup.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const auto length = static_cast<qsizetype>(std::strlen(field));
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(length).trimmed().split(' ').front().toDouble();
        }
    }
    return std::nullopt;
}
