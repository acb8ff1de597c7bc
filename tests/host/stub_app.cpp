// A stand-in application library for the host's tests. It writes what it received to the JSON
// file named by QUIRN_STUB_OUT and then, by QUIRN_STUB_MODE:
//   (unset)   quits the event loop at once;
//   "fail"    answers failure (7) from the entry point;
//   "close"   puts a content widget into the window and, once the window has painted it, closes
//             the window through the window manager service.
#include "platform/services/host_contract.h"
#include "platform/services/platform_services.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

namespace {

QJsonObject g_report;

void writeReport() {
    QFile out(qEnvironmentVariable("QUIRN_STUB_OUT"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(QJsonDocument(g_report).toJson());
}

class Content : public QWidget {
public:
    Content(QWidget* parent, quirn::WindowManagerService* wm) : QWidget(parent), wm_(wm) {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (painted_) return;
        painted_ = true;
        g_report["painted"] = true;
        g_report["windowVisible"] = window()->isVisible();
        g_report["contentFills"] = geometry() == parentWidget()->rect();
        writeReport();
        QTimer::singleShot(0, [wm = wm_] { wm->close(); });
    }

private:
    quirn::WindowManagerService* wm_;
    bool painted_ = false;
};

} // namespace

extern "C" Q_DECL_EXPORT int quirn_app_main(const QuirnHostContext* context) {
    QJsonArray args;
    for (int i = 0; i < context->argc; ++i) args.append(QString::fromUtf8(context->argv[i]));
    const quirn::PlatformServices& services = *context->services;
    g_report["version"] = int(context->version);
    g_report["args"] = args;
    g_report["argvTerminated"] = context->argv[context->argc] == nullptr;
    g_report["servicesComplete"] = services.complete();
    g_report["windowTitle"] = services.windowManager->title();
    g_report["windowSize"] = QStringLiteral("%1x%2")
                                 .arg(services.windowManager->size().width())
                                 .arg(services.windowManager->size().height());
    g_report["windowVisibleAtEntry"] = context->hostWindow->isVisible();
    g_report["cwd"] = QDir::currentPath();
    writeReport();

    const QByteArray mode = qgetenv("QUIRN_STUB_MODE");
    if (mode == "fail") return 7;
    if (mode == "close") {
        new Content(context->hostWindow, services.windowManager);
        return 0;
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return 0;
}
