#include "console/ConsoleComposerLogic.h"

namespace composer {

QString trimmedMessage(const QString& input) {
    return input.trimmed();
}

bool isSendDisabled(const QString& input, bool isStreaming, bool isConnected) {
    if (isStreaming) {
        return false;
    }
    return trimmedMessage(input).isEmpty() || !isConnected;
}

bool showsSuggestions(const QString& input, bool hasCommands) {
    return hasCommands && input.startsWith(QLatin1Char('/'));
}

std::vector<SlashCommand> filteredCommands(const std::vector<SlashCommand>& commands, const QString& input) {
    // Only the blank splits words; tabs and line breaks stay inside the word.
    const QStringList words = input.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString query = (words.isEmpty() ? input : words.first()).toLower();
    std::vector<SlashCommand> out;
    for (const SlashCommand& c : commands) {
        if (QString::fromStdString(c.slashCommand).toLower().startsWith(query)) {
            out.push_back(c);
        }
    }
    return out;
}

QString appliedSuggestion(const SlashCommand& command) {
    return QString::fromStdString(command.slashCommand) + QLatin1Char(' ');
}

QString restoredInput(const QString& current, const QString& unsent) {
    if (current.trimmed().isEmpty()) {
        return unsent;
    }
    if (current.startsWith(unsent)) {
        return current; // already given back
    }
    return unsent + QLatin1Char('\n') + current;
}

} // namespace composer
