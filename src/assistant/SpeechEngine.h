#pragma once

// What the speech synthesizer needs of a text-to-speech engine: speak an
// utterance, stop at once or at the next word, say whether it speaks, and
// report the start, finish and cancellation of each utterance. The real one
// is QtSpeechEngine; tests drive a fake.

#include <QObject>
#include <QString>

struct SpeechUtterance {
    QString text;
    QString language = QStringLiteral("en-US");
    // On the platform's scale: 0.5 is the normal rate; 1.0 the normal pitch.
    double rate = 0.5;
    double pitchMultiplier = 1.0;
};

class SpeechEngine : public QObject {
    Q_OBJECT
public:
    enum class Boundary { immediate, word };

    using QObject::QObject;
    ~SpeechEngine() override = default;

    virtual bool isSpeaking() const = 0;
    virtual void speak(const SpeechUtterance& utterance) = 0;
    virtual void stopSpeaking(Boundary boundary) = 0;
    // Empty while the engine works; else why it cannot speak.
    virtual QString errorString() const = 0;

signals:
    void didStart();
    void didFinish();
    void didCancel();
};
