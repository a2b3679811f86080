#pragma once

// One pass of the system-health panel's checks, without widgets: the file
// checks in the home folder, the loopback ports of this machine's gateway and
// proxy (a Master only), then the gateway's health document through the
// runtime controller. The file and port statuses are written before the
// health request starts, so they show while "Provider Checks" still reads
// "Checking...".

#include "diagnostics/SystemHealthContent.h"

#include <QObject>
#include <QStringList>

#include <cstdint>

class RuntimeController;

class SystemHealthChecks : public QObject {
    Q_OBJECT
public:
    struct Places {
        QString home;
        // Where the uv tool may be, in order.
        QStringList uvCandidates;
    };
    // The user's home folder and the daemon supervisor's list of uv places.
    static Places defaultPlaces();

    SystemHealthChecks(RuntimeController& controller, Places places, QObject* parent = nullptr);

    const SystemHealthStatuses& statuses() const { return m_statuses; }

    // One pass; the statuses start again from "Checking...".
    QCoro::Task<void> run();
    // The panel went away: a pass under way writes nothing more.
    void cancel();

signals:
    void changed();

private:
    RuntimeController& m_controller;
    Places m_places;
    SystemHealthStatuses m_statuses;
    std::uint64_t m_generation = 0;
};
