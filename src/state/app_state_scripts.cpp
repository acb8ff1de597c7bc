/*
 * Keeps the scripts of pages in a map by page number, filled from the store when a page is shown.
 * Loads are asynchronous, so each one checks on return that the state still exists, that no
 * notebook switch came between, and where its page is now. install() must run for the cache to
 * follow page changes and switches.
 */
#include "state/app_state_scripts.h"

#include "bridge/api/storage_api.h"
#include "bridge/records.h"
#include "ink/page_remap.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"

#include <QtCore/QPointer>

namespace quirn {

QString scriptOriginName(ScriptOrigin origin) {
    return origin == ScriptOrigin::authored ? QStringLiteral("ScriptOrigin.authored")
                                            : QStringLiteral("ScriptOrigin.lifted");
}

ScriptOnPage ScriptOnPage::fromDto(const native::ScriptDto& dto) {
    ScriptOnPage s;
    s.id = dto.id;
    s.name = dto.name;
    s.title = dto.title;
    s.source = dto.source;
    // Zero is authored; every other stored number is read as lifted.
    s.origin = dto.origin == 0 ? ScriptOrigin::authored : ScriptOrigin::lifted;
    s.version = dto.version;
    s.rect = QRectF(QPointF(dto.left, dto.top), QPointF(dto.left + dto.width, dto.top + dto.height));
    s.bytecode = dto.bytecode;
    s.bytecodeVersion = dto.bytecodeVersion;
    return s;
}

AppStateScripts::AppStateScripts(AppState& state) : state_(state) {}

void AppStateScripts::install() {
    state_.pages().addPageShown([this](int page) { loadPageScripts(page); });
    state_.pages().addPageRenumbering([this](const PageRenumbering& r) { renumberPages(pages_, r); });
    state_.library().addSwitchReset([this] {
        pages_.clear();
        // Clearing the map is not enough: a load still waiting would put the old notebook's
        // scripts back under the new one.
        ++generation_;
    });
}

QCoro::Task<void> AppStateScripts::loadPageScripts(int page) {
    const quint64 generation = generation_;
    // Taken before the wait, so that pageNow can follow page changes made since then.
    const std::size_t mark = state_.pages().layoutMark();
    // The page's load does not wait for this one: the state may be gone when the store answers.
    QPointer<AppState> alive(&state_);
    try {
        auto task = native::storageLoadScripts(static_cast<quint32>(page));
        const QList<native::ScriptDto> dtos = co_await task;
        // alive is tested first, because generation_ belongs to this object and must not be read
        // once the state is gone.
        if (!alive || generation != generation_) co_return;
        // The page may have moved while the store answered.
        const std::optional<int> now = state_.pages().pageNow(page, mark);
        if (!now) co_return;
        std::vector<ScriptOnPage> scripts;
        scripts.reserve(dtos.size());
        for (const auto& dto : dtos) scripts.push_back(ScriptOnPage::fromDto(dto));
        // Replaces the page's whole list, so an empty answer leaves the page with no scripts.
        pages_[*now] = std::move(scripts);
        state_.notifyListeners();
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[script] could not load scripts for page %1: %2").arg(page).arg(errorText(e)));
    }
}

std::vector<ScriptOnPage> AppStateScripts::scriptsOnPage(int page) const {
    const auto it = pages_.find(page);
    return it == pages_.end() ? std::vector<ScriptOnPage>{} : it->second;
}

std::vector<ScriptOnPage> AppStateScripts::currentPageScripts() const {
    return scriptsOnPage(state_.currentPage);
}

} // namespace quirn
