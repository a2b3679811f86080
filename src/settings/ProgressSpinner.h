#pragma once

// A small indeterminate spinner: twelve spokes whose brightness turns. It
// turns only while shown, so hidden progress rows cost no timer ticks.

#include <QTimer>
#include <QWidget>

class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    // `diameter` in device-independent pixels.
    explicit ProgressSpinner(int diameter, QWidget* parent = nullptr);
    bool isSpinning() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_step = 0;
    QTimer m_timer;
};
