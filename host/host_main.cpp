#include "host_main.h"

#include "app_library.h"
#include "arguments.h"
#include "host_window.h"
#include "services/host_services.h"
#include "windows_support.h"

#include <QtWidgets/QApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace quirn::host {
namespace {

void report(const QString& text) {
    std::fprintf(stderr, "quirn_app: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int hostMain(int argc, char** argv) {
    attachConsole();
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
    return 0;
}

} // namespace quirn::host
