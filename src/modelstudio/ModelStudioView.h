#pragma once

// The "Model Studio" section's page: the providers as cards, the installed
// models grouped by provider, the refresh progress, and the sheets and alerts
// that the page model opens. It renders the runtime controller's provider
// state and redraws on every change of it.

#include "modelstudio/ModelBenchmarkView.h"
#include "modelstudio/ModelPullSheet.h"
#include "modelstudio/ModelStudioCards.h"
#include "modelstudio/ModelStudioModel.h"
#include "modelstudio/ModelStudioRules.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class AppPageContainer;
class EmptyStateView;
class ProviderRepository;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

class ModelStudioView : public QWidget {
    Q_OBJECT
public:
    // Builds the provider form in a dialog over `parent`: for a new provider
    // when `existing` is none. The form calls one of the two outcomes; the
    // page then closes the dialog. While none is given, adding and editing
    // are unavailable.
    using ProviderFormFactory = std::function<QDialog*(
        QWidget* parent, const std::optional<ProviderDTO>& existing, ProviderRepository& repository,
        std::function<void()> onComplete, std::function<void()> onCancel)>;

    ModelStudioView(RuntimeController& controller, ModelContext* context,
                    ProviderFormFactory providerForm = {}, QWidget* parent = nullptr);
    static ModelStudioView* createShared();

    ModelStudioModel& model() { return m_model; }
    AppPageContainer* container() const { return m_container; }
    bool showsLoading() const;
    // Shown in place of the lists after a failed refresh.
    EmptyStateView* failedView() const { return m_failed; }
    QWidget* currentBody() const;
    QPushButton* addProviderButton() const { return m_addProvider; }
    QPushButton* refreshAllButton() const { return m_refreshAll; }
    QLabel* refreshProgressLabel() const { return m_progressLabel; }
    QWidget* refreshProgress() const { return m_progressRow; }
    StudioCardGrid* providerGrid() const { return m_providerGrid; }
    ProviderCardDelegate* providerDelegate() const { return m_providerDelegate; }
    ProviderCardModel& providerRows() { return m_providerRows; }
    EmptyStateView* providersEmpty() const { return m_providersEmpty; }
    EmptyStateView* modelsEmpty() const { return m_modelsEmpty; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The group sections in order: title and grid.
    struct GroupSection {
        std::string providerId;
        QWidget* section = nullptr;
        QLabel* title = nullptr;
        StudioCardGrid* grid = nullptr;
        ModelCardModel* rows = nullptr;
    };
    const std::vector<GroupSection>& groups() const { return m_groups; }

    QMessageBox* providerDeleteAlert() const { return m_providerAlert; }
    QMessageBox* modelDeleteAlert() const { return m_modelAlert; }
    QMessageBox* errorAlert() const { return m_errorAlert; }
    ModelPullSheet* pullSheet() const { return m_pullSheet; }
    QDialog* pullDialog() const { return m_pullDialog; }
    ModelBenchmarkView* benchmarkSheet() const { return m_benchSheet; }
    QDialog* benchmarkDialog() const { return m_benchDialog; }
    QDialog* providerFormDialog() const { return m_formDialog; }

    // The pull sheet's polling interval (tests scale it down).
    void setPullInterval(std::chrono::milliseconds interval) { m_pullInterval = interval; }
    // A card's button, as a click on it would.
    void triggerProviderAction(int row, const QString& action);
    // The provider card's buttons as a popup menu at `globalPos`.
    void openProviderMenu(int row, const QPoint& globalPos);
    // The model card's buttons as a popup menu at `globalPos`.
    void openModelMenu(int group, int row, const QPoint& globalPos);
    void triggerModelAction(int group, int row, const QString& action);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildContent();
    void applyColors();
    void redrawLists();
    void redrawFields();
    void rebuildGroups(const std::vector<ModelStudioRules::ModelGroup>& groups);
    void actOnProvider(const ProviderDTO& provider, const QString& action);

    ModelStudioModel m_model;
    ProviderFormFactory m_providerForm;
    std::chrono::milliseconds m_pullInterval{1000};
    AppPageContainer* m_container = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loading = nullptr;
    EmptyStateView* m_failed = nullptr;
    QProgressBar* m_spinner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_addProvider = nullptr;
    QPushButton* m_refreshAll = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressLabel = nullptr;
    StudioCardGrid* m_providerGrid = nullptr;
    ProviderCardDelegate* m_providerDelegate = nullptr;
    ProviderCardModel m_providerRows;
    EmptyStateView* m_providersEmpty = nullptr;
    EmptyStateView* m_modelsEmpty = nullptr;
    QWidget* m_groupsBox = nullptr;
    QVBoxLayout* m_groupsLayout = nullptr;
    std::vector<GroupSection> m_groups;
    std::vector<ModelDTO> m_shownModels;
    std::vector<ProviderDTO> m_shownProviders;
    bool m_listsDrawn = false;

    QPointer<QMessageBox> m_providerAlert;
    QPointer<QMessageBox> m_modelAlert;
    QPointer<QMessageBox> m_errorAlert;
    bool m_providerAlertShown = false;
    bool m_modelAlertShown = false;
    QPointer<QDialog> m_pullDialog;
    QPointer<ModelPullSheet> m_pullSheet;
    QPointer<QDialog> m_benchDialog;
    QPointer<ModelBenchmarkView> m_benchSheet;
    QPointer<QDialog> m_formDialog;
};
