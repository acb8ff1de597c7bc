#pragma once
// What the wake-word listener counts and how the wake indicator tells the student about it, and
// the listener's audio conversion. The listener itself joins later; these are its plain parts.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn {

struct WakeStats {
    int heard = 0;      // accepted detections
    int nearMisses = 0; // detections the verifier ruled out
    double minutes = 0; // minutes of audio the detector processed
    friend bool operator==(const WakeStats&, const WakeStats&) = default;
};

// Little-endian PCM16 as floats in -1..1: byte length / 2 samples (an odd last byte is ignored).
std::vector<float> pcm16ToFloat32(const QByteArray& bytes);

// The indicator's tooltip. `recordingTo` is the debug recording's base path while the audio is
// being saved (QUIRN_WAKE_RECORD): then the tooltip says so and where, instead of promising that
// nothing is recorded.
QString wakeTooltip(const WakeStats& stats, const std::optional<QString>& recordingTo = std::nullopt);

} // namespace quirn
