#pragma once

// One artifact rendered by its kind (code and Markdown as web pages, JSON and
// text as selectable monospaced text laid out only where it is on screen, images, diffs as coloured lines) under
// a title bar with its actions: close, full screen, copy, save the text,
// export the file and save it, reveal it in the file manager (Master), and
// delete the artifact's record on the gateway. Files are read and written
// off the main thread.

#include "artifacts/detail/ArtifactDetailModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QPushButton;
class QTimer;
class QToolButton;

class ArtifactDetailView : public QWidget {
    Q_OBJECT
public:
    // Asks where to save; an empty answer cancels. Tests pass their own.
    using SavePathChooser =
        std::function<QString(QWidget* parent, const QString& caption, const QString& suggestedName)>;

    ArtifactDetailView(RuntimeController& controller, Artifact artifact, FullscreenBinding isFullscreen,
                       ArtifactDetailCallbacks callbacks, bool isMaster, QWidget* parent = nullptr);
    // Shares the caller's record: a picture's megabytes of Base64 are not
    // copied on the window's thread.
    ArtifactDetailView(RuntimeController& controller, std::shared_ptr<const Artifact> artifact,
                       FullscreenBinding isFullscreen, ArtifactDetailCallbacks callbacks, bool isMaster,
                       QWidget* parent = nullptr);

    ArtifactDetailModel& model() { return *m_model; }
    void setSavePathChooser(SavePathChooser chooser) { m_choosePath = std::move(chooser); }

    QLabel* titleLabel() const { return m_title; }
    QPushButton* doneButton() const { return m_done; }
    QToolButton* fullscreenButton() const { return m_fullscreen; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* saveContentButton() const { return m_saveContent; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* saveExportedButton() const { return m_saveExported; }
    QToolButton* revealButton() const { return m_reveal; }
    QToolButton* deleteButton() const { return m_delete; }
    QWidget* contentWidget() const { return m_content; }

    // The dialogs now open, if any.
    QMessageBox* deleteConfirmation() const;
    QMessageBox* exportAlert() const;
    QMessageBox* deleteAlert() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildContent();
    QToolButton* addAction(const QString& objectName, const QString& label, const QString& hint);
    void refresh();
    void askToDelete();
    void saveContent();
    void saveExportedFile();
    void showSaveFailure(const std::optional<QString>& failure);
    void reveal();
    void showAlert(QPointer<QMessageBox>& box, const QString& title, const QString& message,
                   std::function<void()> onDismissed);
    void spin();
    void applyAppearance();

    ArtifactDetailModel* m_model = nullptr;
    FullscreenBinding m_isFullscreen;
    SavePathChooser m_choosePath;

    QLabel* m_title = nullptr;
    QPushButton* m_done = nullptr;
    QToolButton* m_fullscreen = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_saveContent = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_saveExported = nullptr;
    QToolButton* m_reveal = nullptr;
    QToolButton* m_delete = nullptr;
    QWidget* m_content = nullptr;
    QTimer* m_spinner = nullptr;
    int m_spinAngle = 0;

    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_exportAlert;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<QMessageBox> m_saveAlert;
};
