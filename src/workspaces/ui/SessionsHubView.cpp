#include "workspaces/ui/SessionsHubView.h"

#include "workspaces/ui/SessionsView.h"

#include <QVBoxLayout>

SessionsHubView::SessionsHubView(SessionsView* view, QWidget* parent) : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("sessionsHub"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

SessionsHubView* SessionsHubView::createShared() {
    return new SessionsHubView(SessionsView::createShared());
}
