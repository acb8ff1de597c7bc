/*
 * Keeps one notebook in one SQLite file, from the raw header bytes up to the packed blobs in its
 * columns. Both ways into an existing file run checkFile first; only then does SQLite connect,
 * with openForWriting adding an integrity check and the WAL settings, and readMetaOfFile reading
 * just the identity record. New files are built under a ".part" name and renamed once complete.
 * Failures travel as StoreError, and their opening words matter: the catch blocks pass on texts
 * starting "The notebook" or "This " and wrap the rest as damage.
 */
#include "store/document_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace quirn::core::store::document {

namespace {

// Created without IF NOT EXISTS, so this runs on an empty database only. The CHECK on singleton
// holds the notebook table to one row, the one that the upsert in writeMeta conflicts with.
constexpr const char* kSchema = R"sql(
CREATE TABLE notebook(
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  id TEXT NOT NULL, name TEXT NOT NULL, color INTEGER NOT NULL, subject TEXT NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, last_opened INTEGER NOT NULL,
  meta_updated_at INTEGER NOT NULL);
CREATE TABLE page(
  id INTEGER PRIMARY KEY, text_id TEXT NOT NULL UNIQUE,
  position INTEGER,                      -- NULL once deleted (kept as a tombstone for merging)
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, updated_by TEXT NOT NULL,
  text_slot TEXT, text_updated_at INTEGER NOT NULL DEFAULT 0,
  deleted_at INTEGER, deleted_by TEXT);
CREATE INDEX page_position ON page(position);
CREATE TABLE stroke(
  id INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE, page_id INTEGER NOT NULL,
  color_r INTEGER NOT NULL, color_g INTEGER NOT NULL, color_b INTEGER NOT NULL,
  base_radius REAL NOT NULL, tool INTEGER NOT NULL, is_erase INTEGER NOT NULL,
  points BLOB NOT NULL,                  -- x, y, pressure as little-endian f32, 12 bytes a point
  created_at INTEGER NOT NULL, created_by TEXT NOT NULL,
  deleted_at INTEGER, deleted_by TEXT);  -- an erasure is a tombstone, never a removed row
CREATE INDEX stroke_page ON stroke(page_id, id);
CREATE TABLE recognition(
  page_id INTEGER PRIMARY KEY, model_version TEXT NOT NULL, rows BLOB NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE script(
  id INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE, page_id INTEGER NOT NULL,
  name TEXT NOT NULL, title TEXT NOT NULL, source TEXT NOT NULL, origin INTEGER NOT NULL,
  version INTEGER NOT NULL, left REAL NOT NULL, top REAL NOT NULL, width REAL NOT NULL, height REAL NOT NULL,
  extra_text TEXT NOT NULL, bytecode BLOB NOT NULL, bytecode_version INTEGER NOT NULL,
  updated_at INTEGER NOT NULL, updated_by TEXT NOT NULL);
CREATE INDEX script_page ON script(page_id, id);
CREATE TABLE board_session(
  id INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE, page_id INTEGER NOT NULL, json TEXT NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, updated_by TEXT NOT NULL,
  deleted_at INTEGER, deleted_by TEXT);
CREATE INDEX board_session_page ON board_session(page_id, id);
CREATE TABLE pending_decision(
  page_text_id TEXT PRIMARY KEY, kind INTEGER NOT NULL, found_at REAL NOT NULL,
  first_device TEXT NOT NULL, second_device TEXT NOT NULL,
  first_erased TEXT NOT NULL,            -- stroke uids, one per line; for a deleted page, the deletion's time
  second_erased TEXT NOT NULL);
)sql";

// Added after the first files were written: every file opened for writing gets it.
constexpr const char* kSettledSchema = R"sql(
CREATE TABLE IF NOT EXISTS settled_decision(
  page_text_id TEXT NOT NULL, kind INTEGER NOT NULL, kept INTEGER NOT NULL,
  standing TEXT NOT NULL,                -- erasures that stand (uids, one per line); for a page, the deletion's time
  undone TEXT NOT NULL,                  -- erasures undone (uids, one per line)
  settled_at INTEGER NOT NULL,
  UNIQUE(page_text_id, kind, kept, standing, undone));
)sql";

// SQLite's header numbers are big-endian, unlike the blobs packed below, so they are put together
// byte by byte: 00 00 10 00 gives 4096.
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string notNotebookText(const std::string& path) {
    return "This file is not a quirn notebook: " + path;
}

void putF32(std::vector<uint8_t>& out, float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4); // the file format is little-endian, as is every machine we build for
    out.insert(out.end(), b, b + 4);
}
void putI32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
// Length in bytes first, then the bytes without a terminator: "ab" becomes 02 00 00 00 61 62.
// BlobReader::str reads it back.
void putStr(std::vector<uint8_t>& out, const std::string& s) {
    putI32(out, static_cast<int32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Reads the packed recognition rows; a short or inconsistent blob is damage, never a crash.
class BlobReader {
public:
    explicit BlobReader(std::span<const uint8_t> b) : b_(b) {}
    float f32() { return fixed<float>(); }
    int32_t i32() { return fixed<int32_t>(); }
    // Each element or string byte counted takes at least one byte, so a count above the bytes left
    // must be wrong. Refusing it here keeps a damaged value such as 2000000000 from driving a huge
    // resize in unpackRecognitions.
    int32_t count() {
        const int32_t n = i32();
        if (n < 0 || static_cast<std::size_t>(n) > b_.size() - pos_) throw StoreError("bad count in a stored record");
        return n;
    }
    std::string str() {
        const auto n = static_cast<std::size_t>(count());
        std::string s(reinterpret_cast<const char*>(b_.data() + pos_), n);
        pos_ += n;
        return s;
    }

private:
    // pos_ moves only after a check, so it stays at or below the size and the unsigned subtraction
    // cannot wrap.
    template <class T> T fixed() {
        if (b_.size() - pos_ < sizeof(T)) throw StoreError("a stored record is cut short");
        T v;
        std::memcpy(&v, b_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    std::span<const uint8_t> b_;
    std::size_t pos_ = 0;
};

} // namespace

std::string damagedText(const std::string& path, const std::string& detail) {
    return "The notebook file is damaged and cannot be opened: " + path + " (" + detail + ")";
}

void checkFile(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw StoreError("The notebook file is missing: " + path);
    if (!fs::is_regular_file(status)) throw StoreError(notNotebookText(path));
    const auto size = fs::file_size(path, ec);
    if (ec) throw StoreError("The notebook file cannot be read: " + path + " (" + ec.message() + ")");
    if (size < 100) throw StoreError(size == 0 ? "The notebook file is empty: " + path : notNotebookText(path));

    std::array<unsigned char, 100> h{};
    {
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(h.data()), h.size()))
            throw StoreError("The notebook file cannot be read: " + path);
    }
    if (std::memcmp(h.data(), "SQLite format 3\0", 16) != 0) throw StoreError(notNotebookText(path));
    if (static_cast<int32_t>(be32(h.data() + 68)) != kApplicationId) throw StoreError(notNotebookText(path));

    // The field has two bytes, so 65536 does not fit and is stored as 1; 10 00 reads as 4096.
    uint32_t pageSize = (uint32_t(h[16]) << 8) | h[17];
    if (pageSize == 1) pageSize = 65536;
    // A power of two has a single bit set, so 4096 & 4095 is 0 while 4097 & 4096 is not. The lower
    // limit also keeps the modulo below from dividing by zero.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) throw StoreError(damagedText(path, "bad page size"));
    // A checkpoint cut off by a crash can leave the file shorter than its header says while the
    // "-wal" still holds every page; only without a pending WAL is a short file damage.
    const auto walSize = fs::file_size(path + "-wal", ec);
    // A missing "-wal" sets ec and makes file_size return a huge value, so ec has to be tested as
    // well as the size.
    const bool walPending = !ec && walSize > 0;
    // The header's page count holds only if the change counter at 24 matches the copy at 92, saved
    // when the count was last written; a writer that did not keep the count up leaves them
    // different.
    const bool sizeValid = std::memcmp(h.data() + 24, h.data() + 92, 4) == 0;
    // 64 bits wide, so that pages * pageSize cannot overflow. With 10 pages of 4096 the file needs
    // 40960 bytes; 36864 is a multiple of the page size yet still too short.
    const uint64_t pages = be32(h.data() + 28);
    if (!walPending && (size % pageSize != 0 || (sizeValid && size < pages * pageSize)))
        throw StoreError("The notebook file is cut short and cannot be opened: " + path);
}

void configureConnection(Db& db) {
    // WAL: a commit appends to the "-wal" file, readers never block the writer, and a crash leaves
    // either the whole transaction or none of it. FULL: the WAL is synced at every commit, so a
    // reply that acknowledges a save means the save survives a power cut, not just a crash.
    const std::string mode = db.scalarText("PRAGMA journal_mode=WAL");
    // SQLite reports the mode in force instead of raising an error when it cannot switch, so the
    // answer has to be compared.
    if (mode != "wal") throw StoreError("cannot switch " + db.path() + " to WAL mode (got " + mode + ")");
    db.exec("PRAGMA synchronous=FULL");
}

Db openForWriting(const std::string& path) {
    checkFile(path);
    std::error_code ec;
    const bool hadWal = fs::exists(path + "-wal", ec);
    const bool hadShm = fs::exists(path + "-shm", ec);
    Db db(path, Db::Mode::ReadWrite);
    try {
        // Nothing may write until the file has passed its checks, not even the checkpoint that
        // closing would run on a WAL left by a crash.
        db.setCheckpointOnClose(false);
        db.exec("PRAGMA query_only=1");
        const std::string check = db.scalarText("PRAGMA quick_check(1)");
        if (check != "ok") throw StoreError(damagedText(path, check));
        if (db.scalarInt("PRAGMA application_id") != kApplicationId) throw StoreError(notNotebookText(path));
        const auto version = db.scalarInt("PRAGMA user_version");
        if (version > kSchemaVersion)
            throw StoreError("This notebook was written by a newer version of quirn: " + path);
        if (version < 1) throw StoreError(damagedText(path, "no notebook schema"));
        // Called for its throw alone: a file without its notebook record is refused while the
        // connection is still query_only.
        readMeta(db);
        db.exec("PRAGMA query_only=0");
        db.exec(kSettledSchema);
        db.setCheckpointOnClose(true);
        configureConnection(db);
    } catch (const StoreError& e) {
        const std::string text = e.what();
        // The connection goes before its companion files do. If a check failed, checkpointing is
        // still off, so a WAL left by a crash is not folded in by this close.
        db.close();
        // Companions this failed open made itself (an empty WAL, an index) go again.
        if (!hadWal && fs::file_size(path + "-wal", ec) == 0) fs::remove(path + "-wal", ec);
        if (!hadShm) fs::remove(path + "-shm", ec);
        // SQLite's own texts ("file is not a database", "database disk image is malformed") become ours.
        if (text.rfind("The notebook", 0) == 0 || text.rfind("This ", 0) == 0) throw;
        throw StoreError(damagedText(path, text));
    }
    return db;
}

void createSchema(Db& db) {
    db.exec("PRAGMA application_id=" + std::to_string(kApplicationId));
    db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    db.exec(kSchema);
    db.exec(kSettledSchema);
}

// Empty lines are skipped and the last line needs no line feed: "a\n\nb" gives a and b. start may
// end up one past the text, which ends the loop.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Each item ends with a line feed, the last one too. An item comes back unchanged from splitLines
// only if it is not empty and holds no line feed.
std::string joinLines(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += s + "\n";
    return out;
}

void create(const std::string& path, const NotebookMeta& meta, Millis now, const std::string& device) {
    std::error_code ec;
    if (fs::exists(path, ec)) throw StoreError("A notebook file already exists at " + path);
    const std::string part = path + ".part";
    fs::remove(part, ec);
    // A leftover WAL from an interrupted attempt must go too, or SQLite could take it for part of
    // the new database.
    fs::remove(part + "-wal", ec);
    fs::remove(part + "-shm", ec);
    try {
        Db db(part, Db::Mode::ReadWriteCreate);
        // Takes effect only while the database is still empty and not yet in WAL mode, hence
        // before createSchema and configureConnection.
        db.exec("PRAGMA page_size=4096");
        createSchema(db);
        configureConnection(db);
        Transaction tx(db);
        writeMeta(db, meta, now);
        Stmt(db, "INSERT INTO page(text_id, position, created_at, updated_at, updated_by) VALUES(?,0,?,?,?)")
            .bind(1, newUid())
            .bind(2, now)
            .bind(3, now)
            .bind(4, device)
            .run();
        tx.commit();
        // Moves the WAL's content into the main file; the rename below carries only that file
        // along.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        db.close();
    } catch (...) {
        fs::remove(part, ec);
        fs::remove(part + "-wal", ec);
        fs::remove(part + "-shm", ec);
        throw;
    }
    fs::rename(part, path, ec);
    if (ec) {
        fs::remove(part, ec);
        throw StoreError("cannot create the notebook file " + path + ": " + ec.message());
    }
}

// Columns are read by position, so the SELECT list and the indexes below must change together. The
// path is not stored in the file; callers that need it fill it in.
NotebookMeta readMeta(Db& db) {
    Stmt s(db, "SELECT id, name, color, subject, last_opened, created_at, updated_at FROM notebook WHERE singleton=1");
    if (!s.step()) throw StoreError(damagedText(db.path(), "no notebook record"));
    NotebookMeta m;
    m.id = s.text(0);
    m.name = s.text(1);
    // Kept as a 64-bit integer, so a colour with its top bit set survives: 0xFF000000 is stored as
    // 4278190080, not as a negative number.
    m.color = static_cast<uint32_t>(s.i64(2));
    m.subject = s.text(3);
    m.lastOpened = s.i64(4);
    m.createdAt = s.i64(5);
    m.updatedAt = s.i64(6);
    return m;
}

// Leaves out the integrity check that openForWriting runs, so listing a folder does not read every
// page of each file; damage outside the notebook record can go unnoticed here.
NotebookMeta readMetaOfFile(const std::string& path) {
    checkFile(path);
    std::error_code ec;
    const auto walSize = fs::file_size(path + "-wal", ec);
    const bool walPending = !ec && walSize > 0;
    try {
        // Without a pending WAL the file is read as immutable: no lock, no companion file, no write.
        // With one, read-only: the WAL is read but never folded into the file from here.
        Db db(path, walPending ? Db::Mode::ReadOnly : Db::Mode::Immutable);
        if (db.scalarInt("PRAGMA user_version") > kSchemaVersion)
            throw StoreError("This notebook was written by a newer version of quirn: " + path);
        NotebookMeta m = readMeta(db);
        m.path = path;
        return m;
    } catch (const StoreError& e) {
        const std::string text = e.what();
        if (text.rfind("The notebook", 0) == 0 || text.rfind("This ", 0) == 0) throw;
        throw StoreError(damagedText(path, text));
    }
}

// Inserts the row or overwrites it. readMeta does not return meta_updated_at, so a caller that
// wants to keep the old stamp has to read it separately and pass it in.
void writeMeta(Db& db, const NotebookMeta& m, Millis metaUpdatedAt) {
    Stmt(db, "INSERT INTO notebook(singleton, id, name, color, subject, created_at, updated_at, last_opened, "
             "meta_updated_at) VALUES(1,?,?,?,?,?,?,?,?) ON CONFLICT(singleton) DO UPDATE SET id=excluded.id, "
             "name=excluded.name, color=excluded.color, subject=excluded.subject, created_at=excluded.created_at, "
             "updated_at=excluded.updated_at, last_opened=excluded.last_opened, "
             "meta_updated_at=excluded.meta_updated_at")
        .bind(1, m.id)
        .bind(2, m.name)
        .bind(3, static_cast<int64_t>(m.color))
        .bind(4, m.subject)
        .bind(5, m.createdAt)
        .bind(6, m.updatedAt)
        .bind(7, m.lastOpened)
        .bind(8, metaUpdatedAt)
        .run();
}

std::string newUid() {
    static thread_local std::mt19937_64 rng{[] {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ rd();
    }()};
    static const char* hex = "0123456789abcdef";
    std::string out(32, '0');
    for (int half = 0; half < 2; ++half) {
        uint64_t v = rng();
        // Lowest four bits first: a draw of 0x2F gives f2 followed by fourteen zeros. The order
        // does not matter for a random id.
        for (int i = 0; i < 16; ++i) out[half * 16 + i] = hex[(v >> (i * 4)) & 0xF];
    }
    return out;
}

std::vector<uint8_t> packPoints(const std::vector<Point>& points) {
    std::vector<uint8_t> out(points.size() * 12);
    uint8_t* p = out.data();
    for (const Point& pt : points) {
        std::memcpy(p, &pt.x, 4);
        std::memcpy(p + 4, &pt.y, 4);
        std::memcpy(p + 8, &pt.pressure, 4);
        p += 12;
    }
    return out;
}

// A length that is not a multiple of 12 means a cut or foreign blob: 30 bytes would leave 6 over.
// The values are not judged here; checkStoredStroke does that.
std::vector<Point> unpackPoints(std::span<const uint8_t> bytes) {
    if (bytes.size() % 12 != 0) throw StoreError("a stored stroke has a broken point list");
    std::vector<Point> out(bytes.size() / 12);
    const uint8_t* p = bytes.data();
    for (Point& pt : out) {
        std::memcpy(&pt.x, p, 4);
        std::memcpy(&pt.y, p + 4, 4);
        std::memcpy(&pt.pressure, p + 8, 4);
        p += 12;
    }
    return out;
}

void checkStoredStroke(const Stroke& stroke) {
    const float r = stroke.baseRadius;
    if (!std::isfinite(r) || r < 0) throw StoreError("a stored stroke has an impossible radius");
    for (const Point& p : stroke.points) {
        // The finite test is needed beside the range: NaN compares false with everything, so it
        // would slip through all four limits. x may run from -3072 to 3840 and y from -4096 to
        // 5120, ends included.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < kInkMinX || p.x > kInkMaxX || p.y < kInkMinY ||
            p.y > kInkMaxY)
            throw StoreError("a stored stroke has a point far outside the page");
    }
}

// Works on a copy and leaves the caller's stroke alone. What it returns passes checkStoredStroke,
// so a stroke saved this way can be read again.
Stroke boundedForSaving(const Stroke& stroke) {
    if (!std::isfinite(stroke.baseRadius) || stroke.baseRadius < 0)
        throw StoreError("The stroke has an impossible radius and was not saved");
    Stroke out = stroke;
    for (Point& p : out.points) {
        // Checked before clamping, because clamp hands NaN back unchanged; an x of 5000, by
        // contrast, is simply moved to 3840.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw StoreError("The stroke has a point that is not a number and was not saved");
        p.x = std::clamp(p.x, kInkMinX, kInkMaxX);
        p.y = std::clamp(p.y, kInkMinY, kInkMaxY);
        // Unlike a bad position, a bad pressure is replaced rather than refused; finite pressures
        // pass unchanged.
        if (!std::isfinite(p.pressure)) p.pressure = 0.5f;
    }
    return out;
}

// Writes no field tags or version, so the order and width of the fields here and in
// unpackRecognitions must change together. Lists and strings carry their count in front; no rows
// at all still gives four zero bytes.
std::vector<uint8_t> packRecognitions(const std::vector<Recognition>& rows) {
    std::vector<uint8_t> out;
    putI32(out, static_cast<int32_t>(rows.size()));
    for (const Recognition& r : rows) {
        putI32(out, r.kind);
        putF32(out, r.left);
        putF32(out, r.top);
        putF32(out, r.width);
        putF32(out, r.height);
        putStr(out, r.text);
        putI32(out, static_cast<int32_t>(r.words.size()));
        for (const RecognisedWord& w : r.words) {
            putStr(out, w.text);
            putF32(out, w.left);
            putF32(out, w.top);
            putF32(out, w.width);
            putF32(out, w.height);
        }
        putI32(out, static_cast<int32_t>(r.strokeIds.size()));
        for (int32_t id : r.strokeIds) putI32(out, id);
    }
    return out;
}

// Mirrors packRecognitions field for field. An empty blob throws, since even an empty list has its
// count. Damage midway throws too, so the caller gets either the whole list or nothing.
std::vector<Recognition> unpackRecognitions(std::span<const uint8_t> bytes) {
    BlobReader in(bytes);
    std::vector<Recognition> rows(static_cast<std::size_t>(in.count()));
    for (Recognition& r : rows) {
        r.kind = in.i32();
        r.left = in.f32();
        r.top = in.f32();
        r.width = in.f32();
        r.height = in.f32();
        r.text = in.str();
        r.words.resize(static_cast<std::size_t>(in.count()));
        for (RecognisedWord& w : r.words) {
            w.text = in.str();
            w.left = in.f32();
            w.top = in.f32();
            w.width = in.f32();
            w.height = in.f32();
        }
        r.strokeIds.resize(static_cast<std::size_t>(in.count()));
        for (int32_t& id : r.strokeIds) id = in.i32();
    }
    return rows;
}

} // namespace quirn::core::store::document
