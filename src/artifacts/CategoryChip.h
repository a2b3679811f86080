#pragma once

// One capsule of the artifact type filter: its label verbatim, drawn filled
// with the accent colour when selected. A tap runs the action once; the chip
// changes nothing itself (the page rebuilds the chips with the new choice).

#include <QAbstractButton>

#include <functional>

class CategoryChip : public QAbstractButton {
    Q_OBJECT
public:
    CategoryChip(QString label, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    QString label() const { return text(); }
    bool isSelected() const { return m_isSelected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isSelected;
    std::function<void()> m_action;
};
