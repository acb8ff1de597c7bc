// The simulated tutor's clips: its line spoken by espeak-ng as a WAV file (16 kHz mono PCM16) and
// as an Ogg Opus file (libopus for the packets, the Ogg pages written here).
#include "sim_tutor/sim_tutor.h"
#include "sim_tutor/sim_voice.h"

#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace quirn::test {

namespace {

constexpr int kRate = 16000;

// Low byte first, as both WAV and Ogg need: 0x1234 is stored as 34 12. Bits above the lowest 16
// are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, uint32_t(v));
    put32(b, uint32_t(v >> 32));
}

// The CRC that Ogg prescribes: highest bit first, starting from 0 and with no final inversion, so
// the common zlib crc32 would give a different value.
uint32_t oggCrc(const uint8_t* data, std::size_t size) {
    static uint32_t table[256] = {};
    // Entry 1 works out to the polynomial itself, so a zero there means the table has not been
    // filled yet.
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
    }
    uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// One Ogg page holding one whole packet (our packets are all under 255 * 255 bytes).
void oggPage(std::vector<uint8_t>& out, const std::vector<uint8_t>& packet, uint8_t flags, uint64_t granule,
             uint32_t sequence) {
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, flags};
    put64(page, granule);
    put32(page, 0x51524E31); // stream serial
    put32(page, sequence);
    // Must be zero while the checksum is computed, as a reader clears these four bytes before
    // checking it.
    put32(page, 0); // CRC, filled below
    std::vector<uint8_t> lacing;
    std::size_t left = packet.size();
    while (left >= 255) {
        lacing.push_back(255);
        left -= 255;
    }
    // A value below 255 ends the packet, so one is written even when nothing is left: 600 bytes
    // give 255, 255, 90, and 510 give 255, 255, 0.
    lacing.push_back(uint8_t(left));
    page.push_back(uint8_t(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), packet.begin(), packet.end());
    const uint32_t crc = oggCrc(page.data(), page.size());
    // The fields before the checksum take 4 + 1 + 1 + 8 + 4 + 4 = 22 bytes.
    std::memcpy(page.data() + 22, &crc, 4); // little-endian hosts
    out.insert(out.end(), page.begin(), page.end());
}

} // namespace

std::vector<uint8_t> SimTutor::speechWav(const std::string& line, const std::string& gender) {
    const std::vector<int16_t> samples = spokenLine(line, gender);
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count. One
    // second of sound gives 36 + 32000.
    put32(wav, uint32_t(36 + samples.size() * 2));
    for (char c : std::string("WAVEfmt ")) wav.push_back(uint8_t(c));
    put32(wav, 16);
    put16(wav, 1); // PCM
    put16(wav, 1); // mono
    put32(wav, kRate);
    put32(wav, kRate * 2);
    put16(wav, 2);
    put16(wav, 16);
    for (char c : std::string("data")) wav.push_back(uint8_t(c));
    put32(wav, uint32_t(samples.size() * 2));
    for (int16_t s : samples) put16(wav, uint16_t(s));
    return wav;
}

std::vector<uint8_t> SimTutor::narrationOpus(const std::string& line, const std::string& gender) {
    std::vector<int16_t> samples = spokenLine(line, gender);
    constexpr int kFrame = kRate / 50; // 20 ms
    // The encoder takes whole frames, so the end is padded with silence: 1000 samples become 1280,
    // four frames of 320.
    samples.resize((samples.size() + kFrame - 1) / kFrame * kFrame, 0);
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (!encoder) throw std::runtime_error("opus encoder unavailable");
    int preSkip = 0;
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&preSkip));
    // The encoder reports its delay at 16 kHz, while Ogg Opus counts at 48 kHz, three times as
    // many.
    preSkip = preSkip * 3; // in 48 kHz samples

    std::vector<uint8_t> out;
    std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1};
    put16(head, uint32_t(preSkip));
    put32(head, kRate);
    put16(head, 0);
    head.push_back(0);
    // The identification header sits alone on the first page, flagged 0x02 as the beginning of the
    // stream.
    oggPage(out, head, 0x02, 0, 0);
    std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    const std::string vendor = "quirn sim tutor";
    put32(tags, uint32_t(vendor.size()));
    tags.insert(tags.end(), vendor.begin(), vendor.end());
    // No user comments follow the vendor string.
    put32(tags, 0);
    oggPage(out, tags, 0, 0, 1);

    // Pages 0 and 1 are the two headers.
    uint32_t sequence = 2;
    uint64_t granule = 0;
    const std::size_t frames = samples.size() / kFrame;
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<uint8_t> packet(1500);
        const int n = opus_encode(encoder, samples.data() + f * kFrame, kFrame, packet.data(), int(packet.size()));
        if (n < 0) {
            // The encoder is a plain pointer, so it has to be freed before the throw leaves the
            // function.
            opus_encoder_destroy(encoder);
            throw std::runtime_error("opus encoding failed");
        }
        packet.resize(std::size_t(n));
        // Positions count at 48 kHz whatever the input rate, so a frame of 320 samples adds 960.
        granule += kFrame * 3;
        oggPage(out, packet, f + 1 == frames ? 0x04 : 0, granule + uint64_t(preSkip), sequence++);
    }
    opus_encoder_destroy(encoder);
    return out;
}

} // namespace quirn::test
