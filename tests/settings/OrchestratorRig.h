#pragma once

// A supervisor on a temporary home for the orchestrator card and the setup
// page: the fake daemon plays every program, every service listens on a free
// loopback port, and the node is a Master. Finders for what the views show.

#include "DaemonTestFixture.h"

#include <QString>

#include <ostream>

// Readable QString values in failure messages of this area's tests.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class QLabel;
class QPushButton;
class QWidget;

namespace orchestratortest {

class OrchestratorRig {
public:
    enum class Launch {
        // The packaged gateway: every engine but the model server is installed.
        packaged,
        // A gateway source folder run with uv, after an import check.
        fromSourceFolder,
        // Only a system interpreter and the model server.
        nothingInstalled,
    };
    explicit OrchestratorRig(daemontest::FakeHome& home, Launch launch = Launch::packaged);
    // Waits for the supervisor's work to end before it goes.
    ~OrchestratorRig();

    // The installation check, awaited.
    void check();
    // Installs the gateway's Python environment and waits for it.
    void createVenv();
    // Waits until `count` start pipelines have ended since the rig was made,
    // and no start or stop holds the gate.
    bool waitPipelines(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool waitSettled() { return waitPipelines(1); }

    daemontest::Harness h;
    int pipelinesDone = 0;
};

// The status text of the card's row labelled `label`.
QString statusOf(QWidget& view, const char* label);
// The status text of the setup page's row labelled `label`.
QString setupStatusOf(QWidget& page, const char* label);
// The visible button or label with exactly this text, or null.
QPushButton* visibleButton(QWidget& root, const QString& text);
QPushButton* visibleButton(QWidget& root, const char* text);
QLabel* visibleLabel(QWidget& root, const QString& text);
QLabel* visibleLabel(QWidget& root, const char* text);
bool visibleLabelIn(QWidget& root, const char* text);

} // namespace orchestratortest
