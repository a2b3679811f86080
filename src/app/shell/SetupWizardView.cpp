#include "app/shell/SetupWizardView.h"

#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "app/widgets/EmptyStateView.h"
#include "app/widgets/ThemedSurface.h"

#include <QPushButton>
#include <QVBoxLayout>

SetupWizardView::SetupWizardView(Preferences& preferences, bool isLoading, std::function<void()> onComplete,
                                 QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_loading(isLoading), m_onComplete(std::move(onComplete)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new ThemedSurface(ThemeColors::backgroundTertiary, this);
    outer->addWidget(surface);
    auto* inner = new QVBoxLayout(surface);
    auto* page = new EmptyStateView(
        QStringLiteral("bolt.horizontal.fill"), QStringLiteral("Welcome to Orvesta"),
        QStringLiteral("Orvesta installs, starts and watches your local AI agent "
                       "gateway and lets you work with its agents and sessions."),
        QStringLiteral("Continue to Dashboard"), [this] { complete(); }, surface);
    page->setObjectName(QStringLiteral("setupWizard"));
    inner->addWidget(page);
    m_continue = page->actionButton();
    m_continue->setObjectName(QStringLiteral("continueToDashboard"));
}

void SetupWizardView::complete() {
    m_preferences.setBoolean(QString::fromLatin1(PrefKey::hasCompletedSetup), true);
    if (m_onComplete) {
        m_onComplete();
    }
}
