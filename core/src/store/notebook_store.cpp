/*
 * Keeps one notebook in a SQLite file and turns each operation on its pages, strokes, scripts and
 * sessions into SQL on that single connection. Callers name a page by its index; pages_, an
 * in-memory list of live row ids in page order, translates it to a row before the SQL runs.
 * Changes run in a transaction, which also stamps the notebook record when the change counts as an
 * edit, and pages_ is refreshed only after the commit. Deleted pages, strokes and sessions stay as
 * rows with a deletion mark, which the loading queries filter out. A document must be open before
 * any page or row can be reached, and closing drops the prepared statements along with the
 * connection.
 */
#include "store/notebook_store.h"

#include "store/document_file.h"

#include <sqlite3.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace quirn::core::store {

NotebookStore::~NotebookStore() {
    close();
}

// Throws instead of handing out a closed connection, so callers need no check of their own.
Db& NotebookStore::requireOpen() {
    if (!db_.isOpen()) throw StoreError("No notebook is open");
    return db_;
}

Db& NotebookStore::db() {
    return requireOpen();
}

// The map key is the pointer, not the text, so pass string literals only: a pointer into a
// temporary string could later be reused for different SQL and find the wrong statement. The
// returned statement is shared by every later call from the same place, so finish with its rows
// before that SQL is requested again.
Stmt& NotebookStore::cached(const char* sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) it = statements_.emplace(sql, Stmt(requireOpen(), sql)).first;
    // An earlier use may have stopped in the middle of its rows; without the reset the next bind
    // would fail.
    it->second.reset();
    return it->second;
}

// The previous notebook is closed before the new file is tried, so a failed open leaves nothing
// open rather than the old document.
uint32_t NotebookStore::open(const std::string& path) {
    close();
    Db db = document::openForWriting(path);
    db_ = std::move(db);
    path_ = path;
    // The connection is already in place here because reloadPages reads through it. If the page
    // list cannot be read, close undoes the half-finished open and the original error goes on to
    // the caller.
    try {
        reloadPages();
    } catch (...) {
        close();
        throw;
    }
    return pageCount();
}

void NotebookStore::close() noexcept {
    if (!db_.isOpen()) return;
    // Prepared statements belong to this connection. They must go before it closes, and must not
    // survive into the next document, where the same literals would find them again.
    statements_.clear();
    try {
        // The last connection's close checkpoints and removes the WAL itself; doing it first makes
        // sure nothing is left when another reader still held the file a moment ago.
        db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (...) {
        // The close below still checkpoints; a failure here loses nothing, the WAL stays valid.
    }
    db_.close();
    path_.clear();
    pages_.clear();
}

// Unlike close, this reports failure, because the caller relies on the file's bytes alone
// afterwards.
void NotebookStore::checkpoint() {
    Db& db = requireOpen();
    Stmt s(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (s.step() && s.i64(0) != 0)
        throw StoreError("The notebook is busy and could not be written out completely; try again");
}

// Uses SQLite's backup interface, which reads through the open connection and so sees committed
// content still in the WAL; copying the file's bytes could miss it.
void NotebookStore::copyTo(const std::string& dest) {
    Db& src = requireOpen();
    Db out(dest, Db::Mode::ReadWriteCreate);
    // When the backup cannot start, SQLite leaves the error on the destination connection, which
    // is why the text comes from there.
    sqlite3_backup* backup = sqlite3_backup_init(out.handle(), "main", src.handle(), "main");
    if (!backup) throw StoreError("cannot copy the notebook: " + out.errorText());
    // A page count of -1 copies everything in one step. Only SQLITE_DONE means a complete copy;
    // SQLITE_OK would mean pages remain.
    const int rc = sqlite3_backup_step(backup, -1);
    // Finish runs before the result is checked, so the backup object is released on failure too.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw StoreError(std::string("cannot copy the notebook: ") + sqlite3_errstr(rc));
    document::configureConnection(out);
    // Moves whatever the copy's own WAL holds into the destination file.
    out.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Rebuilds the index-to-row list from the table. A deleted page has a NULL position and drops out.
// Call it after each committed change to page order, or later indexes will reach the wrong rows.
void NotebookStore::reloadPages() {
    pages_.clear();
    Stmt s(requireOpen(), "SELECT id FROM page WHERE position IS NOT NULL ORDER BY position, id");
    while (s.step()) pages_.push_back(s.i64(0));
}

// Translates a page index into the row id used in SQL. Valid indexes run from 0 to pages_.size() -
// 1, so with three pages index 3 is refused, and an empty notebook refuses every index.
int64_t NotebookStore::pageRow(uint32_t index) const {
    if (!db_.isOpen()) throw StoreError("No notebook is open");
    if (index >= pages_.size())
        throw StoreError("Page " + std::to_string(index) + " does not exist; the notebook has " +
                         std::to_string(pages_.size()) + (pages_.size() == 1 ? " page" : " pages"));
    return pages_[index];
}

// The max keeps the stored time from moving back: with 500 stored, a call with 400 leaves 500. It
// opens no transaction, so call it inside the one that makes the change.
void NotebookStore::stampNotebook(Millis now) {
    cached("UPDATE notebook SET updated_at=max(updated_at, ?) WHERE singleton=1").bind(1, now).run();
}

// Overwrites the page's time without the max used for the notebook, so time and device always
// describe the latest call.
void NotebookStore::stampPage(int64_t row, Millis now, const std::string& device) {
    cached("UPDATE page SET updated_at=?, updated_by=? WHERE id=?").bind(1, now).bind(2, device).bind(3, row).run();
}

// Appends at the end: live positions run from 0 without gaps, so the current count is the next
// free position. With three pages the new one gets position 3.
uint32_t NotebookStore::addPage(Millis now, const std::string& device) {
    Db& db = requireOpen();
    Transaction tx(db);
    cached("INSERT INTO page(text_id, position, created_at, updated_at, updated_by) VALUES(?,?,?,?,?)")
        .bind(1, document::newUid())
        .bind(2, static_cast<int64_t>(pages_.size()))
        .bind(3, now)
        .bind(4, now)
        .bind(5, device)
        .run();
    // Read directly after the insert, before another insert on this connection could replace it.
    const int64_t row = db.lastInsertId();
    stampNotebook(now);
    tx.commit();
    // The list grows only once the row is committed, so an exception earlier leaves it matching
    // the table.
    pages_.push_back(row);
    return pageCount();
}

// Marks the page deleted and closes the gap in the order. It neither opens a transaction nor
// touches pages_; the caller must wrap it in one and reload the list after the commit. A page
// already deleted is left as it is, keeping its first deletion time and device.
void NotebookStore::tombstonePage(int64_t row, Millis now, const std::string& device) {
    Db& db = requireOpen();
    Stmt find(db, "SELECT position FROM page WHERE id=? AND position IS NOT NULL");
    find.bind(1, row);
    if (!find.step()) return;
    // The old position has to be read before the next update clears it, since the shift below
    // depends on it.
    const int64_t position = find.i64(0);
    find.reset();
    Stmt(db, "UPDATE page SET position=NULL, deleted_at=?, deleted_by=? WHERE id=?")
        .bind(1, now)
        .bind(2, device)
        .bind(3, row)
        .run();
    // Deleting position 1 of 0, 1, 2, 3 turns 2 into 1 and 3 into 2. The deleted row now has a
    // NULL position, which the comparison does not match.
    Stmt(db, "UPDATE page SET position=position-1 WHERE position>?").bind(1, position).run();
    // A deleted page has nothing left to decide, so a question waiting on it goes too.
    Stmt(db, "DELETE FROM pending_decision WHERE page_text_id=(SELECT text_id FROM page WHERE id=?)")
        .bind(1, row)
        .run();
}

uint32_t NotebookStore::deletePage(uint32_t index, Millis now, const std::string& device) {
    const int64_t row = pageRow(index);
    Db& db = requireOpen();
    Transaction tx(db);
    tombstonePage(row, now, device);
    stampNotebook(now);
    tx.commit();
    reloadPages();
    return pageCount();
}

// Moves one page and shifts those between by one place. Moving 1 to 3 turns positions 2 and 3 into
// 1 and 2; moving 3 to 1 turns 1 and 2 into 2 and 3. Both ranges leave out the moved page itself,
// which gets its target afterwards. No time stamps change.
uint32_t NotebookStore::movePage(uint32_t from, uint32_t to) {
    const int64_t row = pageRow(from);
    // Called only for its range check; the row is not needed.
    pageRow(to);
    if (from == to) return pageCount();
    Db& db = requireOpen();
    Transaction tx(db);
    if (from < to)
        Stmt(db, "UPDATE page SET position=position-1 WHERE position>? AND position<=?")
            .bind(1, from)
            .bind(2, to)
            .run();
    else
        Stmt(db, "UPDATE page SET position=position+1 WHERE position>=? AND position<?")
            .bind(1, to)
            .bind(2, from)
            .run();
    Stmt(db, "UPDATE page SET position=? WHERE id=?").bind(1, static_cast<int64_t>(to)).bind(2, row).run();
    tx.commit();
    reloadPages();
    return pageCount();
}

// Records an edit to the page without changing its content.
void NotebookStore::touchPage(uint32_t index, Millis now, const std::string& device) {
    const int64_t row = pageRow(index);
    Transaction tx(requireOpen());
    stampPage(row, now, device);
    stampNotebook(now);
    tx.commit();
}

std::string NotebookStore::pageTextId(uint32_t index) {
    Stmt& s = cached("SELECT text_id FROM page WHERE id=?");
    s.bind(1, pageRow(index));
    return s.step() ? s.text(0) : std::string();
}

// Shared by appending and inserting before another stroke. The caller supplies the transaction,
// the time stamps and a stroke already bounded for saving.
void NotebookStore::insertStrokeRow(std::optional<int64_t> id, int64_t pageRow, const Stroke& stroke, Millis now,
                                    const std::string& device) {
    Stmt& insert = cached("INSERT INTO stroke(id, uid, page_id, color_r, color_g, color_b, base_radius, tool, is_erase, "
                          "points, created_at, created_by) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    // SQLite's own reset keeps bound values, so the null is bound explicitly; otherwise an id
    // given by an earlier insertStroke could still be in place.
    if (id)
        insert.bind(1, *id);
    else
        insert.bindNull(1); // the next rowid
    insert.bind(2, document::newUid())
        .bind(3, pageRow)
        .bind(4, stroke.colorR)
        .bind(5, stroke.colorG)
        .bind(6, stroke.colorB)
        .bind(7, static_cast<double>(stroke.baseRadius))
        .bind(8, stroke.toolIndex)
        .bind(9, stroke.isErase ? 1 : 0)
        .bindBlob(10, document::packPoints(stroke.points))
        .bind(11, now)
        .bind(12, device)
        .run();
}

// Appends the stroke on top of the page, since strokes load in id order and a new row takes the
// next id.
int32_t NotebookStore::saveStroke(uint32_t page, const Stroke& given, Millis now, const std::string& device) {
    const int64_t row = pageRow(page);
    Db& db = requireOpen();
    const Stroke stroke = document::boundedForSaving(given);
    Transaction tx(db);
    insertStrokeRow(std::nullopt, row, stroke, now, device);
    const int64_t id = db.lastInsertId();
    // SQLite ids are 64-bit but callers get 32 bits. The id is known only after the insert, so the
    // check comes here, before the commit that would keep the row.
    if (id > INT32_MAX) throw StoreError("This notebook has run out of stroke ids");
    stampPage(row, now, device);
    stampNotebook(now);
    tx.commit();
    return static_cast<int32_t>(id);
}

// Drawing order is id order, so placing a stroke in the middle means renumbering those after it.
// Say the page holds 4, 7 and 9, the highest id in the document is 12, and beforeId is 7. The new
// stroke becomes 13, 7 becomes 14 and 9 becomes 15; the page then reads 4, 13, 14, 15 and the
// answer is 13, 7, 14, 9, 15.
std::vector<int32_t> NotebookStore::insertStroke(uint32_t page, const Stroke& given, uint32_t beforeId, Millis now,
                                                 const std::string& device) {
    const int64_t row = pageRow(page);
    Db& db = requireOpen();
    Stmt& find = cached("SELECT page_id, deleted_at IS NOT NULL FROM stroke WHERE id=?");
    find.bind(1, static_cast<int64_t>(beforeId));
    const bool found = find.step();
    // The anchor must be a live stroke of this very page; an erased one, or one on another page,
    // is refused before anything is written.
    const bool onPage = found && find.i64(0) == row && find.i64(1) == 0;
    find.reset();
    if (!onPage)
        throw StoreError("No stroke with id " + std::to_string(beforeId) + " on page " + std::to_string(page + 1) +
                         " of this notebook");
    const Stroke stroke = document::boundedForSaving(given);
    Transaction tx(db);
    // The ids are collected before any write. The new stroke would otherwise match the query too,
    // and rows renumbered during the read could turn up again under their higher ids.
    std::vector<int64_t> moved;
    {
        Stmt& later = cached("SELECT id FROM stroke WHERE page_id=? AND deleted_at IS NULL AND id>=? ORDER BY id");
        later.bind(1, row).bind(2, static_cast<int64_t>(beforeId));
        while (later.step()) moved.push_back(later.i64(0));
        later.reset();
    }
    int64_t top = 0;
    {
        // Looks at the whole table, erased strokes and other pages included, so the new ids cannot
        // collide with an existing row.
        Stmt& highest = cached("SELECT max(id) FROM stroke");
        if (highest.step() && !highest.isNull(0)) top = highest.i64(0);
        highest.reset();
    }
    // Tests the last id to be handed out, top + 1 + the number moved, before the first write. In
    // the example above that is 12 + 1 + 2 = 15.
    if (top + 1 + static_cast<int64_t>(moved.size()) > INT32_MAX)
        throw StoreError("This notebook has run out of stroke ids");
    insertStrokeRow(top + 1, row, stroke, now, device);
    std::vector<int32_t> ids{static_cast<int32_t>(top + 1)};
    ids.reserve(1 + 2 * moved.size());
    Stmt& renumber = cached("UPDATE stroke SET id=? WHERE id=?");
    for (std::size_t k = 0; k < moved.size(); ++k) {
        // Offset 2 because top + 1 belongs to the new stroke. Going through moved in ascending
        // order keeps the strokes' relative order.
        const int64_t to = top + 2 + static_cast<int64_t>(k);
        renumber.bind(1, to).bind(2, moved[k]).run();
        ids.push_back(static_cast<int32_t>(moved[k]));
        ids.push_back(static_cast<int32_t>(to));
    }
    stampPage(row, now, device);
    stampNotebook(now);
    tx.commit();
    return ids;
}

// Marks the stroke as erased but keeps its row. The page to stamp comes from that row, since the
// caller gives only the stroke id.
void NotebookStore::deleteStroke(uint32_t strokeId, Millis now, const std::string& device) {
    Db& db = requireOpen();
    Stmt& find = cached("SELECT s.page_id, s.deleted_at IS NOT NULL, p.position IS NOT NULL FROM stroke s "
                        "JOIN page p ON p.id=s.page_id WHERE s.id=?");
    find.bind(1, static_cast<int64_t>(strokeId));
    if (!find.step()) throw StoreError("No stroke with id " + std::to_string(strokeId) + " in this notebook");
    const int64_t pageRowId = find.i64(0);
    const bool alreadyDeleted = find.i64(1) != 0;
    find.reset();
    // Returning here also keeps the first erasure's time and device, and leaves the page and
    // notebook stamps alone.
    if (alreadyDeleted) return; // deleting twice changes nothing
    Transaction tx(db);
    cached("UPDATE stroke SET deleted_at=?, deleted_by=? WHERE id=?")
        .bind(1, now)
        .bind(2, device)
        .bind(3, static_cast<int64_t>(strokeId))
        .run();
    stampPage(pageRowId, now, device);
    stampNotebook(now);
    tx.commit();
}

// Returns the live strokes in drawing order. One unreadable stroke fails the whole load instead of
// being skipped, so a caller never takes a partial page for a complete one.
std::vector<Stroke> NotebookStore::loadStrokes(uint32_t page) {
    Stmt& s = cached("SELECT id, color_r, color_g, color_b, base_radius, tool, is_erase, points FROM stroke "
                     "WHERE page_id=? AND deleted_at IS NULL ORDER BY id");
    s.bind(1, pageRow(page));
    std::vector<Stroke> out;
    while (s.step()) {
        Stroke st;
        st.id = static_cast<int32_t>(s.i64(0));
        st.colorR = static_cast<uint8_t>(s.i64(1));
        st.colorG = static_cast<uint8_t>(s.i64(2));
        st.colorB = static_cast<uint8_t>(s.i64(3));
        st.baseRadius = static_cast<float>(s.f64(4));
        st.toolIndex = static_cast<int32_t>(s.i64(5));
        st.isErase = s.i64(6) != 0;
        try {
            st.points = document::unpackPoints(s.blobView(7));
            document::checkStoredStroke(st);
        } catch (const StoreError& e) {
            // The cached statement outlives this exception, so its read is ended here rather than
            // left open in the middle of the rows.
            s.reset();
            throw StoreError(document::damagedText(path_, "page " + std::to_string(page + 1) + ", stroke " +
                                                              std::to_string(st.id) + ": " + e.what()));
        }
        out.push_back(std::move(st));
    }
    s.reset();
    return out;
}

std::optional<std::string> NotebookStore::loadTextSlot(uint32_t page) {
    Stmt& s = cached("SELECT text_slot FROM page WHERE id=?");
    s.bind(1, pageRow(page));
    std::optional<std::string> out;
    if (s.step()) out = s.optText(0);
    s.reset();
    return out;
}

// Only the slot's own time changes; the page and notebook stamps stay, so saving the slot does not
// count as an edit to the page.
void NotebookStore::saveTextSlot(uint32_t page, const std::string& text, Millis now) {
    const int64_t row = pageRow(page);
    Transaction tx(requireOpen());
    cached("UPDATE page SET text_slot=?, text_updated_at=? WHERE id=?").bind(1, text).bind(2, now).bind(3, row).run();
    tx.commit();
}

// An empty optional means no recognition was saved for the page, which differs from a saved result
// with no rows.
std::optional<PageRecognitions> NotebookStore::loadRecognitions(uint32_t page) {
    Stmt& s = cached("SELECT model_version, rows FROM recognition WHERE page_id=?");
    s.bind(1, pageRow(page));
    std::optional<PageRecognitions> out;
    if (s.step()) out = PageRecognitions{s.text(0), document::unpackRecognitions(s.blobView(1))};
    s.reset();
    return out;
}

// Each page has one recognition row, and saving again replaces model version, rows and time
// together. Results are not stamped as an edit to the page or notebook.
void NotebookStore::saveRecognitions(uint32_t page, const std::string& modelVersion,
                                     const std::vector<Recognition>& rows, Millis now) {
    const int64_t row = pageRow(page);
    // Packed before the transaction starts, so a failure here happens before any write.
    const auto blob = document::packRecognitions(rows);
    Transaction tx(requireOpen());
    cached("INSERT INTO recognition(page_id, model_version, rows, updated_at) VALUES(?,?,?,?) ON CONFLICT(page_id) "
           "DO UPDATE SET model_version=excluded.model_version, rows=excluded.rows, updated_at=excluded.updated_at")
        .bind(1, row)
        .bind(2, modelVersion)
        .bindBlob(3, blob)
        .bind(4, now)
        .run();
    tx.commit();
}

// Removes the row outright, without a deletion mark, and does nothing when the page has none.
void NotebookStore::clearRecognitions(uint32_t page) {
    const int64_t row = pageRow(page);
    Transaction tx(requireOpen());
    cached("DELETE FROM recognition WHERE page_id=?").bind(1, row).run();
    tx.commit();
}

std::vector<Script> NotebookStore::loadScripts(uint32_t page) {
    // The numbers used below are positions in this column list; adding or moving a column means
    // renumbering them.
    Stmt& s = cached("SELECT id, name, title, source, origin, version, left, top, width, height, extra_text, "
                     "bytecode, bytecode_version FROM script WHERE page_id=? ORDER BY id");
    s.bind(1, pageRow(page));
    std::vector<Script> out;
    while (s.step()) {
        Script sc;
        sc.id = static_cast<int32_t>(s.i64(0));
        sc.name = s.text(1);
        sc.title = s.text(2);
        sc.source = s.text(3);
        sc.origin = static_cast<uint8_t>(s.i64(4));
        sc.version = static_cast<int32_t>(s.i64(5));
        sc.left = static_cast<float>(s.f64(6));
        sc.top = static_cast<float>(s.f64(7));
        sc.width = static_cast<float>(s.f64(8));
        sc.height = static_cast<float>(s.f64(9));
        sc.extraText = s.text(10);
        sc.bytecode = s.blob(11);
        sc.bytecodeVersion = static_cast<int32_t>(s.i64(12));
        out.push_back(std::move(sc));
    }
    s.reset();
    return out;
}

// The script's version and bytecode version are stored as given, and the id inside the passed
// script is ignored: the row gets a new one, which is returned.
int32_t NotebookStore::addScript(uint32_t page, const Script& sc, Millis now, const std::string& device) {
    const int64_t row = pageRow(page);
    Db& db = requireOpen();
    Transaction tx(db);
    Stmt(db, "INSERT INTO script(uid, page_id, name, title, source, origin, version, left, top, width, height, "
             "extra_text, bytecode, bytecode_version, updated_at, updated_by) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind(1, document::newUid())
        .bind(2, row)
        .bind(3, sc.name)
        .bind(4, sc.title)
        .bind(5, sc.source)
        .bind(6, sc.origin)
        .bind(7, sc.version)
        .bind(8, static_cast<double>(sc.left))
        .bind(9, static_cast<double>(sc.top))
        .bind(10, static_cast<double>(sc.width))
        .bind(11, static_cast<double>(sc.height))
        .bind(12, sc.extraText)
        .bindBlob(13, sc.bytecode)
        .bind(14, sc.bytecodeVersion)
        .bind(15, now)
        .bind(16, device)
        .run();
    const auto id = static_cast<int32_t>(db.lastInsertId());
    stampPage(row, now, device);
    stampNotebook(now);
    tx.commit();
    return id;
}

void NotebookStore::setScriptBytecode(uint32_t scriptId, const std::vector<uint8_t>& bytecode, Millis now,
                                      const std::string& device) {
    Db& db = requireOpen();
    Transaction tx(db);
    // The bytecode is marked as compiled from the version the script has now.
    Stmt(db, "UPDATE script SET bytecode=?, bytecode_version=version, updated_at=?, updated_by=? WHERE id=?")
        .bindBlob(1, bytecode)
        .bind(2, now)
        .bind(3, device)
        .bind(4, static_cast<int64_t>(scriptId))
        .run();
    // Must come before stampNotebook, whose own update would replace the change count and hide a
    // missing script. The throw also comes before the commit.
    if (db.changes() == 0) throw StoreError("No script with id " + std::to_string(scriptId) + " in this notebook");
    stampNotebook(now);
    tx.commit();
}

std::vector<BoardSession> NotebookStore::loadBoardSessions(uint32_t page) {
    Stmt& s = cached("SELECT id, json FROM board_session WHERE page_id=? AND deleted_at IS NULL ORDER BY id");
    s.bind(1, pageRow(page));
    std::vector<BoardSession> out;
    while (s.step()) out.push_back({static_cast<int32_t>(s.i64(0)), s.text(1)});
    s.reset();
    return out;
}

// Stamps the page as well as the notebook, whereas updating or deleting a session stamps the
// notebook alone.
int32_t NotebookStore::saveBoardSession(uint32_t page, const std::string& json, Millis now, const std::string& device) {
    const int64_t row = pageRow(page);
    Db& db = requireOpen();
    Transaction tx(db);
    cached("INSERT INTO board_session(uid, page_id, json, created_at, updated_at, updated_by) VALUES(?,?,?,?,?,?)")
        .bind(1, document::newUid())
        .bind(2, row)
        .bind(3, json)
        .bind(4, now)
        .bind(5, now)
        .bind(6, device)
        .run();
    const auto id = static_cast<int32_t>(db.lastInsertId());
    stampPage(row, now, device);
    stampNotebook(now);
    tx.commit();
    return id;
}

// A deleted session counts as missing here and raises an error, while deleting it a second time is
// accepted quietly.
void NotebookStore::updateBoardSession(uint32_t sessionId, const std::string& json, Millis now,
                                       const std::string& device) {
    Db& db = requireOpen();
    Transaction tx(db);
    cached("UPDATE board_session SET json=?, updated_at=?, updated_by=? WHERE id=? AND deleted_at IS NULL")
        .bind(1, json)
        .bind(2, now)
        .bind(3, device)
        .bind(4, static_cast<int64_t>(sessionId))
        .run();
    // Zero changed rows covers both an unknown id and a deleted session; the count has to be read
    // before the notebook stamp runs its own update.
    if (db.changes() == 0)
        throw StoreError("No board session with id " + std::to_string(sessionId) + " in this notebook");
    stampNotebook(now);
    tx.commit();
}

void NotebookStore::deleteBoardSession(uint32_t sessionId, Millis now, const std::string& device) {
    Db& db = requireOpen();
    Stmt find(db, "SELECT deleted_at IS NOT NULL FROM board_session WHERE id=?");
    find.bind(1, static_cast<int64_t>(sessionId));
    if (!find.step()) throw StoreError("No board session with id " + std::to_string(sessionId) + " in this notebook");
    // Already deleted: the first deletion's time and device stay, and the notebook is not stamped.
    if (find.i64(0) != 0) return;
    find.reset();
    Transaction tx(db);
    Stmt(db, "UPDATE board_session SET deleted_at=?, deleted_by=? WHERE id=?")
        .bind(1, now)
        .bind(2, device)
        .bind(3, static_cast<int64_t>(sessionId))
        .run();
    stampNotebook(now);
    tx.commit();
}

// Lists the open questions by the page's text id, the form resolveDecision expects, not by page
// index. The time each was found travels in extraValue.
std::vector<PendingDecision> NotebookStore::pendingDecisions() {
    Stmt s(requireOpen(), "SELECT page_text_id, found_at, first_device, second_device, kind FROM pending_decision "
                          "ORDER BY page_text_id");
    std::vector<PendingDecision> out;
    while (s.step()) {
        PendingDecision d;
        d.pageId = s.text(0);
        d.extraValue = s.f64(1);
        d.firstDevice = s.text(2);
        d.secondDevice = s.text(3);
        d.kind = s.i64(4) == 1 ? DecisionKind::ErasuresDisagree : DecisionKind::PageDeleted;
        out.push_back(std::move(d));
    }
    return out;
}

// Settles one waiting question in a single transaction: it applies the answer to the page, records
// it and removes the question. For a deleted page, keep leaves the page alone and its opposite
// deletes it; for disagreeing erasures, keep chooses the first device's version and its opposite
// the second's.
void NotebookStore::resolveDecision(const std::string& pageId, bool keep, Millis now, const std::string& device) {
    Db& db = requireOpen();
    Stmt s(db, "SELECT d.kind, d.first_erased, d.second_erased, p.id FROM pending_decision d "
               "JOIN page p ON p.text_id=d.page_text_id WHERE d.page_text_id=?");
    s.bind(1, pageId);
    if (!s.step()) throw StoreError("No page waits for a decision with id " + pageId);
    const auto kind = s.i64(0) == 1 ? DecisionKind::ErasuresDisagree : DecisionKind::PageDeleted;
    // The texts are copied out before the reset, which ends the row they come from.
    const std::string firstErased = s.text(1);
    const std::string secondErased = s.text(2);
    const int64_t row = s.i64(3);
    s.reset();

    // The answer is kept beside the notebook, so that the other device's copy, which may still
    // ask, takes it when the two copies meet in a merge rather than ask the student again.
    std::string standing, undone;
    Transaction tx(db);
    if (kind == DecisionKind::PageDeleted) {
        standing = firstErased; // the deletion this answer is about
        if (!keep) tombstonePage(row, now, device);
    } else {
        // Each device's version is the page with that device's erasures applied and the other's
        // undone: on the device that did not find the disagreement its own erasures still stand.
        standing = keep ? firstErased : secondErased;
        // With a and b in the first list and c in the second, keep erases a and b and restores c;
        // the opposite answer erases c and restores a and b.
        undone = keep ? secondErased : firstErased;
        // Skipping strokes already erased preserves their original time and device. The page
        // condition confines the change to the page in question.
        Stmt erase(db, "UPDATE stroke SET deleted_at=?, deleted_by=? WHERE uid=? AND page_id=? AND deleted_at IS NULL");
        for (const std::string& uid : document::splitLines(standing))
            erase.bind(1, now).bind(2, device).bind(3, uid).bind(4, row).run();
        // Runs after the erasing, so a stroke named in both lists ends up restored.
        Stmt restore(db, "UPDATE stroke SET deleted_at=NULL, deleted_by=NULL WHERE uid=? AND page_id=?");
        for (const std::string& uid : document::splitLines(undone)) restore.bind(1, uid).bind(2, row).run();
        stampPage(row, now, device);
    }
    // If the table's uniqueness rules already hold a matching answer, that earlier row stays and
    // this one is dropped without an error.
    Stmt(db, "INSERT OR IGNORE INTO settled_decision(page_text_id, kind, kept, standing, undone, settled_at) "
             "VALUES(?,?,?,?,?,?)")
        .bind(1, pageId)
        .bind(2, static_cast<int>(kind))
        .bind(3, keep ? 1 : 0)
        .bind(4, standing)
        .bind(5, undone)
        .bind(6, now)
        .run();
    // When the page was deleted above, tombstonePage has already removed the question and this
    // finds nothing; the other outcomes need it.
    Stmt(db, "DELETE FROM pending_decision WHERE page_text_id=?").bind(1, pageId).run();
    stampNotebook(now);
    tx.commit();
    // The answer may have taken a page out of the order, so the index list is rebuilt from the
    // committed state.
    reloadPages();
}

} // namespace quirn::core::store
