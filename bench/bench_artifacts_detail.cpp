// Time until an artifact detail is on screen: a 5 MB JSON artifact
// (re-indented, then shown as selectable text), a JSON text too deep to
// re-indent (one line of 200,000 characters), a 50,000-line diff (the
// coloured line list) and a 4000 x 3000 embedded picture (also as fetched
// from the gateway), each from
// construction to the first painted frame, with the longest block of the
// main thread (for the texts: shown, scrolled to the end, the caret walked by
// the keys and re-wrapped at another width); and the diff scrolled from top
// to bottom.

#include "BenchMain.h"
#include "BenchWebEngine.h"
#include "BlockMeter.h"

#include "core/AppLogger.h"
#include "artifacts/detail/ArtifactDetailContent.h"
#include "artifacts/detail/ArtifactDetailView.h"
#include "artifacts/detail/ArtifactImageView.h"
#include "artifacts/detail/DiffRendererView.h"
#include "artifacts/detail/LargeTextView.h"
#include "artifacts/detail/RemoteArtifactDetailView.h"
#include "gateway/SessionDocuments.h"
#include "artifacts/web/ArtifactWebScheme.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

#include "support/RuntimeFacadeRig.h"

#include <unistd.h>

namespace {

std::string jsonOfAbout(std::size_t bytes) {
    std::string text = "[";
    for (int i = 0; text.size() < bytes; ++i) {
        if (i > 0) {
            text += ',';
        }
        text += R"({"id":)" + std::to_string(i) + R"(,"name":"artifact number )" + std::to_string(i) +
                R"(","tags":["code","diff","json"],"nested":{"ok":true,"score":0.5,"owner":null}})";
    }
    return text + "]";
}

std::string diffOf(int lines) {
    std::string text = "--- a/big.txt\n+++ b/big.txt\n";
    for (int i = 2; i < lines; ++i) {
        switch (i % 10) {
        case 0:
            text += "@@ -" + std::to_string(i) + ",10 +" + std::to_string(i) + ",10 @@\n";
            break;
        case 3:
            text += "-    old line " + std::to_string(i) + " of the file\n";
            break;
        case 4:
            text += "+    new line " + std::to_string(i) + " of the file\n";
            break;
        default:
            text += "     context line " + std::to_string(i) + " of the file\n";
        }
    }
    return text;
}

Artifact artifactOf(ArtifactType type, std::string content) {
    return Artifact("bench", "s", std::nullopt, std::nullopt, std::nullopt, type, "bench", std::nullopt,
                    std::move(content), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    QDateTime::currentDateTimeUtc());
}

Artifact imageArtifactOf(std::string base64) {
    return Artifact("bench", "s", std::nullopt, std::nullopt, std::nullopt, ArtifactType::image, "bench",
                    std::nullopt, std::nullopt, std::move(base64), std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, QDateTime::currentDateTimeUtc());
}

// A photo-like PNG: noise and shapes, so decoding does real work.
std::string pngBase64(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x * 255) / size.width(), (y * 255) / size.height(), int(random.bounded(64)));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// Whether the view's content has come (text prepared, picture decoded).
bool contentReady(ArtifactDetailView& view) {
    if (auto* text = view.findChild<LargeTextView*>()) {
        return !text->text().isEmpty();
    }
    if (auto* diff = view.findChild<DiffRendererView*>()) {
        return diff->lineCount() > 0;
    }
    if (auto* image = view.findChild<ArtifactImageView*>()) {
        // A picture is there once it is scaled to the view.
        return image->state() == ArtifactImageView::State::placeholder ||
               (image->state() == ArtifactImageView::State::image && !image->shownImage().isNull());
    }
    return true;
}

// The record is shared with the view, as the remote detail hands over the one
// it loaded: a copy would time the benchmark's own copy of the content.
void showDetail(benchmark::State& state, const std::shared_ptr<const Artifact>& artifact) {
    RuntimeFacadeRig rig;
    bool fullscreen = false;
    double longest = 0;
    for (auto _ : state) {
        BlockMeter meter;
        auto view = std::make_unique<ArtifactDetailView>(
            *rig.controller, artifact, FullscreenBinding{[&] { return fullscreen; }, [](bool) {}},
            ArtifactDetailCallbacks{}, false);
        view->resize(800, 600);
        view->show();
        QApplication::processEvents();
        // Large content is prepared in the background: wait for it.
        while (!contentReady(*view)) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        view->repaint();
        QApplication::processEvents();
        state.PauseTiming();
        // Then to the end of a text, and re-wrapped at another width.
        if (auto* text = view->findChild<QAbstractScrollArea*>(QStringLiteral("artifactText"))) {
            QApplication::processEvents();
            text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
            text->viewport()->repaint();
            QApplication::processEvents();
            // The caret walked by the keys, each move scrolled to and painted.
            if (auto* large = qobject_cast<LargeTextView*>(text)) {
                large->setFocus();
                for (const QKeySequence::StandardKey key :
                     {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectNextPage, QKeySequence::SelectNextPage,
                      QKeySequence::MoveToEndOfDocument, QKeySequence::SelectPreviousPage,
                      QKeySequence::SelectPreviousLine, QKeySequence::MoveToStartOfDocument}) {
                    QTest::keySequence(large, QKeySequence(key));
                    large->viewport()->repaint();
                }
                QApplication::processEvents();
            }
            view->resize(640, 600);
            QApplication::processEvents();
            view->repaint();
            QApplication::processEvents();
        }
        longest = std::max(longest, meter.longestMs());
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = longest;
}

void JsonFiveMegabytes(benchmark::State& state) {
    const std::string json = jsonOfAbout(5 * 1024 * 1024);
    showDetail(state, std::make_shared<const Artifact>(artifactOf(ArtifactType::json, json)));
    state.counters["bytes"] = static_cast<double>(json.size());
}
BENCHMARK(JsonFiveMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Nested past the re-indenting limit: shown as written, on one line.
void JsonTooDeep(benchmark::State& state) {
    const std::string json = std::string(100000, '[') + std::string(100000, ']');
    showDetail(state, std::make_shared<const Artifact>(artifactOf(ArtifactType::json, json)));
}
BENCHMARK(JsonTooDeep)->Unit(benchmark::kMillisecond)->Iterations(3);

// An artifact as the application opens it: fetched from the gateway (the
// reply read and decoded), then shown.
// The gateway is a process of its own: its fake here answers from a thread of
// its own, so that writing megabytes into its socket is not counted as the
// window's.
class GatewayOnItsOwnThread {
public:
    explicit GatewayOnItsOwnThread(testsupport::FakeReply reply) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this, reply = std::move(reply)] {
                m_gateway = std::make_unique<testsupport::FakeGateway>();
                m_gateway->on("GET", "/api/v2/artifacts/bench", reply);
                m_gateway->on("GET", "/api/v2/resource-events/latest-sequence",
                              testsupport::FakeReply::json(Json{{"sequence", 1}}));
                m_rootUrl = m_gateway->rootUrl();
            },
            Qt::BlockingQueuedConnection);
    }
    ~GatewayOnItsOwnThread() {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_gateway.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString rootUrl() const { return m_rootUrl; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<testsupport::FakeGateway> m_gateway;
    QString m_rootUrl;
};

void showRemoteDetail(benchmark::State& state, const GatewayArtifact& document, ArtifactType listedType) {
    RuntimeFacadeRig rig;
    GatewayOnItsOwnThread gateway(testsupport::FakeReply::json(wire::toJson(document)));
    rig.prefs.setText(PrefKey::antigravityEndpoint, gateway.rootUrl());
    bool fullscreen = false;
    double longest = 0;
    for (auto _ : state) {
        BlockMeter meter;
        auto view = std::make_unique<RemoteArtifactDetailView>(
            *rig.controller, artifactOf(listedType, {}),
            FullscreenBinding{[&] { return fullscreen; }, [](bool) {}}, ArtifactDetailCallbacks{}, false);
        view->resize(800, 600);
        view->show();
        while (view->isLoading() || !view->detail() || !contentReady(*view->detail())) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        view->repaint();
        QApplication::processEvents();
        longest = std::max(longest, meter.longestMs());
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = longest;
}

// The same 5 MB JSON, from the gateway.
void RemoteJsonFiveMegabytes(benchmark::State& state) {
    GatewayArtifact document;
    document.id = "bench";
    document.sessionId = "s";
    document.fileName = "big.json";
    document.mimeType = "application/json";
    document.createdAt = "2026-12-13T09:30:05Z";
    document.content = jsonOfAbout(5 * 1024 * 1024);
    showRemoteDetail(state, document, ArtifactType::json);
}
BENCHMARK(RemoteJsonFiveMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);

void ImageFourThousandByThreeThousand(benchmark::State& state) {
    const std::string base64 = pngBase64(QSize(4000, 3000));
    showDetail(state, std::make_shared<const Artifact>(imageArtifactOf(base64)));
    state.counters["bytes"] = static_cast<double>(base64.size());
}
BENCHMARK(ImageFourThousandByThreeThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same picture embedded in the gateway's document, as the application
// opens it.
void RemoteImageFourThousandByThreeThousand(benchmark::State& state) {
    GatewayArtifact document;
    document.id = "bench";
    document.sessionId = "s";
    document.fileName = "photo.png";
    document.mimeType = "image/png";
    document.createdAt = "2026-12-13T09:30:05Z";
    document.contentBase64 = pngBase64(QSize(4000, 3000));
    showRemoteDetail(state, document, ArtifactType::image);
    state.counters["bytes"] = static_cast<double>(document.contentBase64->size());
}
BENCHMARK(RemoteImageFourThousandByThreeThousand)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrettyPrintFiveMegabytes(benchmark::State& state) {
    const std::string text = jsonOfAbout(5 * 1024 * 1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(prettyPrintedJSON(text));
    }
}
BENCHMARK(PrettyPrintFiveMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);

void DiffFiftyThousandLines(benchmark::State& state) {
    showDetail(state, std::make_shared<const Artifact>(artifactOf(ArtifactType::diff, diffOf(50000))));
}
BENCHMARK(DiffFiftyThousandLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// Scrolling through the whole diff a page at a time, each page painted.
void DiffScrollFiftyThousandLines(benchmark::State& state) {
    DiffRendererView view(QString::fromStdString(diffOf(50000)));
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();
    int pages = 0;
    for (auto _ : state) {
        QScrollBar* bar = view.verticalScrollBar();
        for (int value = 0; value < bar->maximum(); value += bar->pageStep()) {
            bar->setValue(value);
            view.viewport()->repaint();
            ++pages;
        }
        bar->setValue(0);
    }
    state.counters["pages"] = pages;
}
BENCHMARK(DiffScrollFiftyThousandLines)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarksOffscreen(argc, argv, prepareWebEngine);
}
