#pragma once

// The pieces dictation is built from: an audio capture that hands 16 kHz mono
// 16-bit buffers of 1024 frames to one tap, a request that takes those
// buffers one by one until it is told the audio ended, a recognition engine
// that turns a request into a task delivering results and errors, and the
// task itself. SpeechRecognizer joins them; tests give it fakes.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class SpeechError : public std::runtime_error {
public:
    explicit SpeechError(const std::string& text) : std::runtime_error(text) {}
};

struct SpeechRecognitionResult {
    QString formattedString; // the best transcription so far
    bool isFinal = false;
};

class SpeechRecognitionRequest : public QObject {
    Q_OBJECT
public:
    bool shouldReportPartialResults() const { return m_partialResults; }
    void setShouldReportPartialResults(bool report) { m_partialResults = report; }

    // Buffers after the end of the audio are dropped.
    void appendAudio(const QByteArray& pcm);
    void endAudio();
    bool isAudioEnded() const { return m_ended; }

signals:
    void audioAppended(const QByteArray& pcm);
    void audioEnded();

private:
    bool m_partialResults = false;
    bool m_ended = false;
};

class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    virtual void cancel() = 0;
};

class SpeechRecognitionEngine {
public:
    // A result, an error, or both; from any thread.
    using ResultHandler =
        std::function<void(std::optional<SpeechRecognitionResult> result, std::optional<QString> error)>;

    virtual ~SpeechRecognitionEngine() = default;
    virtual std::unique_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler) = 0;
};

// The default audio input and its one tap.
class AudioCapture : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFramesPerBuffer = 1024;
    static constexpr int kBytesPerBuffer = kFramesPerBuffer * 2; // mono, 16-bit

    using Tap = std::function<void(const QByteArray& pcm)>;

    using QObject::QObject;
    ~AudioCapture() override = default;

    void installTap(Tap tap) { m_tap = std::move(tap); }
    void removeTap();
    bool hasTap() const { return static_cast<bool>(m_tap); }

    // Throws SpeechError with the input's own error when it cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;

protected:
    // Captured audio in pieces of any size; the tap gets whole buffers of
    // kFramesPerBuffer frames.
    void deliverPcm(const QByteArray& pcm);

private:
    Tap m_tap;
    QByteArray m_pending;
};
