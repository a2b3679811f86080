#pragma once

// Texts the two session lists show, without widgets: the gateway session
// row's title, agent line and status capsule, the local session's id and
// creation label, and what a deletion the gateway did but this computer
// could not says.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <string>

namespace SessionTexts {

// The title, else "Session: " and the first 8 characters of the id.
QString gatewayRowTitle(const std::string& id, const std::optional<std::string>& title);
// "Agent: " and the agent id, empty or not.
QString agentLine(const std::string& agentId);
// Each word's first letter upper case, the others lower case.
QString capitalizedStatus(const std::string& status);
// Only the exact text "running" counts as running.
bool isRunningStatus(const std::string& status);

// The abbreviated date and short time of the user's locale ("Dec 13, 2026, 1:37 PM").
QString creationLabel(const QDateTime& createdAt);

// The failure of a session's deletion on this computer after the gateway
// deleted it: "failed" alone would hide that the gateway's half is done.
QString deletedByTheGatewayOnly(const std::string& localError);

} // namespace SessionTexts
