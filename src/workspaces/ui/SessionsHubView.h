#pragma once

// The Sessions section: one SessionsView, built with the shared services.

#include <QWidget>

class SessionsView;

class SessionsHubView : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `view`.
    explicit SessionsHubView(SessionsView* view, QWidget* parent = nullptr);
    static SessionsHubView* createShared();

    SessionsView* view() const { return m_view; }

private:
    SessionsView* m_view;
};
