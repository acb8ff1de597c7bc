#pragma once
// Decoding the tutor's clips into PCM16 for the output: WAV files (PCM16, any rate and channel
// count) parsed here, Ogg Opus through libopusfile (48 kHz). Bad input throws std::runtime_error.
#include <QtCore/QByteArray>

namespace quirn {

struct PcmClip {
    int sampleRate = 0;
    int channels = 0;
    QByteArray samples; // interleaved little-endian signed 16-bit
    qint64 lengthMs() const {
        return sampleRate > 0 && channels > 0 ? qint64(samples.size() / 2 / channels) * 1000 / sampleRate : 0;
    }
};

PcmClip decodeWav(const QByteArray& bytes);
PcmClip decodeOggOpus(const QByteArray& bytes);
// By the file's magic: "RIFF" is WAV, "OggS" is Ogg Opus.
PcmClip decodeClip(const QByteArray& bytes);

} // namespace quirn
