#pragma once

// Whether a detail made by the artifact detail plugin shows a web page that
// has loaded and laid out its content; shared by the plugin's tests and
// benchmarks. Read through the meta-object: those executables do not link the
// web engine, which only the plugin brings. Header-only.

#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

namespace testsupport {

inline bool pluginPageShown(QWidget& detail) {
    for (QWidget* widget : detail.findChildren<QWidget*>()) {
        if (!widget->inherits("QWebEngineView") || !widget->isVisible()) {
            continue;
        }
        for (QObject* child : widget->children()) {
            if (child->inherits("QWebEnginePage")) {
                return !child->property("loading").toBool() &&
                       child->property("contentsSize").toSizeF().height() > 0;
            }
        }
    }
    return false;
}

} // namespace testsupport
