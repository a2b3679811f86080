#pragma once

// The console benchmarks' gateway: every call answers at once with nothing,
// so what is measured is the console's own work.

#include "console/ConsoleServices.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

class NoGateway : public ConsoleGatewayApi {
public:
    QString rootURL() const override { return QStringLiteral("http://127.0.0.1:9"); }
    QCoro::Task<void> sendMessage(std::string, std::string) override { co_return; }
    QCoro::Task<void> interruptSession(std::string) override { co_return; }
    QCoro::Task<void> resumeSession(std::string) override { co_return; }
    QCoro::Task<void> authorizeToolCall(std::string, std::string, std::string, std::string) override {
        co_return;
    }
    QCoro::Task<void> answerInteractivePrompt(std::string, std::string,
                                              std::vector<InteractivePromptResponseItem>, bool) override {
        co_return;
    }
    QCoro::Task<std::vector<GatewayArtifact>> listSessionArtifacts(std::string) override { co_return {}; }
    QCoro::Task<SessionDetails> getSessionDetails(std::string) override { co_return SessionDetails{}; }
    QCoro::Task<std::vector<SlashCommand>> listSlashCommands(std::string, RuntimeKind) override {
        co_return {};
    }
    QCoro::Task<QByteArray> exportArtifact(std::string) override { co_return QByteArray(); }
};
