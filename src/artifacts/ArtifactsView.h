#pragma once

// The Artifacts section's page: the search field and the refresh button in
// the bar, the summary ("3 artifacts", the total size), the kind chips and
// one of four bodies (loading, error with "Retry", empty, the grouped list).
// A selected artifact opens in the overlay card; its content comes from the
// detail factory.

#include "artifacts/ArtifactDetailSlot.h"
#include "artifacts/ArtifactOverlay.h"
#include "artifacts/ArtifactsPageModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class AppPageContainer;
class ArtifactGroupList;
class CategoryChip;
class ErrorAlert;
class EventBus;
class ModelContext;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RuntimeController;

class ArtifactsView : public QWidget {
    Q_OBJECT
public:
    ArtifactsView(RuntimeController& controller, ModelContext& context, EventBus& bus,
                  const Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~ArtifactsView() override;
    static ArtifactsView* createShared();

    ArtifactsPageModel& model() { return m_model; }
    void setDetailFactory(ArtifactDetailFactory factory) { m_detailFactory = std::move(factory); }

    AppPageContainer* container() const { return m_container; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* refreshButton() const { return m_refresh; }
    QWidget* summaryRow() const { return m_summary; }
    QLabel* countLabel() const { return m_count; }
    QLabel* sizeLabel() const { return m_size; }
    const std::vector<CategoryChip*>& chips() const { return m_chips; }
    QWidget* currentBody() const;
    QWidget* loadingBody() const { return m_loading; }
    QWidget* errorBody() const { return m_error; }
    QLabel* errorMessageLabel() const { return m_errorMessage; }
    QPushButton* retryButton() const { return m_retry; }
    QWidget* emptyBody() const { return m_empty; }
    QLabel* emptyDescriptionLabel() const { return m_emptyDescription; }
    ArtifactGroupList* list() const { return m_list; }
    ArtifactOverlay* overlay() const { return m_overlay.data(); }
    ErrorAlert* errorAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildChips();
    void showList();
    void showState();
    void showSelection();

    ArtifactsPageModel m_model;
    ArtifactDetailFactory m_detailFactory;
    AppPageContainer* m_container = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_refresh = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_size = nullptr;
    QWidget* m_chipRow = nullptr;
    std::vector<CategoryChip*> m_chips;
    QStackedWidget* m_body = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_errorMessage = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyDescription = nullptr;
    ArtifactGroupList* m_list = nullptr;
    // Lies over the whole window while open, so the window, not the page, is its parent then.
    QPointer<ArtifactOverlay> m_overlay;
    ErrorAlert* m_alert = nullptr;
    // The artifact the overlay shows now.
    std::optional<std::string> m_shownId;
};
