/*
 * Decides which refusals get a log line now and which are only counted. note() gives a line for
 * the first one and counts those that follow within the interval; the next line, from note() or
 * sweep(), carries the count and starts a new interval. Entries are erased only in sweep(), so it
 * has to be called regularly.
 */
#include "confignode/RefusalLog.h"

RefusalLog::RefusalLog(double intervalSeconds, int maxPeers)
    : m_interval(intervalSeconds), m_maxPeers(maxPeers) {}

QString RefusalLog::line(const QString& key, int count) {
    if (count <= 1) {
        return QStringLiteral("ConfigServer: ") + key;
    }
    return QStringLiteral("ConfigServer: %1 (%2 times since the last report)").arg(key).arg(count);
}

QString RefusalLog::note(const QString& reason, const QString& peer, double now) {
    QString key = reason + QLatin1Char(' ') + peer;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        if (m_entries.size() >= m_maxPeers) {
            // Many addresses at once: the rest share one entry, still counted.
            key = reason + QStringLiteral(" other peers");
            it = m_entries.find(key);
        }
        if (it == m_entries.end()) {
            m_entries.insert(key, Entry{now, 0});
            return line(key, 1);
        }
    }
    Entry& entry = it.value();
    if (now - entry.lastWritten < m_interval) {
        ++entry.unwritten;
        return {};
    }
    // The refusal being noted counts too: 4 held back give "5 times".
    const int count = entry.unwritten + 1;
    entry = Entry{now, 0};
    return line(key, count);
}

QStringList RefusalLog::sweep(double now) {
    QStringList lines;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (now - it->lastWritten < m_interval) {
            ++it;
            continue;
        }
        if (it->unwritten == 0) {
            it = m_entries.erase(it);
            continue;
        }
        lines.append(line(it.key(), it->unwritten));
        it.value() = Entry{now, 0};
        ++it;
    }
    return lines;
}
