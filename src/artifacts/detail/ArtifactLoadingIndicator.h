#pragma once

// The circular indeterminate indicator of the artifact views, in the accent
// colour at 1.5 times the usual size, and the loading stack built on it: the
// indicator over "Loading artifact...".

#include <QWidget>

class ArtifactLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ArtifactLoadingIndicator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_angle = 0;
};

// Adds the indicator and the text, centred, to `stack` (a vertical layout).
class QVBoxLayout;
void addArtifactLoadingRows(QVBoxLayout* stack);
