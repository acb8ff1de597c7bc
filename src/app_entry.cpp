// The application library's entry point, called by the host program once its window and
// platform services exist. Filled in by the start-up code in app/.
#include <QtCore/QtGlobal>

extern "C" Q_DECL_EXPORT int quirn_app_main(int argc, const char* const* argv) {
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return 0;
}
