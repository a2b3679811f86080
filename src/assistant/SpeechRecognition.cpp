#include "assistant/SpeechRecognition.h"

void SpeechRecognitionRequest::appendAudio(const QByteArray& pcm) {
    if (!m_ended) {
        emit audioAppended(pcm);
    }
}

void SpeechRecognitionRequest::endAudio() {
    if (!m_ended) {
        m_ended = true;
        emit audioEnded();
    }
}

void AudioCapture::removeTap() {
    m_tap = nullptr;
    m_pending.clear();
}

void AudioCapture::deliverPcm(const QByteArray& pcm) {
    if (!m_tap) {
        return;
    }
    m_pending.append(pcm);
    qsizetype offset = 0;
    while (m_pending.size() - offset >= kBytesPerBuffer) {
        // The tap may remove itself.
        const Tap tap = m_tap;
        if (!tap) {
            break;
        }
        tap(m_pending.mid(offset, kBytesPerBuffer));
        offset += kBytesPerBuffer;
    }
    m_pending.remove(0, offset);
}
