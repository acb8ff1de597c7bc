#pragma once
// The simulated tutor's voice and ears: its lines spoken by espeak-ng (the library), and the
// student's microphone turns transcribed by PocketSphinx with its US English model.
#include <cstdint>
#include <string>
#include <vector>

namespace quirn::test {

// The tutor's line as 16 kHz mono PCM16, in the voice of `gender` ("female" unless "male"); a
// tenth of a second of quiet for a line without words.
std::vector<int16_t> spokenLine(const std::string& line, const std::string& gender = "female");
// How long the line takes to say, in milliseconds.
int spokenMs(const std::string& line, const std::string& gender = "female");

// The words heard in a turn of PCM16 audio (16 kHz mono, little-endian), "" when none were.
// Loads the recogniser on first use; empty when it is not installed (a line on standard error
// says so once).
std::string transcribeTurn(const std::vector<uint8_t>& pcm16);

// A student saying `text`, as a check plays it into the microphone: 16 kHz mono PCM16 bytes
// (little-endian), spoken by Festival's US English voice "slt", which the recogniser hears well
// (espeak-ng when Festival is missing).
std::vector<uint8_t> studentSaying(const std::string& text);

// What the transcript says when the recogniser heard sound but no words in it.
inline constexpr const char* kNothingHeard = "[inaudible]";

} // namespace quirn::test
