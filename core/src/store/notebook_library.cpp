/*
 * Lists, creates, copies, changes and deletes the notebook files in one folder's "notebooks"
 * directory. open sets the folder, and later calls work from listed_, the result of the last scan
 * kept up to date by each change; find scans again once when an id is missing. A file that the
 * store has open is reached through the store's own connection, any other through a short-lived
 * one. Calls name a notebook by its id, so list gives a new id to files that share one.
 */
#include "store/notebook_library.h"

#include "store/document_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>

namespace fs = std::filesystem;

namespace quirn::core::store {

namespace {

constexpr const char* kExtension = ".quirn";

// Needs at least one character before the six of the extension. Unfinished ".part" files and the
// "-wal" and "-shm" companions end differently and so are left out.
bool isNotebookFile(const fs::directory_entry& e) {
    const std::string name = e.path().filename().string();
    return e.is_regular_file() && name.size() > 6 && name.ends_with(kExtension) && name[0] != '.';
}

// A run of other characters becomes one dash, with none at either end: "Maths: Year 9!" gives
// maths-year-9. Letters outside ASCII count as other characters, so a name made only of them falls
// back to notebook.
std::string slug(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(std::tolower(c));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
        if (out.size() >= 40) break;
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "notebook" : out;
}

// Removes the companions alone; the file at path is the caller's to remove.
void removeWithCompanions(const std::string& path) {
    std::error_code ec;
    fs::remove(path + "-wal", ec);
    fs::remove(path + "-shm", ec);
}

} // namespace

NotebookLibrary::NotebookLibrary(NotebookStore& store, Clock clock) : store_(store), clock_(std::move(clock)) {}

Millis NotebookLibrary::now() const {
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string NotebookLibrary::notebooksDir() const {
    return (fs::path(folder_) / "notebooks").string();
}

std::vector<NotebookMeta> NotebookLibrary::open(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        throw StoreError("The notebook folder does not exist: " + folder);
    folder_ = folder;
    // Emptied so that files known from an earlier folder do not sway which duplicate keeps its id
    // in list().
    listed_.clear();
    return list();
}

// Compares resolved paths, so that a link or a ".." in one spelling does not hide that both name
// one file.
bool NotebookLibrary::isOpenInStore(const std::string& path) const {
    if (!store_.isOpen()) return false;
    std::error_code ec;
    const auto a = fs::weakly_canonical(path, ec);
    const auto b = fs::weakly_canonical(store_.path(), ec);
    return a == b;
}

NotebookMeta NotebookLibrary::readMeta(const std::string& path) {
    if (isOpenInStore(path)) {
        NotebookMeta m = document::readMeta(store_.db());
        m.path = path;
        return m;
    }
    return document::readMetaOfFile(path);
}

std::vector<NotebookMeta> NotebookLibrary::list() {
    if (!isOpen()) throw StoreError("No notebook library is open");
    std::vector<NotebookMeta> found;
    std::vector<Problem> problems;
    std::error_code ec;
    const fs::path dir = notebooksDir();
    if (fs::is_directory(dir, ec)) {
        std::vector<std::string> paths;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (isNotebookFile(e)) paths.push_back(e.path().string());
        std::sort(paths.begin(), paths.end());
        for (const std::string& path : paths) {
            try {
                found.push_back(readMeta(path));
            } catch (const StoreError& e) {
                problems.push_back({path, e.what()});
            }
        }
        // A file copied beside its original (say, in a file manager) is a notebook of its own: it
        // gets an id of its own, else one id would name two files. Which file keeps the id is
        // decided by the files, never by how their names sort: the one open in the store, else the
        // one the library already knew under that id, else the one created first.
        std::map<std::string, std::vector<std::size_t>> byId;
        for (std::size_t i = 0; i < found.size(); ++i) byId[found[i].id].push_back(i);
        const auto knew = [&](const NotebookMeta& m) {
            return std::any_of(listed_.begin(), listed_.end(),
                               [&](const NotebookMeta& l) { return l.id == m.id && l.path == m.path; });
        };
        std::vector<std::size_t> dropped;
        for (auto& [id, members] : byId) {
            if (members.size() < 2) continue;
            // Tuples compare field by field and the smallest wins. A plain copy carries its
            // original's createdAt, so if neither file is open or known that is a tie, and the
            // path settles it the same way on every run.
            const auto rank = [&](std::size_t i) {
                const NotebookMeta& m = found[i];
                return std::make_tuple(isOpenInStore(m.path) ? 0 : 1, knew(m) ? 0 : 1, m.createdAt, m.path);
            };
            std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
            for (std::size_t k = 1; k < members.size(); ++k) {
                NotebookMeta& m = found[members[k]];
                // The new id has to reach the file itself. If that fails, the file is reported as
                // a problem and left out of the list, so that no two listed entries share an id.
                try {
                    if (isOpenInStore(m.path)) throw StoreError("two open notebook files carry the same id");
                    NotebookStore other;
                    other.open(m.path);
                    Transaction tx(other.db());
                    m.id = document::newUid();
                    document::writeMeta(other.db(), m, now());
                    tx.commit();
                    other.close();
                } catch (const StoreError& e) {
                    problems.push_back({m.path, e.what()});
                    dropped.push_back(members[k]);
                }
            }
        }
        // Highest index first, since each erase shifts what follows: with 1 and 3 dropped, erasing
        // 1 first would move 3 to 2.
        std::sort(dropped.rbegin(), dropped.rend());
        for (std::size_t i : dropped) found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::sort(found.begin(), found.end(), [](const NotebookMeta& a, const NotebookMeta& b) {
        if (a.lastOpened != b.lastOpened) return a.lastOpened > b.lastOpened;
        if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
        if (a.name != b.name) return a.name < b.name;
        return a.path < b.path;
    });
    listed_ = found;
    problems_ = std::move(problems);
    return found;
}

// The reference points into listed_, so a later list(), create() or duplicate() can invalidate it;
// the callers here copy the record. A miss triggers one rescan, which finds files added to the
// folder since.
const NotebookMeta& NotebookLibrary::find(const std::string& id) {
    if (!isOpen()) throw StoreError("No notebook library is open");
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const NotebookMeta& m : listed_)
            if (m.id == id) return m;
        if (attempt == 0) list();
    }
    throw StoreError("No notebook with id \"" + id + "\" in this library");
}

// Eight random digits after the slug keep notebooks of the same name apart, as in
// maths-year-9-3fa0c41b.quirn; the loop draws again if the path is taken.
std::string NotebookLibrary::newFilePath(const std::string& name) const {
    const fs::path dir = notebooksDir();
    for (;;) {
        const fs::path p = dir / (slug(name) + "-" + document::newUid().substr(0, 8) + kExtension);
        std::error_code ec;
        if (!fs::exists(p, ec)) return p.string();
    }
}

NotebookMeta NotebookLibrary::create(const std::string& name, uint32_t color, const std::string& subject) {
    if (!isOpen()) throw StoreError("No notebook library is open");
    std::error_code ec;
    fs::create_directories(notebooksDir(), ec);
    if (ec) throw StoreError("cannot create the folder " + notebooksDir() + ": " + ec.message());
    const Millis t = now();
    NotebookMeta m;
    m.id = document::newUid();
    m.path = newFilePath(name);
    m.name = name;
    m.color = color;
    m.subject = subject;
    m.createdAt = t;
    m.updatedAt = t;
    document::create(m.path, m, t, "");
    listed_.push_back(m);
    return m;
}

NotebookMeta NotebookLibrary::duplicate(const std::string& id) {
    const NotebookMeta source = find(id);
    const Millis t = now();
    NotebookMeta copy = source;
    copy.id = document::newUid();
    copy.name = source.name + " copy";
    copy.path = newFilePath(copy.name);
    copy.createdAt = t;
    copy.updatedAt = t;
    copy.lastOpened = 0;
    const std::string part = copy.path + ".part";
    std::error_code ec;
    fs::remove(part, ec);
    removeWithCompanions(part);
    try {
        if (isOpenInStore(source.path)) {
            // From the open connection, so that what is still only in the WAL is copied too.
            store_.copyTo(part);
        } else {
            NotebookStore other;
            other.open(source.path);
            other.copyTo(part);
            other.close();
        }
        Db db(part, Db::Mode::ReadWrite);
        document::configureConnection(db);
        Transaction tx(db);
        // Until this commits, the part still carries the source's id; renaming it earlier would
        // give the folder two files with one id.
        document::writeMeta(db, copy, t);
        tx.commit();
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        db.close();
    } catch (...) {
        fs::remove(part, ec);
        removeWithCompanions(part);
        throw;
    }
    fs::rename(part, copy.path, ec);
    if (ec) {
        fs::remove(part, ec);
        throw StoreError("cannot write the copy " + copy.path + ": " + ec.message());
    }
    listed_.push_back(copy);
    return copy;
}

// Runs change twice, on the record in the file and then on the one in listed_, so it must give the
// same result both times; the callers therefore read the clock once, outside the function they
// pass. If writing the file throws, change does not reach listed_.
void NotebookLibrary::updateMeta(const std::string& id, const std::function<void(NotebookMeta&)>& change,
                                 bool metaChange) {
    const NotebookMeta listed = find(id);
    auto apply = [&](Db& db) {
        Transaction tx(db);
        NotebookMeta m = document::readMeta(db);
        Stmt s(db, "SELECT meta_updated_at FROM notebook WHERE singleton=1");
        const Millis metaUpdated = s.step() ? s.i64(0) : 0;
        s.reset();
        change(m);
        // With metaChange false the old meta_updated_at is written back, so merely opening a
        // notebook does not pass for a change to its name or colour.
        document::writeMeta(db, m, metaChange ? now() : metaUpdated);
        tx.commit();
    };
    if (isOpenInStore(listed.path)) {
        apply(store_.db());
    } else {
        NotebookStore other;
        other.open(listed.path);
        apply(other.db());
        other.close();
    }
    for (NotebookMeta& m : listed_)
        if (m.id == id) change(m);
}

// Changes the stored name only; the file keeps its path. max keeps updatedAt from going back when
// the clock is behind: with 2000 stored and 1500 now, it stays 2000.
void NotebookLibrary::rename(const std::string& id, const std::string& name) {
    const Millis t = now();
    updateMeta(
        id,
        [&](NotebookMeta& m) {
            m.name = name;
            m.updatedAt = std::max(m.updatedAt, t);
        },
        true);
}

void NotebookLibrary::setColor(const std::string& id, uint32_t color) {
    const Millis t = now();
    updateMeta(
        id,
        [&](NotebookMeta& m) {
            m.color = color;
            m.updatedAt = std::max(m.updatedAt, t);
        },
        true);
}

void NotebookLibrary::markOpened(const std::string& id) {
    const Millis t = now();
    updateMeta(
        id, [&](NotebookMeta& m) { m.lastOpened = t; }, false);
}

void NotebookLibrary::remove(const std::string& id) {
    const NotebookMeta m = find(id);
    if (isOpenInStore(m.path)) store_.close();
    std::error_code ec;
    // The main file goes first: if it cannot be deleted, its WAL, which may hold saved work, is
    // still there. A file already gone is no error, and its entry is dropped all the same.
    fs::remove(m.path, ec);
    if (ec) throw StoreError("cannot delete the notebook file " + m.path + ": " + ec.message());
    removeWithCompanions(m.path);
    std::erase_if(listed_, [&](const NotebookMeta& x) { return x.id == id; });
}

} // namespace quirn::core::store
