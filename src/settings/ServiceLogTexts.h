#pragma once

// The two texts the service log popover shows for a service: its captured
// standard output and standard error, secrets redacted, or the fallbacks
// when nothing was recorded. An entry that exists but is empty stays empty.

#include <QMap>
#include <QString>

#include <functional>

struct ServiceLogTexts {
    QString out;
    QString err;

    static QString noStdout() { return QStringLiteral("No stdout logs"); }
    static QString noStderr() { return QStringLiteral("No stderr logs"); }

    static ServiceLogTexts of(const QMap<QString, QString>& stdoutTails,
                              const QMap<QString, QString>& stderrTails, const QString& serviceId,
                              const std::function<QString(const QString&)>& redact) {
        const auto pick = [&](const QMap<QString, QString>& tails, const QString& fallback) {
            const auto it = tails.constFind(serviceId);
            if (it == tails.cend()) {
                return fallback;
            }
            return redact ? redact(*it) : *it;
        };
        return {pick(stdoutTails, noStdout()), pick(stderrTails, noStderr())};
    }
};
