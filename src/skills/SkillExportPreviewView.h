#pragma once

// An exported skill: its SKILL.md text as received, selectable, titled with
// the skill's name. Linux has no share service: "Copy" puts the text on the
// clipboard and "Save As…" writes it to a file the user picks. Shared by the
// skills hub and the settings.

#include "gateway/SkillDocuments.h"

#include <QWidget>

class QDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class SkillExportPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit SkillExportPreviewView(SkillExportResponse exported, QWidget* parent = nullptr);

    // A window-modal dialog over `parent`; it deletes itself when closed.
    static QDialog* present(SkillExportResponse exported, QWidget* parent);

    const SkillExportResponse& exported() const { return m_export; }
    QLabel* titleLabel() const { return m_title; }
    QPlainTextEdit* contentView() const { return m_content; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* saveAsButton() const { return m_saveAs; }

    // Writes the content to `path` exactly as received; false and a reason on failure.
    bool saveTo(const QString& path, QString* error = nullptr) const;

signals:
    void dismissed();

private:
    void saveAs();

    SkillExportResponse m_export;
    QLabel* m_title = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_saveAs = nullptr;
};
