#pragma once

// The help sheet of the settings page: four setup guides, each a card that
// expands and collapses on a click of its header, and "Done". The texts are
// fixed; the sheet shows no state of the system.

#include <QString>
#include <QUrl>
#include <QWidget>

class QAbstractButton;
class QDialog;
class QLabel;
class QPushButton;

// A guide: the header (icon, title, chevron) always shown; below it, while
// expanded, a divider and the body. Starts collapsed.
class HelpCard : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `body`.
    HelpCard(const QString& title, const QString& icon, QWidget* body, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }
    QAbstractButton* header() const { return m_header; }
    QWidget* body() const { return m_bodyHost; }
    // The chevron's rotation in degrees: 90 while expanded, else 0.
    int chevronRotation() const { return m_expanded ? 90 : 0; }

signals:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    bool m_expanded = false;
    QAbstractButton* m_header = nullptr;
    QWidget* m_bodyHost = nullptr;
};

class HelpCenterView : public QWidget {
    Q_OBJECT
public:
    explicit HelpCenterView(QWidget* parent = nullptr);

    // The mesh network vendor's public download page.
    static QUrl downloadUrl();

    QList<HelpCard*> cards() const { return m_cards; }
    QPushButton* doneButton() const { return m_done; }
    QAbstractButton* downloadLink() const { return m_download; }

    // A window-modal sheet over `parent` holding a new help centre; "Done"
    // closes it, and it is deleted when closed.
    static QDialog* present(QWidget* parent);

signals:
    void done();

private:
    QList<HelpCard*> m_cards;
    QPushButton* m_done = nullptr;
    QAbstractButton* m_download = nullptr;
};
