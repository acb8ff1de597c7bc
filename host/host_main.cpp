#include "host_main.h"

#include "app_library.h"
#include "arguments.h"
#include "host_window.h"
#include "services/host_services.h"
#include "windows_support.h"

#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <execinfo.h>
#include <unistd.h>
#endif

namespace quirn::host {
namespace {

void report(const QString& text) {
    std::fprintf(stderr, "quirn_app: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

#if defined(__GLIBC__)
// A crash leaves a line and the stack on stderr before the default action (and its core file), so
// a student's report or a failed check says where it happened. Only async-signal-safe calls here.
void reportFatalSignal(int signal) {
    char line[64] = "quirn_app: fatal signal ";
    const std::size_t length = std::strlen(line);
    line[length] = char('0' + signal / 10);
    line[length + 1] = char('0' + signal % 10);
    line[length + 2] = '\n';
    (void)!write(STDERR_FILENO, line, length + 3);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void watchForFatalSignals() {
    // backtrace() loads its unwinder on first use, which is not safe inside the handler.
    void* warm[1];
    backtrace(warm, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, reportFatalSignal);
}
#else
void watchForFatalSignals() {}
#endif

} // namespace

int hostMain(int argc, char** argv) {
    attachConsole();
    watchForFatalSignals();
    ComApartment com;

    // Before QApplication, which takes the toolkit's own options out of argv.
    const std::vector<std::string> arguments = readArguments(argc, argv);
    std::vector<const char*> argvUtf8;
    argvUtf8.reserve(arguments.size() + 1);
    for (const std::string& arg : arguments) argvUtf8.push_back(arg.c_str());
    argvUtf8.push_back(nullptr);

    // Every pen and mouse sample reaches the writing surface: merging queued motion while the loop
    // is busy would turn handwriting into flat dashes.
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quirn_app"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quirn"));

    HostWindow window;
    window.winId(); // the native window exists from here on, hidden
    if (!window.windowHandle()) {
        report(QStringLiteral("the window could not be created"));
        return 1;
    }
    applyTitleBarTheme(window.winId());

    HostServices services(window);

    QString error;
    const auto app = AppLibrary::open(dataFolderBesideExecutable(), &error);
    if (!app) {
        report(error);
        return 1;
    }
    const QuirnHostContext context{QUIRN_HOST_CONTRACT_VERSION, int(arguments.size()), argvUtf8.data(), &window,
                                   &services.services()};
    if (const int status = app->entry()(&context); status != 0) {
        report(QStringLiteral("the application did not start (%1)").arg(status));
        return 1;
    }
    // The first frame: the application has built its page; show the window with it.
    window.showWhenReady();
    application.exec();
    // The application's widgets listen to the window manager service and call the others; they go
    // before the services do, not with the window after them.
    window.releaseContent();
    return 0;
}

} // namespace quirn::host
