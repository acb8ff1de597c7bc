/*
 * Turns a clip held in memory into one block of 16-bit samples with its rate and channel count.
 * decodeClip looks at the first four bytes and hands the whole buffer to one decoder: the WAV one
 * walks the chunks and copies the samples out, the Opus one reads decoded blocks until none is
 * left. Input that cannot be decoded leaves by exception.
 */
#include "tutor/audio_clip.h"

#include <opusfile.h>

#include <cstring>
#include <stdexcept>

namespace quirn {
namespace {

quint32 u32(const char* p) {
    // Unsigned bytes keep values from 0x80 up from being sign-extended, and widening before the
    // shift keeps the top byte out of an int's sign bit.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint16 u16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint16(b[0] | b[1] << 8);
}

} // namespace

PcmClip decodeWav(const QByteArray& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.constData(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.constData() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a WAV file");
    PcmClip clip;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const char* chunk = bytes.constData() + at;
        const qsizetype size = u32(chunk + 4);
        const qsizetype body = at + 8;
        const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below end at chunk offset 24, that is 16 bytes of body after the
            // 8-byte chunk header.
            if (available < 16) throw std::runtime_error("WAV format chunk too short");
            const quint16 format = u16(chunk + 8);
            clip.channels = u16(chunk + 10);
            clip.sampleRate = int(u32(chunk + 12));
            const quint16 bits = u16(chunk + 22);
            if ((format != 1 && format != 0xFFFE) || bits != 16) throw std::runtime_error("WAV is not 16-bit PCM");
            if (clip.channels < 1 || clip.channels > 8 || clip.sampleRate < 1000 || clip.sampleRate > 192000)
                throw std::runtime_error("WAV has an unusable rate or channel count");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame size needs the channel count; with zero channels the remainder below would
            // divide by zero.
            if (!haveFormat) throw std::runtime_error("WAV data before its format");
            // A streamed file may give a size past its end: keep the whole samples that are there.
            const qsizetype frame = qsizetype(2) * clip.channels;
            // In stereo a frame is 4 bytes, so 1003 available bytes give 1000.
            clip.samples = bytes.mid(body, available - available % frame);
            return clip;
        }
        // Chunk bodies are padded to an even length: a chunk at 12 with size 5 has its body at 20
        // and its successor at 26.
        at = body + size + (size & 1);
    }
    throw std::runtime_error("WAV without data");
}

PcmClip decodeOggOpus(const QByteArray& bytes) {
    int error = 0;
    OggOpusFile* file =
        op_open_memory(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), &error);
    if (!file) throw std::runtime_error("not an Ogg Opus file (error " + std::to_string(error) + ")");
    PcmClip clip;
    clip.sampleRate = 48000;
    clip.channels = std::min(op_channel_count(file, -1), 2);
    QByteArray out;
    // Room for 120 ms at 48 kHz, the longest Opus packet, in two channels.
    std::vector<opus_int16> buffer(5760 * 2);
    for (;;) {
        const int n = clip.channels == 1 ? op_read(file, buffer.data(), int(buffer.size()), nullptr)
                                         : op_read_stereo(file, buffer.data(), int(buffer.size()));
        // A hole is a gap in the stream; reading simply goes on after it.
        if (n == OP_HOLE) continue;
        if (n < 0) {
            op_free(file);
            throw std::runtime_error("Ogg Opus decoding failed (error " + std::to_string(n) + ")");
        }
        if (n == 0) break;
        // n counts samples per channel: 960 in stereo are 3840 bytes.
        out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(n) * clip.channels * 2);
    }
    op_free(file);
    clip.samples = std::move(out);
    return clip;
}

PcmClip decodeClip(const QByteArray& bytes) {
    if (bytes.startsWith("RIFF")) return decodeWav(bytes);
    if (bytes.startsWith("OggS")) return decodeOggOpus(bytes);
    throw std::runtime_error("unknown audio clip format");
}

} // namespace quirn
