/*
 * Keeps the flag slot of each page read so far in `pages_` and writes a page's list back after a
 * change. A page enters the map through loadPageFlags; addPageFlag loads it first if needed, and
 * both changes then update memory, notify and save through persist. Each wait on the store can
 * outlast a notebook switch or a page move, so the switch generation, and in the loading paths the
 * page layout mark too, are taken before it and compared after it.
 */
#include "state/app_state_flags.h"

#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "bridge/api/storage_api.h"

namespace quirn {

namespace {
const std::vector<PageFlag> kNoFlags;
} // namespace

AppStateFlags::AppStateFlags(AppState& state) : state_(state) {
    state_.library().addSwitchReset([this] { clear(); });
    state_.pages().addPageRenumbering([this](const PageRenumbering& r) { renumber(r); });
}

const std::vector<PageFlag>& AppStateFlags::flagsOf(int page) const {
    const auto it = pages_.find(page);
    return it == pages_.end() ? kNoFlags : it->second.flags;
}

const std::vector<PageFlag>& AppStateFlags::currentPageFlags() const {
    return flagsOf(state_.currentPage);
}

QCoro::Task<void> AppStateFlags::loadPageFlags(int page) {
    if (page < 0) co_return;
    const quint64 generation = state_.library().switchGeneration();
    const std::size_t layout = state_.pages().layoutMark();
    auto reading = native::storageLoadFilumScript(static_cast<quint32>(page));
    const std::optional<QString> text = co_await reading;
    // Read for another notebook, or for a page that was deleted meanwhile: nothing to keep.
    if (state_.library().switchGeneration() != generation) co_return;
    // The page may have a new number by now. If page 2 was deleted while page 5 was being read,
    // the slot belongs under 4.
    const std::optional<int> now = state_.pages().pageNow(page, layout);
    if (!now) co_return;
    std::optional<std::string> raw;
    if (text) raw = text->toStdString();
    pages_[*now] = readPageFlagSlot(raw);
}

QCoro::Task<std::optional<QString>> AppStateFlags::addPageFlag(PageFlag flag) {
    int page = state_.currentPage;
    if (!isLoaded(page)) {
        // Never write a slot whose content is not known: it may hold something else.
        const quint64 generation = state_.library().switchGeneration();
        // Taken before the load, because the flag must land on the page that was current when the
        // call began, whatever number it has afterwards.
        const std::size_t layout = state_.pages().layoutMark();
        auto loading = loadPageFlags(page);
        co_await loading;
        if (state_.library().switchGeneration() != generation) co_return std::nullopt;
        const std::optional<int> now = state_.pages().pageNow(page, layout);
        if (!now || !isLoaded(*now)) co_return std::nullopt;
        page = *now;
    }
    // The entry exists here: isLoaded held and nothing has suspended since.
    PageFlagSlot& slot = pages_.at(page);
    if (slot.content == FlagSlotContent::other) {
        const QString message = QString::fromUtf8(kFlagSlotTakenMessage);
        notice_ = message;
        state_.notifyListeners();
        co_return message;
    }
    // An empty slot becomes a flag slot with its first flag.
    slot.content = FlagSlotContent::flags;
    slot.flags.push_back(std::move(flag));
    notice_.clear();
    state_.notifyListeners();
    auto writing = persist(page);
    co_await writing;
    co_return std::nullopt;
}

QCoro::Task<void> AppStateFlags::removePageFlag(int index) {
    const int page = state_.currentPage;
    const auto it = pages_.find(page);
    if (it == pages_.end() || index < 0 || index >= static_cast<int>(it->second.flags.size())) co_return;
    it->second.flags.erase(it->second.flags.begin() + index);
    notice_.clear();
    state_.notifyListeners();
    auto writing = persist(page);
    co_await writing;
}

QCoro::Task<void> AppStateFlags::persist(int page) {
    const auto it = pages_.find(page);
    if (it == pages_.end()) co_return;
    const std::optional<std::string> text = flagSlotTextFor(it->second, it->second.flags);
    // No text means the slot must not be written, so the store keeps what it has.
    if (!text) co_return;
    const quint64 generation = state_.library().switchGeneration();
    auto saving = native::storageSaveFilumScript(static_cast<quint32>(page), QString::fromStdString(*text));
    co_await saving;
    // Reached only when the save did not throw. After a switch the mark would fall on the wrong
    // notebook.
    if (state_.library().switchGeneration() == generation) state_.markDocumentChanged();
}

void AppStateFlags::renumber(const PageRenumbering& renumbering) {
    renumberPages(pages_, renumbering);
}

void AppStateFlags::clear() {
    pages_.clear();
    notice_.clear();
}

} // namespace quirn
