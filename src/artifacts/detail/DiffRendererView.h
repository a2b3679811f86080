#pragma once

// A diff as a list of lines, each coloured by its beginning: added lines
// green, removed red, hunk headers in the accent colour on a faint tint,
// everything else in the secondary text colour. A model/view list, so a diff
// of tens of thousands of lines scrolls without a widget per line; rows are
// selected whole and copied with the usual shortcut.

#include <QListView>
#include <QStringList>

class DiffLineModel;

class DiffRendererView : public QListView {
    Q_OBJECT
public:
    explicit DiffRendererView(const QString& diff, QWidget* parent = nullptr);

    int lineCount() const;
    QString lineText(int row) const;
    // The text and row colours of a row, as painted now.
    QColor textColor(int row) const;
    QColor rowColor(int row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DiffLineModel* m_model = nullptr;
};
