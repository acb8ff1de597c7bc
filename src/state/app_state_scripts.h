#pragma once
// The scripts of each loaded page: Wren sources stored with the page in the notebook store, each
// with a name, a title, a version, a place on the page and, once compiled, its bytecode.
//
// A page's scripts load each time the page is shown; page deletes and moves renumber them with
// the other per-page caches, and a notebook switch empties them. What turns a script into
// something that runs lives with the experiments (AppStateScriptRun).
#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <vector>

namespace quirn {

class AppState;

namespace native {
struct ScriptDto;
}

enum class ScriptOrigin { authored, lifted };
QString scriptOriginName(ScriptOrigin origin); // "ScriptOrigin.authored", ...

struct ScriptOnPage {
    int id = 0;
    QString name;
    QString title;
    QString source;
    ScriptOrigin origin = ScriptOrigin::authored;
    int version = 0;
    QRectF rect; // page units
    QByteArray bytecode;
    int bytecodeVersion = 0;

    static ScriptOnPage fromDto(const native::ScriptDto& dto);
    bool hasFreshBytecode() const { return !bytecode.isEmpty() && bytecodeVersion == version; }
    // A place on the page with some area: only such scripts are listed to open.
    bool isPlaced() const { return rect.left() < rect.right() && rect.top() < rect.bottom(); }
};

class AppStateScripts {
public:
    explicit AppStateScripts(AppState& state);

    // Hooks into page loads, page renumbering and notebook switches.
    void install();

    // Loads the page's scripts from the store and keeps them; never throws (a failure is logged
    // and the page keeps what it had).
    QCoro::Task<void> loadPageScripts(int page);
    std::vector<ScriptOnPage> scriptsOnPage(int page) const;
    std::vector<ScriptOnPage> currentPageScripts() const;

private:
    AppState& state_;
    std::map<int, std::vector<ScriptOnPage>> pages_;
    quint64 generation_ = 0; // a notebook switch drops loads still in flight
};

} // namespace quirn
