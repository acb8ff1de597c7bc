#pragma once
// The command-line arguments the host hands to the application: without the program name, each
// as UTF-8. An argument that is not valid text arrives as an empty text.
#include <string>
#include <vector>

namespace quirn::host {

// On Windows the process's wide command line through the system's parser (argc and argv are not
// used); elsewhere argv[1..] as they came, checked to be UTF-8.
std::vector<std::string> readArguments(int argc, const char* const* argv);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const std::string& bytes);

#ifdef _WIN32
// Wide text to UTF-8; null, or text with an unpaired surrogate, gives an empty text.
std::string toUtf8(const wchar_t* wide);
#endif

} // namespace quirn::host
