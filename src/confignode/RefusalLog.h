#pragma once

// Keeps the log readable under a flood of refused connections: one line per
// peer and reason per interval, carrying how many were refused since the
// line before. Times are monotonic seconds from the caller's clock.

#include <QHash>
#include <QString>
#include <QStringList>

class RefusalLog {
public:
    explicit RefusalLog(double intervalSeconds = 60.0, int maxPeers = 1024);

    // A refusal of `peer` for `reason` ("Refused connection from", ...).
    // Returns the line to write now, or an empty text while throttled.
    QString note(const QString& reason, const QString& peer, double now);
    // Lines for peers whose interval has run out with refusals not yet
    // written, so a flood that stops still gets its count; forgets peers
    // with nothing left to write.
    QStringList sweep(double now);

private:
    struct Entry {
        double lastWritten = 0;
        int unwritten = 0;
    };
    static QString line(const QString& key, int count);

    double m_interval;
    int m_maxPeers;
    // Key: reason + " " + peer.
    QHash<QString, Entry> m_entries;
};
