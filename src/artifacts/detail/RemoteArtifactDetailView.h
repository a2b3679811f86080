#pragma once

// What the artifacts page's overlay shows for the selected artifact: the
// artifact's full document loaded from the gateway, shown in the detail
// view; until then a loading page, and an error page when the load fails.
// Closing, deleting and the full-screen switch go to the page's callbacks,
// passed on unchanged.

#include "artifacts/detail/ArtifactDetailModel.h"

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>

class ArtifactDetailView;
class QLabel;
class QStackedLayout;

class RemoteArtifactDetailView : public QWidget {
    Q_OBJECT
public:
    // `listed` is the record the page shows: its id is loaded, its title is
    // the last resort for the loaded one, and its kind (the list's rule) is
    // kept. The load starts when the view first comes on screen.
    RemoteArtifactDetailView(RuntimeController& controller, Artifact listed, FullscreenBinding isFullscreen,
                             ArtifactDetailCallbacks callbacks, bool isMaster, QWidget* parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& error() const { return m_error; }
    // The loaded record, shared with the detail (null until loaded).
    const std::shared_ptr<const Artifact>& artifact() const { return m_artifact; }
    ArtifactDetailView* detail() const { return m_detail; }
    QWidget* loadingPage() const { return m_loadingPage; }
    QWidget* errorPage() const { return m_errorPage; }
    QLabel* errorLabel() const { return m_errorText; }

    // The time an unreadable creation date stands for; tests fix it.
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

signals:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void showState();

    RuntimeController& m_controller;
    Artifact m_listed;
    FullscreenBinding m_isFullscreen;
    ArtifactDetailCallbacks m_callbacks;
    bool m_isMaster;
    std::function<QDateTime()> m_now;

    std::shared_ptr<const Artifact> m_artifact;
    bool m_isLoading = true;
    std::optional<QString> m_error;
    bool m_started = false;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QLabel* m_errorText = nullptr;
    ArtifactDetailView* m_detail = nullptr;
};
