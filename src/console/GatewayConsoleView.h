#pragma once

// The chat console of one gateway session: a status header, the message list
// with the pending approval and question cards below it, the composer and the
// inspector at the right edge. It follows the live stream from the time it is
// first shown until it is closed or destroyed: a minimised or hidden console
// keeps its stream, so nothing is missed while it is out of sight.

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

struct GatewayArtifact;

class ApprovalCardView;
class ConsoleComposer;
class ConsoleEventCache;
class ConsoleGatewayApi;
class ConsoleMessageListModel;
class ConsoleMessageListView;
class ConsoleStatusIndicator;
class GatewayConsoleViewModel;
class InspectorPanelView;
class InteractivePromptCardView;
class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QFrame;

class GatewayConsoleView : public QWidget {
    Q_OBJECT
public:
    GatewayConsoleView(const std::string& sessionId, ConsoleEventCache& cache, ConsoleGatewayApi& api,
                       QWidget* parent = nullptr);
    ~GatewayConsoleView() override;

    // Shows an artifact in the application's own artifact detail; answers
    // false for a kind it cannot show. Set once at start-up by the layer
    // that links the artifact screens.
    using ArtifactPresenter = std::function<bool(QWidget* from, const GatewayArtifact& artifact)>;
    static void setArtifactPresenter(ArtifactPresenter presenter);
    // Readies that detail ahead (its libraries are large) once a console has
    // artifacts to open. Set once at start-up with the presenter.
    static void setArtifactPreparer(std::function<void()> prepare);

    GatewayConsoleViewModel& viewModel() const { return *m_viewModel; }
    ConsoleMessageListView* messageList() const { return m_list; }
    ConsoleMessageListModel* messageModel() const { return m_model; }
    // "Ready to chat." while the session has nothing to show; blank while
    // its history is still being read.
    QLabel* emptyState() const { return m_emptyState; }
    ConsoleComposer* composer() const { return m_composer; }
    InspectorPanelView* inspector() const { return m_inspector; }
    ApprovalCardView* approvalCard() const { return m_approvalCard; }
    InteractivePromptCardView* promptCard() const { return m_promptCard; }
    QLabel* statusLabel() const { return m_status; }
    ConsoleStatusIndicator* statusIndicator() const { return m_statusIndicator; }
    QLabel* errorLabel() const { return m_errorText; }
    QToolButton* stopButton() const { return m_stop; }
    QToolButton* resumeButton() const { return m_resume; }
    QToolButton* inspectorToggle() const { return m_inspectorToggle; }
    bool isInspectorVisible() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshHeader();
    // Colours are read from the theme when set; a new appearance sets them again.
    void applyTheme();
    void refreshError();
    void rebuildApprovalCard();
    void rebuildPromptCard();
    void refreshCards();
    void refreshEmptyState();
    QCoro::Task<void> openArtifact(QString artifactId, QString localPath);

    std::unique_ptr<GatewayConsoleViewModel> m_viewModel;
    ConsoleMessageListModel* m_model = nullptr;
    ConsoleMessageListView* m_list = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QLabel* m_emptyState = nullptr;
    ConsoleComposer* m_composer = nullptr;
    InspectorPanelView* m_inspector = nullptr;
    QFrame* m_inspectorDivider = nullptr;
    ApprovalCardView* m_approvalCard = nullptr;
    InteractivePromptCardView* m_promptCard = nullptr;
    ConsoleStatusIndicator* m_statusIndicator = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_errorBanner = nullptr;
    QLabel* m_errorText = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_resume = nullptr;
    QToolButton* m_inspectorToggle = nullptr;
    bool m_following = false;
    // Set first thing in the destructor, before the model and its reads go.
    bool m_closing = false;
    int m_themedScheme = -1;
};
