/*
 * Turns the command line into UTF-8 strings without the program name. On Windows the wide command
 * line is split and converted; elsewhere the bytes of argv are checked and passed on. In both, a
 * malformed argument becomes an empty string instead of being dropped, so the ones after it keep
 * their positions.
 */
#include "arguments.h"

#include <QtCore/QStringConverter>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#endif

namespace quirn::host {

bool isValidUtf8(const std::string& bytes) {
    // Stateless makes a sequence cut short at the end count as an error instead of waiting for
    // more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

#ifdef _WIN32
std::string toUtf8(const wchar_t* wide) {
    if (!wide || !*wide) return {};
    // Length -1 makes the size count the terminating null: "ab" gives 3.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, out.data(), size, nullptr, nullptr) <= 0) {
        return {};
    }
    out.resize(size_t(size) - 1); // the terminating null
    return out;
}

std::vector<std::string> readArguments(int, const char* const*) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return out;
    for (int i = 1; i < count; ++i) out.push_back(toUtf8(list[i]));
    LocalFree(list);
    return out;
}
#else
std::vector<std::string> readArguments(int argc, const char* const* argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        out.push_back(isValidUtf8(arg) ? std::move(arg) : std::string());
    }
    return out;
}
#endif

} // namespace quirn::host
