#pragma once

// The supervisor's value types: one engine's state, a daemon this process
// launched, and a port found held by a foreign process.

#include <QDateTime>
#include <QString>

#include <sys/types.h>

class GatewayState {
public:
    enum class Kind { checking, notInstalled, installing, ready, starting, running, stopping, error };

    GatewayState() = default;
    static GatewayState checking() { return GatewayState(Kind::checking); }
    static GatewayState notInstalled() { return GatewayState(Kind::notInstalled); }
    static GatewayState installing() { return GatewayState(Kind::installing); }
    static GatewayState ready() { return GatewayState(Kind::ready); }
    static GatewayState starting() { return GatewayState(Kind::starting); }
    static GatewayState running() { return GatewayState(Kind::running); }
    static GatewayState stopping() { return GatewayState(Kind::stopping); }
    static GatewayState error(QString message) { return GatewayState(Kind::error, std::move(message)); }

    Kind kind() const { return m_kind; }
    bool is(Kind k) const { return m_kind == k; }
    bool isError() const { return m_kind == Kind::error; }
    // The message of an error, empty otherwise.
    const QString& message() const { return m_message; }
    // "running", "notInstalled", ... or "error: " followed by the message.
    QString text() const;

    bool operator==(const GatewayState& o) const {
        return m_kind == o.m_kind && (m_kind != Kind::error || m_message == o.m_message);
    }
    bool operator!=(const GatewayState& o) const { return !(*this == o); }

private:
    explicit GatewayState(Kind k, QString message = {}) : m_kind(k), m_message(std::move(message)) {}
    Kind m_kind = Kind::checking;
    QString m_message;
};

// A daemon that this application process spawned.
struct ManagedDaemon {
    pid_t pid = 0;
    pid_t pgid = 0;
    QString kind;          // "gateway" or "litellm"
    qint64 port = 0;
    QString command;       // argument list joined with single blanks
    QDateTime launchedAt;
    // Start time of the process in clock ticks since boot; together with the
    // pid it tells this process apart from a later one that reuses the pid.
    qint64 startTime = 0;

    // Signal 0 succeeds and the process is not a zombie.
    bool isAlive() const;
};

struct PortConflict {
    qint64 port = 0;
    pid_t occupyingPID = 0;
    QString occupyingCommand;
    QString suggestion;
};
