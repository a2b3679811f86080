#pragma once

// A place in a page whose widget is built on a later turn of the event loop:
// a page of many parts shows its first parts at once and the window answers
// between the builds of the rest. Deferred widgets are built one per turn, in
// the order they were made; one whose place is gone is never built.

#include <QWidget>

#include <functional>

class DeferredWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeferredWidget(std::function<QWidget*()> factory, QWidget* parent = nullptr);

    // The widget built, or null while it waits (or when the factory made none).
    QWidget* content() const { return m_content; }
    bool isBuilt() const { return m_built; }
    // Builds it now, if it still waits.
    void build();

signals:
    void built(QWidget* content);

private:
    std::function<QWidget*()> m_factory;
    QWidget* m_content = nullptr;
    bool m_built = false;
};
