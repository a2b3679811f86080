#pragma once

// A busy indicator and its label on a rounded card of the theme's surface
// colour, shown over a page while it waits ("Loading sessions...",
// "Creating session…"). The card is painted, so it follows the appearance.

#include <QWidget>

class QLabel;

class BusyCard : public QWidget {
    Q_OBJECT
public:
    explicit BusyCard(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label = nullptr;
};
