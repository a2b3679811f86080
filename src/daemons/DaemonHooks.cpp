#include "daemons/DaemonHooks.h"

QString DaemonSecrets::defaultProxyMasterKey() { return QStringLiteral("sk-brisvel-localhost"); }

QCoro::Task<QString> DaemonSecrets::proxyMasterKey() { co_return defaultProxyMasterKey(); }

QCoro::Task<std::optional<QString>> DaemonSecrets::providerApiKey(QString) { co_return std::nullopt; }

QCoro::Task<std::optional<QString>> DaemonSecrets::namedKey(QString) { co_return std::nullopt; }
