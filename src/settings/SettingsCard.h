#pragma once

// The settings page's card: an icon, a title, an optional subtitle that wraps,
// and the card's content below, on a rounded surface with a faint shadow.
// Colours are resolved at paint time, so a change of appearance recolours it.

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

class SettingsCard : public QWidget {
    Q_OBJECT
public:
    // `content` may be null and set later; the card takes ownership.
    SettingsCard(const QString& title, const QString& subtitle, const QString& icon,
                 QWidget* content = nullptr, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString icon() const { return m_icon; }
    QWidget* content() const { return m_content; }

    void setSubtitle(const QString& subtitle);
    // Replaces the content; the previous content is deleted.
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QString m_title;
    QString m_subtitle;
    QString m_icon;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};
