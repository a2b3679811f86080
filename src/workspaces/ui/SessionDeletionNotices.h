#pragma once

// The two notices a workspace detail sends after deleting a session here:
// DELETE sessions/{id} to the gateway (through the runtime facade, see
// WorkspaceDetailModel) and DELETE /api/v2/database/session/{id} to the
// Master's config server, built here. Neither is awaited by the page.

#include <QString>
#include <QUrl>

#include <optional>

class Preferences;

namespace SessionDeletionNotices {

// The config server's session-delete URL: the host of `configServerEndpoint`
// (or of `antigravityEndpoint` when that is absent), the port of
// `configServerEndpoint` when it names one, else the config server's default
// port. Nothing when both keys are absent or no host can be read.
std::optional<QUrl> configServerNoticeUrl(const Preferences& preferences, const QString& sessionId);

// Sends the DELETE and forgets it: every answer and failure is dropped. The
// request outlives the page that started it (a minute at most).
void sendConfigServerNotice(const QUrl& url);

} // namespace SessionDeletionNotices
