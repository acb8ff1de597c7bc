#pragma once
// What crosses between the host program (quirn_app) and the application library (data/app.so):
// one C entry point, called once on the main thread after the QApplication, the hidden host
// window and the platform services exist, and before the event loop runs.
//
// The entry point builds the application's first page into the host window and answers 0, or
// any other value when the application cannot start (the host then exits with 1). The event loop
// belongs to the host; everything in the context stays alive until it ends.
#include <cstdint>

class QWidget;

namespace quirn {
struct PlatformServices;
}

extern "C" {

// Raised when the context changes shape; the application refuses a context of another version.
#define QUIRN_HOST_CONTRACT_VERSION 1u
#define QUIRN_APP_ENTRY_SYMBOL "quirn_app_main"

struct QuirnHostContext {
    std::uint32_t version; // QUIRN_HOST_CONTRACT_VERSION
    // The command-line arguments without the program name, each UTF-8.
    int argc;
    const char* const* argv;
    // The top-level window. Its first widget child becomes the content that fills it.
    QWidget* hostWindow;
    const quirn::PlatformServices* services;
};

typedef int (*QuirnAppMainFn)(const QuirnHostContext* context);

} // extern "C"
