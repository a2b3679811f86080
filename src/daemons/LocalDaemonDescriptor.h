#pragma once

// The static description of the five local services a node may run, and the
// ports the detection tries for each.

#include <QString>
#include <QStringList>

#include <vector>

struct LocalDaemonDescriptor {
    QString id;
    QString displayName;
    QStringList processNameHints;
    int defaultPort = 0;
    QStringList healthPaths;
    bool required = false;
};

// gateway, claudeGateway, ollama, litellm, configServer, in this order.
const std::vector<LocalDaemonDescriptor>& localDaemonDescriptors();
const LocalDaemonDescriptor* findLocalDaemonDescriptor(const QString& id);
// The ports the detection tries after the configured one, in order.
std::vector<int> candidatePorts(const LocalDaemonDescriptor& descriptor);
