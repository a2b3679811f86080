#pragma once

// An image artifact's picture, scaled to fit with its aspect ratio and
// rounded corners, or the "Image unavailable" placeholder. The picture is read,
// decoded and scaled to the view off the main thread; until it arrives the
// area is empty, and after a resize the last scaled copy stands in until the
// new one comes.

#include "artifacts/Artifact.h"

#include <QImage>
#include <QWidget>

#include <memory>

class ArtifactImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, image, placeholder };

    ArtifactImageView(const Artifact& artifact, bool isMaster, QWidget* parent = nullptr);
    ArtifactImageView(std::shared_ptr<const Artifact> artifact, bool isMaster, QWidget* parent = nullptr);

    State state() const { return m_state; }
    // As decoded, at most kMaxShownImageSide on its longer side.
    const QImage& image() const { return m_image; }
    // What is painted: the picture scaled to the view (device pixels); null
    // until the first scaling is done.
    const QImage& shownImage() const { return m_scaled; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPicture(QImage image);
    QRectF targetRect() const;
    // Scales the picture to `pixels` on the thread pool, one scaling at a time.
    void scaleTo(QSize pixels);

    State m_state = State::loading;
    QImage m_image;
    QImage m_scaled;
    bool m_scaling = false;
    QWidget* m_placeholder = nullptr;
};
