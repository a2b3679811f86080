#pragma once

// The indicator beside the console's connection state: a filled dot, or a
// small spinner while a reconnect is scheduled. The spinner turns only while
// it is shown.

#include <QColor>
#include <QTimer>
#include <QWidget>

class ConsoleStatusIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleStatusIndicator(QWidget* parent = nullptr);

    void showDot(const QColor& color);
    void showSpinner(const QColor& color);
    bool isSpinning() const { return m_spinning; }
    QColor color() const { return m_color; }
    // The spinner's turn, in steps of one twelfth.
    int step() const { return m_step; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QColor m_color;
    bool m_spinning = false;
    int m_step = 0;
    QTimer m_turn;
};
