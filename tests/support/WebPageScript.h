#pragma once

// Runs a script in a web page and waits for its answer; shared by the web
// views' tests and benchmarks. Header-only: only the targets that link the
// web engine include it.

#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>
#include <optional>

namespace testsupport {

// The page's answer to `script`, or an invalid QVariant after `timeoutMs`.
inline QVariant evaluate(QWebEnginePage* page, const QString& script, int timeoutMs = 30000) {
    // An event loop, not a polling spin: the page's own threads need the CPU.
    struct Answer {
        std::optional<QVariant> value;
        QPointer<QEventLoop> loop;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    answer->loop = &loop;
    page->runJavaScript(script, [answer](const QVariant& value) {
        answer->value = value;
        if (answer->loop) {
            answer->loop->quit();
        }
    });
    if (!answer->value) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return answer->value.value_or(QVariant());
}

} // namespace testsupport
