#include "daemons/GatewayState.h"

#include "daemons/ProcessControl.h"

QString GatewayState::text() const {
    switch (m_kind) {
    case Kind::checking: return QStringLiteral("checking");
    case Kind::notInstalled: return QStringLiteral("notInstalled");
    case Kind::installing: return QStringLiteral("installing");
    case Kind::ready: return QStringLiteral("ready");
    case Kind::starting: return QStringLiteral("starting");
    case Kind::running: return QStringLiteral("running");
    case Kind::stopping: return QStringLiteral("stopping");
    case Kind::error: return QStringLiteral("error: ") + m_message;
    }
    return {};
}

bool ManagedDaemon::isAlive() const { return proc::isAlive(pid); }
