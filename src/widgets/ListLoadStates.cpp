#include "widgets/ListLoadStates.h"

#include "widgets/EmptyStateView.h"
#include "widgets/ThemeManager.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

QWidget* listLoadingPage(const QString& text, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->setContentsMargins(0, 24, 0, 0);
    auto* busy = new QProgressBar(page);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(160, 6);
    column->addWidget(busy, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("loadingLabel"));
    ThemeManager::setTextRole(label, "secondary");
    column->addWidget(label, 0, Qt::AlignHCenter);
    return page;
}

EmptyStateView* listFailedPage(std::function<void()> retry, QWidget* parent) {
    return new EmptyStateView(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Error"), QString(),
                              QStringLiteral("Retry"), std::move(retry), parent);
}
