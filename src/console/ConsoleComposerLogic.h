#pragma once

// The composer's rules, free of widgets: when sending is possible, what is
// sent, and which slash commands are suggested for the typed text.

#include "gateway/SkillDocuments.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace composer {

// The text as it is sent: without blanks and line breaks at both ends.
QString trimmedMessage(const QString& input);
// While the agent works the button stops it and is always enabled.
bool isSendDisabled(const QString& input, bool isStreaming, bool isConnected);
// The suggestion list is shown only for text starting with "/" and known commands.
bool showsSuggestions(const QString& input, bool hasCommands);
// Commands whose slash text starts with the first blank-separated word, ignoring case.
std::vector<SlashCommand> filteredCommands(const std::vector<SlashCommand>& commands, const QString& input);
// Picking a command replaces the whole text.
QString appliedSuggestion(const SlashCommand& command);
// The field after a send failed: the unsent text comes back, followed on a
// new line by whatever was typed since.
QString restoredInput(const QString& current, const QString& unsent);

} // namespace composer
