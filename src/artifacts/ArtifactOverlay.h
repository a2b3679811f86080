#pragma once

// The layer the artifacts page lays over the window while an artifact is
// selected: the window dimmed by black at 50 %, and above it the card (at
// most 800 x 600, rounded, with a shadow; the whole window in fullscreen). A
// tap on the dim layer outside the card asks to close, except in fullscreen.
// While open it holds the keyboard: it takes the focus, Tab and Shift+Tab go
// round the card's controls only, Escape asks to close, and Return or Enter
// presses the focused button; on close the focus goes back where it was.

#include <QPointer>
#include <QWidget>

class ArtifactOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 800;
    static constexpr int kMaxHeight = 600;
    static constexpr int kPadding = 16;
    static constexpr int kRadius = 16;

    // Covers `host` and follows its size.
    explicit ArtifactOverlay(QWidget* host);
    // Moves over another widget (the page's window once it has one).
    void attachTo(QWidget* host);

    // Shows `content` in the card, replacing (and deleting) the one before.
    void open(QWidget* content);
    // Deletes the content and hides.
    void close();
    bool isOpen() const { return isVisible() && m_content; }
    QWidget* content() const { return m_content; }
    QWidget* card() const { return m_card; }

    void setFullscreen(bool fullscreen);
    bool isFullscreen() const { return m_fullscreen; }

    // Where the card sits in an overlay of `area`.
    static QRect cardRect(const QSize& area, bool fullscreen);

    // The card's controls that Tab reaches, in the window's focus order.
    QList<QWidget*> tabStops() const;

signals:
    void dimTapped();
    void escapePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void place();
    void takeFocus();
    void giveBackFocus();

    QWidget* m_card = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_focusBefore;
    bool m_fullscreen = false;
};
