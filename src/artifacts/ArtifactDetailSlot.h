#pragma once

// What the artifacts page's overlay shows for the selected artifact. The
// overlay asks one factory for the card's content, giving it the artifact's
// id and title, the page's fullscreen flag and the two callbacks; the remote
// artifact detail plugs in here. Until then the card is the frame alone:
// the title, a fullscreen switch and a close control.

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QToolButton;

struct ArtifactDetailRequest {
    std::string artifactId;
    QString title;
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
