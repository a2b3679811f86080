#pragma once

// An image artifact's picture, scaled to fit with its aspect ratio and
// rounded corners, or the "Image unavailable" placeholder. A local file is
// read and decoded off the main thread; until it arrives the area is empty.

#include "artifacts/Artifact.h"

#include <QImage>
#include <QWidget>

class ArtifactImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, image, placeholder };

    ArtifactImageView(const Artifact& artifact, bool isMaster, QWidget* parent = nullptr);

    State state() const { return m_state; }
    const QImage& image() const { return m_image; }

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(QImage image);

    State m_state = State::loading;
    QImage m_image;
    QWidget* m_placeholder = nullptr;
};
