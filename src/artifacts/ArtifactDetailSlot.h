#pragma once

// What the artifacts page's overlay shows for the selected artifact. The
// overlay asks one factory for the card's content, giving it the artifact as
// listed, the page's fullscreen flag and the two callbacks. The application
// plugs the remote artifact detail in here (it links the web views, which
// this library does not); without it the card is the frame alone: the
// title, a fullscreen switch and a close control.

#include "artifacts/Artifact.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

struct ArtifactDetailRequest {
    std::string artifactId;
    QString title;
    std::optional<Artifact> artifact; // the record as the page lists it
    // The page's flag, kept for the next artifact; the content may switch it.
    std::function<bool()> isFullscreen;
    std::function<void(bool)> setFullscreen;
    // Both are bound to this artifact: called late, for an artifact no longer
    // shown, they close nothing.
    std::function<void()> onClose;
    std::function<void()> onDelete;
};

using ArtifactDetailFactory = std::function<QWidget*(const ArtifactDetailRequest&)>;

// The content the page uses in the running application.
ArtifactDetailFactory standardArtifactDetailFactory();

// The card's frame without a body: a header with the title, the fullscreen
// switch and the close button over an empty surface.
class ArtifactDetailFrame : public QWidget {
    Q_OBJECT
public:
    explicit ArtifactDetailFrame(ArtifactDetailRequest request, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QToolButton* fullscreenButton() const { return m_fullscreen; }
    QToolButton* closeButton() const { return m_close; }

private:
    void showFullscreenState();

    ArtifactDetailRequest m_request;
    QLabel* m_title = nullptr;
    QToolButton* m_fullscreen = nullptr;
    QToolButton* m_close = nullptr;
};
