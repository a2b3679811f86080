#pragma once

// The side panel of a studio page: a header with its title and a close
// button, then the detail rows, the content block, the timestamps and the
// metadata block of InspectorContent in a scroll view. Read-only. While it
// shows, Escape anywhere on the page beside it closes it, and Return or Enter
// presses its focused button.

#include "knowledge/InspectorContent.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;

// A one-pixel line in the theme's border colour, resolved when painted so it
// follows the appearance.
class StudioDivider : public QWidget {
    Q_OBJECT
public:
    explicit StudioDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Loading body of a studio page: a busy bar over its label.
QWidget* studioLoadingView(const QString& label);

// The thin scroll bar of the studio pages, in a grey that reads on both appearances.
extern const char* const kStudioScrollBarStyle;

class InspectorPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    InspectorPanel(const QString& title, const InspectorContent& content, std::function<void()> onClose,
                   QWidget* parent = nullptr);

    QAbstractButton* closeButton() const { return m_close; }
    // The shown texts, top to bottom: labels and values of every row and line.
    QStringList shownTexts() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAbstractButton* m_close = nullptr;
    std::function<void()> m_onClose;
};

class KnowledgeDocumentInspector : public InspectorPanel {
    Q_OBJECT
public:
    KnowledgeDocumentInspector(const KnowledgeDocument& document, std::function<void()> onClose,
                               QWidget* parent = nullptr);
    const std::string& documentId() const { return m_id; }

private:
    std::string m_id;
};

class MemoryRecordInspector : public InspectorPanel {
    Q_OBJECT
public:
    MemoryRecordInspector(const MemoryRecord& record, std::function<void()> onClose,
                          QWidget* parent = nullptr);
    const std::string& recordId() const { return m_id; }

private:
    std::string m_id;
};
