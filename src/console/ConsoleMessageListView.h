#pragma once

// The console's message list: a list view over ConsoleMessageListModel with
// bubbles drawn by ChatBubbleDelegate. It follows the newest message while
// the user is at the bottom; when the user has scrolled away, new messages
// show a button that brings them back.

#include <QListView>
#include <QUrl>

#include <functional>

class ChatBubbleDelegate;
class ConsoleMessageListModel;
class QToolButton;

class ConsoleMessageListView : public QListView {
    Q_OBJECT
public:
    explicit ConsoleMessageListView(ConsoleMessageListModel& model, QWidget* parent = nullptr);

    bool isNearBottom() const;
    bool hasUnseenMessages() const { return m_hasUnseen; }
    QToolButton* scrollToLatestButton() const { return m_latestButton; }
    ChatBubbleDelegate* bubbleDelegate() const { return m_delegate; }

    // Widgets that scroll with the messages, after the last one (the pending
    // approval and question cards). The list's scroll range grows by their height.
    // `position` -1 appends.
    void insertFooterWidget(int position, QWidget* widget);
    QWidget* footer() const { return m_footer; }

    // A watched change (a new row, a new or cleared card): follow it when at
    // the bottom, else mark it unseen.
    void noteChange();
    void scrollToLatest();
    void doItemsLayout() override;
    // Sets the colours of the current appearance.
    void applyTheme();

    // A link in a bubble: opened only for http, https and mailto, and only
    // after the user confirms. Both steps can be replaced (tests).
    void activateLink(const QString& href);
    std::function<bool(const QUrl&)> confirmLink;
    std::function<void(const QUrl&)> openLink;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLastRowGrew();
    void placeButton();
    void placeFooter();
    int footerHeight() const;
    void setUnseen(bool unseen);

    ConsoleMessageListModel& m_model;
    ChatBubbleDelegate* m_delegate = nullptr;
    QToolButton* m_latestButton = nullptr;
    QWidget* m_footer = nullptr;
    bool m_hasUnseen = false;
    bool m_stickToBottom = true;
    bool m_userScroll = false;
    // A scroll to the bottom is queued for the rows inserted since the last one.
    bool m_scrollQueued = false;
    int m_lastRowHeight = -1;
    // The rows' own height from the last items layout; the contents add the footer to it.
    int m_rowsHeight = 0;
    bool m_inItemsLayout = false;
};
