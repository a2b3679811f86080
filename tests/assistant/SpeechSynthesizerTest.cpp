#include "assistant/SpeechSynthesizer.h"

#include "assistant/speech/QtSpeechEngine.h"
#include "support/TestSupport.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTextToSpeech>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// Records every call; speaking starts when asked and reports as an engine
// does. The record outlives the engine, which the synthesizer owns.
struct EngineLog {
    std::vector<std::string> calls;
    std::vector<SpeechUtterance> utterances;
};

class FakeSpeechEngine : public SpeechEngine {
public:
    explicit FakeSpeechEngine(std::shared_ptr<EngineLog> log) : m_log(std::move(log)) {}
    bool isSpeaking() const override { return speaking; }
    void speak(const SpeechUtterance& u) override {
        m_log->calls.push_back("speak:" + u.text.toStdString());
        m_log->utterances.push_back(u);
        speaking = true;
        emit didStart();
    }
    void stopSpeaking(Boundary b) override {
        m_log->calls.push_back(b == Boundary::immediate ? "stop:immediate" : "stop:word");
        speaking = false;
        emit didCancel();
    }
    QString errorString() const override { return {}; }
    void finish() {
        speaking = false;
        emit didFinish();
    }
    bool speaking = false;

private:
    std::shared_ptr<EngineLog> m_log;
};

struct Rig {
    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    FakeSpeechEngine* engine = nullptr;
    std::unique_ptr<SpeechSynthesizer> synth;
    Rig() {
        auto e = std::make_unique<FakeSpeechEngine>(log);
        engine = e.get();
        synth = std::make_unique<SpeechSynthesizer>(std::move(e));
    }
    void settle() { spin(20ms); }
};

} // namespace

struct MarkupCase {
    const char* name;
    const char* text;
    const char* spoken;
};

class SpeechMarkup : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(SpeechMarkup, RemovesAsterisksAndNumberSignsOnly) {
    Rig rig;
    rig.synth->speak(QString::fromUtf8(GetParam().text));
    rig.settle();
    ASSERT_EQ(rig.log->utterances.size(), 1u);
    const SpeechUtterance& u = rig.log->utterances[0];
    EXPECT_EQ(u.text, QString::fromUtf8(GetParam().spoken));
    EXPECT_EQ(u.language, QStringLiteral("en-US"));
    EXPECT_EQ(u.rate, 0.5);
    EXPECT_EQ(u.pitchMultiplier, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SpeechMarkup,
    ::testing::Values(MarkupCase{"Emphasis", "**Build** passed, *all* tests", "Build passed, all tests"},
                      MarkupCase{"Heading", "## Summary\n- item_1 `code` [link](x)",
                                 " Summary\n- item_1 `code` [link](x)"},
                      MarkupCase{"OnlyMarks", "*#**##*", ""},
                      MarkupCase{"NoMarks", "Plain text.", "Plain text."},
                      MarkupCase{"Unicode", "Caf\xc3\xa9 #1 \xe2\x98\x85", "Caf\xc3\xa9 1 \xe2\x98\x85"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechSynthesizer, SpeakWhileSpeakingInterruptsAtOnceThenSpeaks) {
    Rig rig;
    rig.engine->speaking = true;
    rig.synth->speak(QStringLiteral("next"));
    EXPECT_TRUE(rig.log->calls.empty()); // queued, not called in place
    rig.settle();
    EXPECT_EQ(rig.log->calls, (std::vector<std::string>{"stop:immediate", "speak:next"}));
}

TEST(SpeechSynthesizer, StopEndsAtTheNextWordAndDoesNothingWhenSilent) {
    Rig rig;
    rig.synth->stop();
    rig.settle();
    EXPECT_TRUE(rig.log->calls.empty());

    rig.engine->speaking = true;
    rig.synth->stop();
    rig.settle();
    EXPECT_EQ(rig.log->calls, (std::vector<std::string>{"stop:word"}));
}

TEST(SpeechSynthesizer, QuickCallsReachTheEngineInOrder) {
    Rig rig;
    rig.synth->speak(QStringLiteral("one"));
    rig.synth->speak(QStringLiteral("two"));
    rig.synth->stop();
    rig.settle();
    EXPECT_EQ(rig.log->calls,
              (std::vector<std::string>{"speak:one", "stop:immediate", "speak:two", "stop:word"}));
}

TEST(SpeechSynthesizer, IsSpeakingFollowsTheEngineNotTheCalls) {
    Rig rig;
    std::vector<bool> changes;
    QObject::connect(rig.synth.get(), &SpeechSynthesizer::isSpeakingChanged,
                     [&](bool speaking) { changes.push_back(speaking); });

    // An engine that stays silent: the call alone changes nothing.
    rig.engine->speaking = false;
    emit rig.engine->didStart();
    EXPECT_FALSE(rig.synth->isSpeaking()); // applied after the report returns
    rig.settle();
    EXPECT_TRUE(rig.synth->isSpeaking());

    rig.engine->finish();
    EXPECT_TRUE(rig.synth->isSpeaking());
    rig.settle();
    EXPECT_FALSE(rig.synth->isSpeaking());

    rig.synth->speak(QStringLiteral("hello"));
    EXPECT_FALSE(rig.synth->isSpeaking());
    rig.settle();
    EXPECT_TRUE(rig.synth->isSpeaking());
    rig.synth->stop();
    rig.settle();
    EXPECT_FALSE(rig.synth->isSpeaking());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

TEST(SpeechSynthesizer, CallsQueuedByAServiceThatIsGoneDoNothing) {
    Rig rig;
    rig.synth->speak(QStringLiteral("never"));
    rig.synth->stop();
    rig.synth.reset();
    rig.settle();
    EXPECT_TRUE(rig.log->calls.empty());
}

TEST(QtSpeechEngine, MapsThePlatformScalesToQts) {
    struct Case {
        double in;
        double rate;
    } rates[] = {{0.5, 0.0}, {0.0, -1.0}, {1.0, 1.0}, {0.75, 0.5}, {2.0, 1.0}};
    for (const Case& c : rates) {
        EXPECT_DOUBLE_EQ(QtSpeechEngine::qtRate(c.in), c.rate) << c.in;
    }
    Case pitches[] = {{1.0, 0.0}, {2.0, 1.0}, {0.5, -1.0}, {4.0, 1.0}, {0.0, -1.0}};
    for (const Case& c : pitches) {
        EXPECT_DOUBLE_EQ(QtSpeechEngine::qtPitch(c.in), c.rate) << c.in;
    }
}

// The real engine: flite where it is installed. Without an audio output it
// must still end cleanly (no crash, no hang, never left speaking).
TEST(QtSpeechEngine, SpeaksASentenceToItsEnd) {
    if (QTextToSpeech::availableEngines().isEmpty()) {
        GTEST_SKIP() << "no text-to-speech engine installed";
    }
    auto engine = std::make_unique<QtSpeechEngine>();
    QtSpeechEngine* raw = engine.get();
    int starts = 0;
    int ends = 0;
    QObject::connect(raw, &SpeechEngine::didStart, [&] { ++starts; });
    QObject::connect(raw, &SpeechEngine::didFinish, [&] { ++ends; });
    QObject::connect(raw, &SpeechEngine::didCancel, [&] { ++ends; });
    SpeechSynthesizer synth(std::move(engine));
    synth.speak(QStringLiteral("The **build** passed."));

    const bool hasOutput = !QMediaDevices::audioOutputs().isEmpty();
    if (!hasOutput) {
        // Give the engine time to try, then check it is not left speaking.
        waitUntil([&] { return ends > 0 || !synth.errorString().isEmpty(); }, 30s);
        spin(100ms);
        EXPECT_EQ(starts, ends);
        EXPECT_FALSE(synth.isSpeaking());
        GTEST_SKIP() << "no audio output on this machine; the engine ended cleanly ("
                     << (synth.errorString().isEmpty() ? std::string("no error")
                                                       : synth.errorString().toStdString())
                     << ")";
    }
    ASSERT_TRUE(synth.errorString().isEmpty()) << synth.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return synth.isSpeaking(); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return !synth.isSpeaking(); }, 30s));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
}
