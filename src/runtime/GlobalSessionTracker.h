#pragma once

// Keeps a local session's token counts and estimated cost in step with the
// telemetry updates it is handed. The window gives it the store's main
// context each time its content is shown; without one it updates nothing.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

#include "store/ModelContext.h"

struct SessionTelemetryUpdate {
    QString sessionId; // a UUID text
    std::optional<std::int64_t> totalTokens;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
};

class GlobalSessionTracker : public QObject {
    Q_OBJECT
public:
    static GlobalSessionTracker& shared();
    explicit GlobalSessionTracker(QObject* parent = nullptr);

    void setModelContext(ModelContext* context) { m_context = context; }
    ModelContext* modelContext() const { return m_context.data(); }

    // Writes each count of at least 1 that differs from the stored one, then
    // the cost from the agent's model price (input and output when either is
    // known, else the total), and saves. Failures are logged, never thrown.
    void handleTelemetryUpdate(const SessionTelemetryUpdate& update);

private:
    QPointer<ModelContext> m_context;
};
