#pragma once

// The state and actions of one artifact detail, without widgets: copy with
// its confirmation, export into a fresh private folder, delete on the gateway
// (never the file on disk). Export and delete run to their end after the
// detail is gone; a delete that succeeds then still calls the callbacks,
// which are bound to this artifact by whoever made the detail.

#include "artifacts/Artifact.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class RuntimeController;

// The presenter's full-screen flag: read and written through it.
struct FullscreenBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

struct ArtifactDetailCallbacks {
    std::function<void()> onClose;
    std::function<void()> onDelete; // may be empty
};

class ArtifactDetailModel : public QObject {
    Q_OBJECT
public:
    // Runs `work` after `delay` on the main thread; tests pass their own.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
    static constexpr std::chrono::milliseconds kCopiedFor{1500};

    ArtifactDetailModel(RuntimeController& controller, Artifact artifact, ArtifactDetailCallbacks callbacks,
                        bool isMaster, QObject* parent = nullptr);
    // The record as the caller holds it: a large embedded file is not copied.
    ArtifactDetailModel(RuntimeController& controller, std::shared_ptr<const Artifact> artifact,
                        ArtifactDetailCallbacks callbacks, bool isMaster, QObject* parent = nullptr);

    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }

    const Artifact& artifact() const { return *m_artifact; }
    // Shared with background work that may outlive the model, without a copy.
    std::shared_ptr<const Artifact> sharedArtifact() const { return m_artifact; }
    bool isMaster() const { return m_isMaster; }

    bool showCopied() const { return m_showCopied; }
    bool isExporting() const { return m_isExporting; }
    const std::optional<QString>& exportedFilePath() const { return m_exportedFilePath; }
    const std::optional<QString>& exportError() const { return m_exportError; }
    bool isDeletingArtifact() const { return m_isDeleting; }
    const std::optional<QString>& deleteError() const { return m_deleteError; }

    // Puts the content on the clipboard; the confirmation shows for 1.5 s
    // after each copy (each copy schedules its own reset).
    void copyContent();
    void exportArtifact();
    Q_INVOKABLE void deleteArtifact();
    void clearExportError();
    void clearDeleteError();
    void close();

signals:
    void changed();

private:
    RuntimeController& m_controller;
    std::shared_ptr<const Artifact> m_artifact;
    ArtifactDetailCallbacks m_callbacks;
    bool m_isMaster;
    Scheduler m_schedule;

    bool m_showCopied = false;
    bool m_isExporting = false;
    std::optional<QString> m_exportedFilePath;
    std::optional<QString> m_exportError;
    bool m_isDeleting = false;
    std::optional<QString> m_deleteError;
};
