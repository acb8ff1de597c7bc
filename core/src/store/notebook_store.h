#pragma once
// NotebookStore: the one open notebook document and every operation on it (pages, strokes, the
// page text slot, recognition rows, scripts, board sessions, page decisions).
//
// Not thread-safe: the core runs every call on its one store thread, in arrival order. Every
// change is one SQLite transaction committed with FULL sync before the call returns, so a returned
// stroke id is an acknowledged, durable stroke. Erasures and page deletions leave tombstones, which
// the snapshot merge needs; readers never see them.
#include "store/sqlite_db.h"
#include "store/store_types.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quirn::core::store {

class NotebookStore {
public:
    NotebookStore() = default;
    ~NotebookStore();
    NotebookStore(const NotebookStore&) = delete;
    NotebookStore& operator=(const NotebookStore&) = delete;

    // Opens the document at `path` (closing any open one first) and returns its page count. A file
    // that fails its checks is left untouched and nothing is open afterwards.
    uint32_t open(const std::string& path);
    // Checkpoints and closes; the file is complete on its own and no "-wal" remains. Quiet when
    // nothing is open.
    void close() noexcept;
    bool isOpen() const { return db_.isOpen(); }
    const std::string& path() const { return path_; }
    // Moves everything in the WAL into the file, so that the file's bytes alone are the document.
    void checkpoint();
    // Writes a complete copy of the open document (WAL content included) to a new file at `dest`.
    void copyTo(const std::string& dest);
    // The open connection, for the library's reads and writes of the notebook record.
    Db& db();

    // Pages, by index from 0 below pageCount().
    uint32_t pageCount() const { return static_cast<uint32_t>(pages_.size()); }
    uint32_t addPage(Millis now, const std::string& device);
    uint32_t deletePage(uint32_t index, Millis now, const std::string& device);
    uint32_t movePage(uint32_t from, uint32_t to);
    void touchPage(uint32_t index, Millis now, const std::string& device);
    std::string pageTextId(uint32_t index);

    // Strokes: ids are unique within the document and never reused.
    int32_t saveStroke(uint32_t page, const Stroke& stroke, Millis now, const std::string& device);
    // Puts `stroke` on the page just before its live stroke `beforeId` (an erased stroke brought
    // back where it was): the page's live strokes from `beforeId` on take new ids above every id
    // in the document, in their order, with the new stroke first. Answers the new stroke's id,
    // then each moved stroke's old and new id, in order.
    std::vector<int32_t> insertStroke(uint32_t page, const Stroke& stroke, uint32_t beforeId, Millis now,
                                      const std::string& device);
    void deleteStroke(uint32_t strokeId, Millis now, const std::string& device);
    std::vector<Stroke> loadStrokes(uint32_t page);

    // The page's text slot (the application keeps its page flags there).
    std::optional<std::string> loadTextSlot(uint32_t page);
    void saveTextSlot(uint32_t page, const std::string& text, Millis now);

    std::optional<PageRecognitions> loadRecognitions(uint32_t page);
    void saveRecognitions(uint32_t page, const std::string& modelVersion, const std::vector<Recognition>& rows,
                          Millis now);
    void clearRecognitions(uint32_t page);

    std::vector<Script> loadScripts(uint32_t page);
    // Places a script on a page (authoring tools and tests; the application only reads scripts).
    int32_t addScript(uint32_t page, const Script& script, Millis now, const std::string& device);
    void setScriptBytecode(uint32_t scriptId, const std::vector<uint8_t>& bytecode, Millis now,
                           const std::string& device);

    std::vector<BoardSession> loadBoardSessions(uint32_t page);
    int32_t saveBoardSession(uint32_t page, const std::string& json, Millis now, const std::string& device);
    void updateBoardSession(uint32_t sessionId, const std::string& json, Millis now, const std::string& device);
    void deleteBoardSession(uint32_t sessionId, Millis now, const std::string& device);

    std::vector<PendingDecision> pendingDecisions();
    void resolveDecision(const std::string& pageId, bool keep, Millis now, const std::string& device);

private:
    Db& requireOpen();
    int64_t pageRow(uint32_t index) const;
    void reloadPages();
    Stmt& cached(const char* sql);
    // Writes one stroke row of the page; without an id it takes the next free one.
    void insertStrokeRow(std::optional<int64_t> id, int64_t pageRow, const Stroke& stroke, Millis now,
                         const std::string& device);
    void stampNotebook(Millis now);
    void stampPage(int64_t pageRow, Millis now, const std::string& device);
    void tombstonePage(int64_t pageRow, Millis now, const std::string& device);

    Db db_;
    std::string path_;
    std::vector<int64_t> pages_; // row ids of the live pages, in page order
    std::map<const char*, Stmt> statements_;
};

} // namespace quirn::core::store
