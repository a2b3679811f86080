#include "assistant/SpeechRecognizer.h"

#include "assistant/speech/QtAudioCapture.h"
#include "support/TestSupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using testsupport::spin;

namespace {

// The audio input: counts starts and stops, fails to start when told, and
// lets the test feed captured audio through the tap.
class FakeAudioCapture : public AudioCapture {
public:
    void start() override {
        ++starts;
        if (failure) {
            throw SpeechError(*failure);
        }
        running = true;
    }
    void stop() override {
        ++stops;
        running = false;
    }
    void feed(const QByteArray& pcm) { deliverPcm(pcm); }

    std::optional<std::string> failure;
    bool running = false;
    int starts = 0;
    int stops = 0;
};

class FakeTask : public SpeechRecognitionTask {
public:
    explicit FakeTask(bool* cancelled) : m_cancelled(cancelled) {}
    void cancel() override { *m_cancelled = true; }

private:
    bool* m_cancelled;
};

// Keeps every task's request and handler so the test delivers results as
// the engine would (from inside its own call).
class FakeRecognitionEngine : public SpeechRecognitionEngine {
public:
    struct Made {
        std::shared_ptr<SpeechRecognitionRequest> request;
        ResultHandler handler;
        std::unique_ptr<bool> cancelled = std::make_unique<bool>(false);
        QByteArray audio;
    };
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request,
                                                           ResultHandler handler) override {
        auto made = std::make_unique<Made>();
        made->request = request;
        made->handler = std::move(handler);
        Made* m = made.get();
        QObject::connect(request.get(), &SpeechRecognitionRequest::audioAppended,
                         [m](const QByteArray& pcm) { m->audio += pcm; });
        tasks.push_back(std::move(made));
        return std::make_unique<FakeTask>(tasks.back()->cancelled.get());
    }
    void partial(std::size_t task, const char* text) {
        tasks.at(task)->handler(SpeechRecognitionResult{QString::fromUtf8(text), false}, std::nullopt);
    }
    void final(std::size_t task, const char* text) {
        tasks.at(task)->handler(SpeechRecognitionResult{QString::fromUtf8(text), true}, std::nullopt);
    }
    void error(std::size_t task) {
        tasks.at(task)->handler(std::nullopt, QStringLiteral("recognition failed"));
    }

    std::vector<std::unique_ptr<Made>> tasks;
};

struct Rig {
    FakeRecognitionEngine* engine = nullptr;
    FakeAudioCapture* audio = nullptr;
    std::unique_ptr<SpeechRecognizer> rec;
    std::vector<QString> texts;

    explicit Rig(bool withRecognizer = true) {
        auto e = std::make_unique<FakeRecognitionEngine>();
        engine = e.get();
        auto a = std::make_unique<FakeAudioCapture>();
        audio = a.get();
        rec = std::make_unique<SpeechRecognizer>(withRecognizer ? std::move(e) : nullptr, std::move(a));
        if (!withRecognizer) {
            engine = nullptr;
        }
        QObject::connect(rec.get(), &SpeechRecognizer::transcribedTextChanged,
                         [this](const QString& t) { texts.push_back(t); });
    }
    void settle() { spin(10ms); }
    bool idle() const { return !rec->isRecording() && !rec->recognitionRequest() && !rec->recognitionTask(); }
};

QByteArray samples(int frames, char fill = 1) {
    return QByteArray(frames * 2, fill);
}

} // namespace

TEST(SpeechRecognizer, PartialResultsReplaceTheTextAndTheFinalOneEndsTheRecording) {
    Rig rig;
    rig.rec->startRecording();
    ASSERT_TRUE(rig.rec->isRecording());
    ASSERT_NE(rig.rec->recognitionRequest(), nullptr);
    EXPECT_TRUE(rig.rec->recognitionRequest()->shouldReportPartialResults());
    ASSERT_NE(rig.rec->recognitionTask(), nullptr);
    EXPECT_TRUE(rig.audio->running);

    rig.engine->partial(0, "hel");
    EXPECT_EQ(rig.rec->transcribedText(), QString()); // applied after the engine's call
    rig.settle();
    EXPECT_EQ(rig.rec->transcribedText(), QStringLiteral("hel"));
    rig.engine->partial(0, "hello wor");
    rig.settle();
    EXPECT_TRUE(rig.rec->isRecording());
    EXPECT_TRUE(rig.audio->hasTap());

    rig.engine->final(0, "hello world");
    rig.settle();
    EXPECT_TRUE(rig.idle());
    EXPECT_FALSE(rig.audio->running);
    EXPECT_FALSE(rig.audio->hasTap());
    EXPECT_EQ(rig.rec->transcribedText(), QStringLiteral("hello world"));
    EXPECT_EQ(rig.texts, (std::vector<QString>{"hel", "hello wor", "hello world"}));

    // The next start empties the text.
    rig.rec->startRecording();
    EXPECT_EQ(rig.rec->transcribedText(), QString());
}

TEST(SpeechRecognizer, StopLeavesRequestAndTaskUntilTheFinalResult) {
    Rig rig;
    rig.rec->startRecording();
    rig.engine->partial(0, "draft");
    rig.settle();

    rig.rec->stopRecording();
    EXPECT_FALSE(rig.rec->isRecording());
    EXPECT_FALSE(rig.audio->running);
    ASSERT_NE(rig.rec->recognitionRequest(), nullptr);
    EXPECT_TRUE(rig.rec->recognitionRequest()->isAudioEnded());
    EXPECT_NE(rig.rec->recognitionTask(), nullptr);
    EXPECT_TRUE(rig.audio->hasTap());

    rig.engine->final(0, "draft done");
    rig.settle();
    EXPECT_TRUE(rig.idle());
    EXPECT_FALSE(rig.audio->hasTap());
    EXPECT_EQ(rig.rec->transcribedText(), QStringLiteral("draft done"));
}

TEST(SpeechRecognizer, AnErrorEndsTheRecordingAndKeepsTheText) {
    Rig rig;
    rig.rec->startRecording();
    rig.engine->partial(0, "so far");
    rig.engine->error(0);
    rig.settle();
    EXPECT_TRUE(rig.idle());
    EXPECT_FALSE(rig.audio->hasTap());
    EXPECT_EQ(rig.rec->transcribedText(), QStringLiteral("so far"));
}

TEST(SpeechRecognizer, AFailedStartLeavesItNotRecording) {
    Rig rig;
    rig.rec->startRecording();
    rig.engine->final(0, "earlier text");
    rig.settle();

    rig.audio->failure = "No audio input device is available.";
    try {
        rig.rec->startRecording();
        ADD_FAILURE() << "no failure";
    } catch (const SpeechError& e) {
        EXPECT_STREQ(e.what(), "No audio input device is available.");
    }
    EXPECT_FALSE(rig.rec->isRecording());
    EXPECT_EQ(rig.rec->transcribedText(), QStringLiteral("earlier text"));
    EXPECT_EQ(rig.rec->recognitionTask(), nullptr);
    EXPECT_EQ(rig.engine->tasks.size(), 1u);

    // A later start that works takes over cleanly.
    rig.audio->failure.reset();
    rig.rec->startRecording();
    EXPECT_TRUE(rig.rec->isRecording());
    EXPECT_EQ(rig.engine->tasks.size(), 2u);
}

TEST(SpeechRecognizer, TheTapFeedsWholeBuffersToTheCurrentRequest) {
    Rig rig;
    rig.rec->startRecording();
    rig.audio->feed(samples(1500, 'a'));
    EXPECT_EQ(rig.engine->tasks[0]->audio, samples(1024, 'a'));
    rig.audio->feed(samples(548, 'b'));
    EXPECT_EQ(rig.engine->tasks[0]->audio.size(), 2 * AudioCapture::kBytesPerBuffer);
    EXPECT_EQ(rig.engine->tasks[0]->audio.right(548 * 2), samples(548, 'b'));

    // After the audio ended, buffers are dropped.
    rig.rec->stopRecording();
    rig.audio->feed(samples(2048));
    EXPECT_EQ(rig.engine->tasks[0]->audio.size(), 2 * AudioCapture::kBytesPerBuffer);
}

TEST(SpeechRecognizer, ALaterStartCancelsTheTaskAndIgnoresItsLateDeliveries) {
    Rig rig;
    rig.rec->startRecording();
    rig.rec->startRecording();
    ASSERT_EQ(rig.engine->tasks.size(), 2u);
    EXPECT_TRUE(*rig.engine->tasks[0]->cancelled);
    EXPECT_FALSE(*rig.engine->tasks[1]->cancelled);
    // The earlier capture was stopped before the new one started.
    EXPECT_EQ(rig.audio->starts, 2);
    EXPECT_GE(rig.audio->stops, 1);

    // The cancelled task reports its cancellation late: the new recording goes on.
    rig.engine->error(0);
    rig.engine->final(0, "stale");
    rig.settle();
    EXPECT_TRUE(rig.rec->isRecording());
    EXPECT_NE(rig.rec->recognitionTask(), nullptr);
    EXPECT_EQ(rig.rec->transcribedText(), QString());

    // Audio reaches only the new request.
    rig.audio->feed(samples(1024));
    EXPECT_TRUE(rig.engine->tasks[0]->audio.isEmpty());
    EXPECT_EQ(rig.engine->tasks[1]->audio.size(), AudioCapture::kBytesPerBuffer);
}

TEST(SpeechRecognizer, WithoutARecognizerRecordingRunsWithoutATask) {
    Rig rig(false);
    EXPECT_FALSE(rig.rec->hasRecognizer());
    rig.rec->startRecording();
    EXPECT_TRUE(rig.rec->isRecording());
    EXPECT_EQ(rig.rec->recognitionTask(), nullptr);
    EXPECT_NE(rig.rec->recognitionRequest(), nullptr);
    rig.audio->feed(samples(4096));
    rig.settle();
    EXPECT_EQ(rig.rec->transcribedText(), QString());

    rig.rec->stopRecording();
    EXPECT_FALSE(rig.rec->isRecording());
    EXPECT_FALSE(rig.audio->running);

    // Starting again discards the capture still attached from the first start.
    const int stopsBefore = rig.audio->stops;
    rig.rec->startRecording();
    EXPECT_GT(rig.audio->stops, stopsBefore);
    EXPECT_TRUE(rig.audio->running);
    EXPECT_TRUE(rig.rec->isRecording());
}

// The real input. Where there is none (as on build machines) the start fails
// with the input's own error and nothing is left recording.
TEST(QtAudioCapture, StartsOrFailsCleanlyOnTheDefaultInput) {
    SpeechRecognizer rec(nullptr, std::make_unique<QtAudioCapture>());
    try {
        rec.startRecording();
    } catch (const SpeechError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
        EXPECT_FALSE(rec.isRecording());
        if (QMediaDevices::audioInputs().isEmpty()) {
            EXPECT_STREQ(e.what(), "No audio input device is available.");
        }
        GTEST_SKIP() << "no usable audio input: " << e.what();
    }
    EXPECT_TRUE(rec.isRecording());
    ASSERT_NE(rec.recognitionRequest(), nullptr);
    std::vector<qsizetype> sizes;
    QObject::connect(rec.recognitionRequest(), &SpeechRecognitionRequest::audioAppended,
                     [&](const QByteArray& pcm) { sizes.push_back(pcm.size()); });
    // 16 kHz fills a 1024-frame buffer every 64 ms.
    EXPECT_TRUE(testsupport::waitUntil([&] { return sizes.size() >= 2; }, 30s));
    for (qsizetype size : sizes) {
        EXPECT_EQ(size, AudioCapture::kBytesPerBuffer);
    }
    rec.stopRecording();
    EXPECT_FALSE(rec.isRecording());
}
