#pragma once

// The wizard's security step: the human-in-the-loop policy as three cards in
// one exclusive group, and the three native tool permissions as switches. The
// policy and the switches are independent: choosing a policy moves no switch.

#include "store/PallexAgent.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class AgentBuilderViewModel;
class QButtonGroup;
class ToggleSwitch;

// One policy card: symbol, title and description, and a check mark when selected.
class PolicyCard : public QAbstractButton {
    Q_OBJECT
public:
    PolicyCard(PallexAgent::SecurityPolicy policy, const QString& symbol, const QString& title,
               const QString& description, QWidget* parent = nullptr);
    PallexAgent::SecurityPolicy policy() const { return m_policy; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PallexAgent::SecurityPolicy m_policy;
    QString m_symbol;
    QString m_title;
    QString m_description;
};

class AgentWizardSecurityStep : public QWidget {
    Q_OBJECT
public:
    explicit AgentWizardSecurityStep(AgentBuilderViewModel& viewModel, QWidget* parent = nullptr);

    const std::vector<PolicyCard*>& cards() const { return m_cards; }
    QButtonGroup* cardGroup() const { return m_group; }
    ToggleSwitch* terminalSwitch() const { return m_terminal; }
    ToggleSwitch* filesystemSwitch() const { return m_filesystem; }
    ToggleSwitch* standardToolsSwitch() const { return m_standardTools; }

private:
    void redraw();

    AgentBuilderViewModel& m_viewModel;
    std::vector<PolicyCard*> m_cards;
    QButtonGroup* m_group = nullptr;
    ToggleSwitch* m_terminal = nullptr;
    ToggleSwitch* m_filesystem = nullptr;
    ToggleSwitch* m_standardTools = nullptr;
};
