#include "artifacts/ArtifactsPageModel.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "core/DetachedTask.h"
#include "core/ErrorText.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"
#include "store/AgentSession.h"
#include "store/ModelContext.h"

#include <QMetaObject>

#include <algorithm>

ArtifactsPageModel::ArtifactsPageModel(RuntimeController& controller, ModelContext& context, EventBus& bus,
                                       const Clock& clock, QObject* parent)
    : QObject(parent), m_controller(controller), m_context(context), m_bus(bus), m_clock(clock) {
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, [this] { startDetached(runLoop(m_loop)); });
    connect(&m_context, &ModelContext::didSave, this, [this](const QStringList& names) {
        if (names.contains(QString::fromStdString(AgentSession::entityDescription().name))) {
            reloadSessions();
        }
    });
    reloadSessions();
}

ArtifactsPageModel::~ArtifactsPageModel() {
    *m_alive = false;
}

std::vector<Artifact> ArtifactsPageModel::filteredArtifacts() const {
    return filterArtifacts(m_artifacts, m_filterType, m_searchText);
}

std::vector<WorkspaceArtifactGroup> ArtifactsPageModel::groupedArtifacts() const {
    return groupArtifacts(filterArtifactsInPlace(m_artifacts, m_filterType, m_searchText), m_sessions);
}

ArtifactsBodyState ArtifactsPageModel::bodyState() const {
    if (m_isLoading) {
        return ArtifactsBodyState::loading;
    }
    if (m_loadErrorMessage && m_artifacts.empty()) {
        return ArtifactsBodyState::error;
    }
    const bool anyShown = std::any_of(m_artifacts.begin(), m_artifacts.end(), [this](const Artifact& a) {
        return (!m_filterType || a.type() == *m_filterType) &&
               (m_searchText.isEmpty() || matchesSearch(a, m_searchText));
    });
    return anyShown ? ArtifactsBodyState::list : ArtifactsBodyState::empty;
}

ArtifactSummary ArtifactsPageModel::summary() const {
    return summarizeArtifacts(m_artifacts);
}

QString ArtifactsPageModel::emptyDescription() const {
    if (!m_filterType && m_searchText.isEmpty()) {
        return QStringLiteral("Files created by agents during sessions will appear here.");
    }
    return QStringLiteral("No artifacts match your current filter.");
}

void ArtifactsPageModel::setFilterType(std::optional<ArtifactType> type) {
    if (type == m_filterType) {
        return;
    }
    m_filterType = type;
    emit listChanged();
}

void ArtifactsPageModel::setSearchText(const QString& text) {
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit listChanged();
}

void ArtifactsPageModel::setFullscreen(bool fullscreen) {
    if (fullscreen == m_isFullscreen) {
        return;
    }
    m_isFullscreen = fullscreen;
    emit fullscreenChanged(fullscreen);
}

void ArtifactsPageModel::dismissErrorAlert() {
    if (m_showErrorAlert) {
        m_showErrorAlert = false;
        emit stateChanged();
    }
}

void ArtifactsPageModel::startLoad(bool silent) {
    startDetached(loadArtifacts(silent));
}

QCoro::Task<void> ArtifactsPageModel::loadArtifacts(bool silent) {
    auto alive = m_alive;
    if (!silent) {
        m_isLoading = true;
        m_loadErrorMessage.reset();
        emit stateChanged();
    }
    std::vector<GatewayArtifact> documents;
    std::exception_ptr failure;
    try {
        // The listing is this page's own: a page left before the answer ends
        // it, so it holds no connection the next page needs.
        auto listing = [this] {
            const GatewayRequestOwner owned(this);
            return m_controller.listArtifacts();
        }();
        GatewayArtifactListResponse response = co_await std::move(listing);
        documents = std::move(response.artifacts);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (failure) {
        if (silent) {
            co_return;
        }
        const QString message = describeErrorText(failure);
        m_loadErrorMessage = message;
        m_errorMessage = message;
        m_errorId = newUuidText();
        m_showErrorAlert = true;
        m_isLoading = false;
        emit stateChanged();
        co_return;
    }
    m_firstSeen.retainOnly(documents);
    std::vector<Artifact> artifacts = buildArtifacts(documents, m_sessions, m_firstSeen, m_clock.now());
    if (silent) {
        if (artifacts != m_artifacts) {
            m_artifacts = std::move(artifacts);
            emit listChanged();
        }
        co_return;
    }
    m_artifacts = std::move(artifacts);
    m_isLoading = false;
    emit listChanged();
    emit stateChanged();
}

void ArtifactsPageModel::setShown(bool shown) {
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    ++m_loop;
    m_tick.stop();
    if (!shown) {
        m_subscription.cancel();
        return;
    }
    m_subscription = m_bus.subscribe([this](const AppRuntimeEvent& event) {
        const auto* changed = event.as<AppRuntimeEvent::ResourceChanged>();
        if (!changed || changed->resourceType != "artifact") {
            return;
        }
        // The bus may publish from inside another handler: load after it.
        QMetaObject::invokeMethod(
            this, [this] { startLoad(true); }, Qt::QueuedConnection);
    });
    const std::uint64_t loop = m_loop;
    startDetached(
        [](ArtifactsPageModel* self, std::uint64_t loop, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            co_await self->loadArtifacts(false);
            if (*alive) {
                self->scheduleTick(loop);
            }
        }(this, loop, m_alive));
}

QCoro::Task<void> ArtifactsPageModel::runLoop(std::uint64_t loop) {
    auto alive = m_alive;
    co_await loadArtifacts(true);
    if (*alive) {
        scheduleTick(loop);
    }
}

void ArtifactsPageModel::scheduleTick(std::uint64_t loop) {
    if (m_shown && loop == m_loop) {
        m_tick.start(m_refreshInterval);
    }
}

void ArtifactsPageModel::closeArtifact(const std::string& artifactId) {
    const auto& selected = m_selection.selected();
    if (selected && selected->id() == artifactId) {
        m_selection.clear();
    }
}

void ArtifactsPageModel::deleteArtifact(const std::string& artifactId) {
    const auto removed = std::erase_if(m_artifacts, [&](const Artifact& a) { return a.id() == artifactId; });
    if (removed > 0) {
        emit listChanged();
    }
    closeArtifact(artifactId);
}

void ArtifactsPageModel::reloadSessions() {
    std::vector<ArtifactSessionInfo> infos;
    try {
        const auto stored = m_context.fetch<AgentSession>();
        infos.reserve(stored.size());
        for (const auto& session : stored) {
            infos.push_back(
                {session->id(), session->title(), session->workspaceId(), session->workspaceName()});
        }
    } catch (const std::exception& e) {
        AppLogger::shared().error(std::string("Failed to read the stored sessions: ") + e.what(),
                                  "Artifacts");
        return;
    }
    ArtifactSessionIndex index(std::move(infos));
    if (index == m_sessions) {
        return;
    }
    m_sessions = std::move(index);
    emit listChanged();
}
