/*
 * Joins two notebook files by working inside a copy of the local one: both snapshots are written
 * to a scratch folder, the remote copy is attached as schema r, and its rows are folded into main
 * within one transaction. Pages go first, because the map from remote to merged page ids places
 * each later row, and strokes follow, because recognition rows need the stroke id map. Questions
 * the two sides cannot settle are stored as pending decisions, while earlier answers, gathered
 * before anything else, keep them from being asked again. After the commit the database is closed
 * and its file read back as the result.
 */
#include "store/snapshot_merge.h"

#include "store/document_file.h"
#include "store/sqlite_db.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace quirn::core::store {

namespace {

// A private folder for the two snapshots and the result; removed whatever happens.
class ScratchDir {
public:
    // A throw from here leaves no object behind, so the destructor does not run; nothing has been
    // written into the folder by then.
    ScratchDir() {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        // Without a usable temporary directory the folder goes under the current one. The create
        // call below sets ec afresh, so that first failure is not mistaken for its own.
        path_ = (ec ? fs::path(".") : base) / ("quirn-merge-" + document::newUid());
        fs::create_directories(path_, ec);
        if (ec) throw StoreError("cannot make a folder for merging: " + ec.message());
    }
    // The error_code form keeps a failed removal from throwing out of a destructor, which may be
    // running while another exception unwinds. A folder that cannot be removed is left where it is
    // and does not fail the merge.
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Checks once at the end: a failed open, a short write and a failed close all leave the stream in
// a failed state, and it stays that way until someone clears it.
void writeBytes(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close(); // what is still buffered can fail too
    if (!out) throw StoreError("cannot write a snapshot for merging");
}

// In one read: the merged notebook is megabytes, and a stream iterator takes it a byte at a time.
// A merged notebook that cannot be read back fails the merge rather than come back empty.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    // An unknown size gives an empty buffer, which the test below turns into the error. A file
    // that ends before the size reported for it makes read() set the fail state, so a partial
    // notebook is refused as well.
    std::vector<uint8_t> out(ec ? 0 : static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (ec || !in || out.empty()) throw StoreError("cannot read back the merged notebook");
    return out;
}

// Opens a snapshot file, with its check failures named after the side rather than a temporary path.
// A scratch copy is made again from the bytes when anything fails, so nothing of it has to outlive
// a power cut: its commits are not flushed to disk, and it keeps all of its pages in memory.
Db openSnapshot(const std::string& path, const std::string& side) {
    try {
        Db db = document::openForWriting(path);
        db.exec("PRAGMA synchronous=OFF");
        // A negative cache size counts KiB, so this allows 64 MiB of pages.
        db.exec("PRAGMA cache_size=-65536");
        db.exec("PRAGMA mmap_size=268435456");
        return db;
    } catch (const StoreError& e) {
        std::string text = e.what();
        // Replaces every mention of the path, so "cannot open /tmp/x/remote.quirn: disk I/O error"
        // reads "cannot open the remote copy: disk I/O error" after the prefix added below.
        for (auto at = text.find(path); at != std::string::npos; at = text.find(path))
            text.replace(at, path.size(), "the " + side + " copy");
        throw StoreError("Cannot merge the notebook: " + text);
    }
}

// A page as one side has it. The id means something only inside its own database, so pages are
// matched across the two by textId. A live page has a position; a deleted one has none and carries
// deletedAt and deletedBy instead.
struct PageRow {
    int64_t id = 0;
    std::string textId;
    std::optional<int64_t> position;
    int64_t createdAt = 0, updatedAt = 0, textUpdatedAt = 0;
    std::string updatedBy;
    std::optional<std::string> textSlot;
    std::optional<int64_t> deletedAt;
    std::string deletedBy;
};

// The schema name is pasted into the statement because SQL parameters can stand for values but not
// for names; the callers pass the fixed words "main" and "r". Live pages come first in page order
// and those without a position last, an order that the page merge relies on.
std::vector<PageRow> readPages(Db& db, const char* schema) {
    Stmt s(db, std::string("SELECT id, text_id, position, created_at, updated_at, updated_by, text_slot, "
                           "text_updated_at, deleted_at, deleted_by FROM ") +
                   schema + ".page ORDER BY position IS NULL, position, id");
    std::vector<PageRow> out;
    while (s.step()) {
        PageRow p;
        p.id = s.i64(0);
        p.textId = s.text(1);
        // Reading NULL as a number gives 0, and 0 is the position of the first page, so NULL has
        // to be told apart before the value is read.
        if (!s.isNull(2)) p.position = s.i64(2);
        p.createdAt = s.i64(3);
        p.updatedAt = s.i64(4);
        p.updatedBy = s.text(5);
        p.textSlot = s.optText(6);
        p.textUpdatedAt = s.i64(7);
        if (!s.isNull(8)) p.deletedAt = s.i64(8);
        p.deletedBy = s.text(9);
        out.push_back(std::move(p));
    }
    return out;
}

// A page decision the student answered on one of the two devices.
struct Settled {
    DecisionKind kind = DecisionKind::PageDeleted;
    // Consulted only for a deleted page, where true means the page was kept. For erasures the two
    // sets below carry the answer.
    bool kept = false;
    std::string deletion;           // for a deleted page: the time of the deletion it was about
    std::set<std::string> standing; // for erasures: the uids whose erasure stands
    std::set<std::string> undone;   // and those whose erasure was undone

    // True when the answer says something about each of the uids. With standing {a} and undone
    // {b}, the list a, b is covered but a, c is not, since nothing was decided about c and the
    // page must be asked about again.
    bool covers(const std::vector<std::string>& uids) const {
        return std::all_of(uids.begin(), uids.end(),
                           [&](const std::string& u) { return standing.count(u) > 0 || undone.count(u) > 0; });
    }
};

// Groups the answers by page text id, as one page may have been asked about more than once: for
// different deletions, or for different sets of erased strokes.
std::map<std::string, std::vector<Settled>> readSettled(Db& db) {
    std::map<std::string, std::vector<Settled>> out;
    Stmt s(db, "SELECT page_text_id, kind, kept, standing, undone FROM main.settled_decision");
    while (s.step()) {
        Settled d;
        d.kind = s.i64(1) == 1 ? DecisionKind::ErasuresDisagree : DecisionKind::PageDeleted;
        d.kept = s.i64(2) != 0;
        // The standing column has two uses, chosen by kind: the deletion time as text for a
        // deleted page, or one uid per line for erasures.
        if (d.kind == DecisionKind::PageDeleted) {
            d.deletion = s.text(3);
        } else {
            for (auto& u : document::splitLines(s.text(3))) d.standing.insert(std::move(u));
            for (auto& u : document::splitLines(s.text(4))) d.undone.insert(std::move(u));
        }
        out[s.text(0)].push_back(std::move(d));
    }
    return out;
}

} // namespace

// The sides are not treated alike: the local copy is the base, so equal times keep the local value
// and pages both sides have keep their local order. The input bytes are only read. `now` stamps
// the questions raised here and nothing else. A failure throws StoreError, and the transaction is
// rolled back with no result handed out.
MergedDocument mergeSnapshots(std::span<const uint8_t> local, std::span<const uint8_t> remote, Millis now,
                              const std::string& device) {
    // Declared before the database so that it is destroyed after it: on an exception the
    // transaction rolls back and the connection closes before the folder is removed.
    ScratchDir scratch;
    const std::string mergedPath = scratch.file("merged.quirn");
    const std::string remotePath = scratch.file("remote.quirn");
    writeBytes(mergedPath, local);
    // The remote copy is opened once by itself and closed again at the brace, so that a problem
    // with it is reported under the name "remote". ATTACH below does not pass through openSnapshot
    // and would not name the side.
    writeBytes(remotePath, remote);
    { Db check = openSnapshot(remotePath, "remote"); }
    Db db = openSnapshot(mergedPath, "local");
    {
        // The path is bound as a parameter, so a quote in the temporary folder's name cannot break
        // the statement.
        Stmt attach(db, "ATTACH DATABASE ? AS r");
        attach.bind(1, remotePath).run();
    }
    // The cache size belongs to each attached database separately, so the value openSnapshot set
    // for main does not reach r.
    db.exec("PRAGMA r.cache_size=-65536");
    db.exec("PRAGMA r.mmap_size=268435456");

    MergeReport report;
    Transaction tx(db);

    // --- decisions the student already answered, on either side: an answer given on one device
    // settles the same question on the other rather than have it asked again
    db.exec("INSERT OR IGNORE INTO main.settled_decision(page_text_id, kind, kept, standing, undone, settled_at) "
            "SELECT page_text_id, kind, kept, standing, undone, settled_at FROM r.settled_decision");
    // Read only after the copy above, so that the map holds the answers of both sides. The lambdas
    // below hand out pointers into it, which stay good because it is not changed afterwards.
    const auto settled = readSettled(db);
    const auto settledFor = [&](const std::string& textId) -> const std::vector<Settled>* {
        const auto it = settled.find(textId);
        return it == settled.end() ? nullptr : &it->second;
    };
    // The student chose to keep this page over the deletion made at `deletedAt`.
    const auto keptOver = [&](const std::string& textId, const std::string& deletion) {
        // The deletion time is part of the match: having kept a page over a deletion at 150 says
        // nothing about a later one at 300, which is a new question.
        if (const auto* all = settledFor(textId); all && !deletion.empty())
            for (const Settled& d : *all)
                if (d.kind == DecisionKind::PageDeleted && d.kept && d.deletion == deletion) return true;
        return false;
    };
    // The answer that covers every one of these disagreeing erasures on a page, if any.
    const auto answerFor = [&](const std::string& textId, const std::vector<std::string>& uids) -> const Settled* {
        if (const auto* all = settledFor(textId))
            for (const Settled& d : *all)
                if (d.kind == DecisionKind::ErasuresDisagree && d.covers(uids)) return &d;
        return nullptr;
    };

    // --- pages
    const auto localPages = readPages(db, "main");
    const auto remotePages = readPages(db, "r");
    std::map<std::string, const PageRow*> localByText;
    for (const auto& p : localPages) localByText[p.textId] = &p;

    // The list alone decides the final page order. Positions in the table are left as they are
    // during the loop and rewritten from it at the end.
    std::vector<int64_t> order; // merged live pages in order
    for (const auto& p : localPages)
        if (p.position) order.push_back(p.id);

    // Row ids are local to each file, so the same number may mean different pages on the two
    // sides. Each remote page gets an entry here, deleted ones too, and later passes skip rows
    // whose page has none.
    std::map<int64_t, int64_t> pageMap; // remote page id -> merged page id
    std::set<int64_t> contestedPages;
    // Stores one question for the student. What firstErased and secondErased hold depends on the
    // kind: the deletion time and an empty text for a deleted page, or the two lists of erased
    // uids.
    auto contest = [&](int64_t mergedPage, const std::string& textId, DecisionKind kind, const std::string& first,
                       const std::string& second, const std::string& firstErased, const std::string& secondErased) {
        Stmt(db, "INSERT OR REPLACE INTO main.pending_decision(page_text_id, kind, found_at, first_device, "
                 "second_device, first_erased, second_erased) VALUES(?,?,?,?,?,?,?)")
            .bind(1, textId)
            .bind(2, static_cast<int>(kind))
            .bind(3, static_cast<double>(now))
            .bind(4, first)
            .bind(5, second)
            .bind(6, firstErased)
            .bind(7, secondErased)
            .run();
        // The page pass and the stroke pass can both raise a question about one page; the set
        // keeps its text id from being reported twice.
        if (contestedPages.insert(mergedPage).second) report.contestedPageIds.push_back(textId);
    };
    // Puts a page right behind prev, or at the very front when there is no prev. With order 1, 2,
    // 3 and two new remote pages 7 and 8 following page 1, 7 goes after 1 and 8 after 7, giving 1,
    // 7, 8, 2, 3. Taking the page out first means it cannot stand in the list twice.
    auto placeAfter = [&](int64_t mergedPage, std::optional<int64_t> prev) {
        std::erase(order, mergedPage);
        auto at = prev ? std::find(order.begin(), order.end(), *prev) : order.end();
        order.insert(at == order.end() ? (prev ? order.end() : order.begin()) : at + 1, mergedPage);
    };

    std::optional<int64_t> prevLive; // merged id of the last remote page that is live in the result
    // Remote live pages come in their own order before the deleted ones, so prevLive is the
    // nearest earlier page that is live in the result.
    for (const auto& rp : remotePages) {
        auto it = localByText.find(rp.textId);
        if (it == localByText.end()) {
            // A deleted page is added too, with its deletion stamp, so that its strokes and other
            // rows have a page to belong to.
            Stmt(db, "INSERT INTO main.page(text_id, position, created_at, updated_at, updated_by, text_slot, "
                     "text_updated_at, deleted_at, deleted_by) VALUES(?,NULL,?,?,?,?,?,?,?)")
                .bind(1, rp.textId)
                .bind(2, rp.createdAt)
                .bind(3, rp.updatedAt)
                .bind(4, rp.updatedBy)
                .bind(5, rp.textSlot.value_or(""))
                .bind(6, rp.textUpdatedAt)
                .bind(7, rp.deletedAt.value_or(0))
                .bind(8, rp.deletedBy)
                .run();
            const int64_t id = db.lastInsertId();
            // An absent slot or deletion time was bound as an empty text or 0 in the insert; these
            // two updates put the NULL back. A leftover 0 would read as a deletion time.
            if (!rp.textSlot) Stmt(db, "UPDATE main.page SET text_slot=NULL WHERE id=?").bind(1, id).run();
            if (!rp.deletedAt) Stmt(db, "UPDATE main.page SET deleted_at=NULL WHERE id=?").bind(1, id).run();
            pageMap[rp.id] = id;
            if (rp.position) {
                placeAfter(id, prevLive);
                prevLive = id;
                ++report.pagesAdded;
            }
            continue;
        }
        const PageRow& lp = *it->second;
        pageMap[rp.id] = lp.id;
        const bool localLive = lp.position.has_value();
        const bool remoteLive = rp.position.has_value();
        if (localLive && !remoteLive) {
            // Only a change strictly after the deletion keeps the page. Changed at 200 and deleted
            // at 150, it stays and is asked about unless that was already answered; changed at 150
            // and deleted at 150, it goes.
            if (lp.updatedAt > *rp.deletedAt) {
                if (!keptOver(lp.textId, std::to_string(*rp.deletedAt)))
                    contest(lp.id, lp.textId, DecisionKind::PageDeleted, rp.deletedBy, lp.updatedBy,
                            std::to_string(*rp.deletedAt), "");
            } else {
                std::erase(order, lp.id);
                Stmt(db, "UPDATE main.page SET position=NULL, deleted_at=?, deleted_by=? WHERE id=?")
                    .bind(1, *rp.deletedAt)
                    .bind(2, rp.deletedBy)
                    .bind(3, lp.id)
                    .run();
                ++report.pagesDeleted;
            }
        } else if (!localLive && remoteLive) {
            // The mirror case: the local side deleted the page and the remote side changed it
            // later, so it comes back, behind its remote predecessor. Otherwise the local deletion
            // stands and nothing needs writing.
            if (rp.updatedAt > *lp.deletedAt) {
                Stmt(db, "UPDATE main.page SET deleted_at=NULL, deleted_by=NULL WHERE id=?").bind(1, lp.id).run();
                placeAfter(lp.id, prevLive);
                if (!keptOver(lp.textId, std::to_string(*lp.deletedAt)))
                    contest(lp.id, lp.textId, DecisionKind::PageDeleted, lp.deletedBy, rp.updatedBy,
                            std::to_string(*lp.deletedAt), "");
            }
        }
        // A page that stays deleted here cannot serve as an anchor, so the next new page goes
        // behind the last one that is live.
        if (remoteLive && std::find(order.begin(), order.end(), lp.id) != order.end()) prevLive = lp.id;
        // The text slot has a time of its own and is judged apart from updated_at, so one side's
        // text can win while the other side's page stamp does. The subquery carries a NULL slot
        // over as NULL.
        if (rp.textUpdatedAt > lp.textUpdatedAt) {
            Stmt s(db, "UPDATE main.page SET text_slot=(SELECT text_slot FROM r.page WHERE id=?), text_updated_at=? "
                       "WHERE id=?");
            s.bind(1, rp.id).bind(2, rp.textUpdatedAt).bind(3, lp.id).run();
        }
        if (rp.updatedAt > lp.updatedAt)
            Stmt(db, "UPDATE main.page SET updated_at=?, updated_by=? WHERE id=?")
                .bind(1, rp.updatedAt)
                .bind(2, rp.updatedBy)
                .bind(3, lp.id)
                .run();
    }
    // Clears all positions before numbering, so no two pages share one along the way and pages
    // missing from the list end up without any.
    Stmt(db, "UPDATE main.page SET position=NULL").run();
    // Numbers the live pages from 0 without gaps and clears deletion marks, so a page with a
    // position never carries one.
    for (std::size_t i = 0; i < order.size(); ++i)
        Stmt(db, "UPDATE main.page SET position=?, deleted_at=NULL, deleted_by=NULL WHERE id=?")
            .bind(1, static_cast<int64_t>(i))
            .bind(2, order[i])
            .run();

    // --- strokes
    std::map<int64_t, int64_t> strokeMap; // remote stroke id -> merged stroke id
    // Strokes both sides have but only one side erased, for one merged page. remote, remoteIds and
    // remoteStamps run in parallel: the same index means the same stroke in all three. Each device
    // field keeps the name from the last such stroke seen.
    struct Erasures {
        std::vector<std::string> local, remote;
        std::vector<int64_t> remoteIds;
        std::string localDevice, remoteDevice;
        std::vector<std::pair<int64_t, std::string>> remoteStamps; // deleted_at, deleted_by
    };
    std::map<int64_t, Erasures> erasuresByPage;
    {
        // The left join leaves the m columns NULL when the local side has no stroke with that uid,
        // which tells a new stroke from a shared one.
        Stmt rs(db, "SELECT r.id, r.uid, r.page_id, r.deleted_at, r.deleted_by, m.id, m.deleted_at, m.deleted_by "
                    "FROM r.stroke r LEFT JOIN main.stroke m ON m.uid=r.uid ORDER BY r.id");
        Stmt insert(db, "INSERT INTO main.stroke(uid, page_id, color_r, color_g, color_b, base_radius, tool, is_erase, "
                        "points, created_at, created_by, deleted_at, deleted_by) SELECT uid, ?, color_r, color_g, "
                        "color_b, base_radius, tool, is_erase, points, created_at, created_by, deleted_at, deleted_by "
                        "FROM r.stroke WHERE id=?");
        while (rs.step()) {
            const int64_t remoteId = rs.i64(0);
            const auto page = pageMap.find(rs.i64(2));
            if (page == pageMap.end()) continue; // a stroke of no page is damage we do not copy
            const bool remoteDeleted = !rs.isNull(3);
            // A stroke only the remote side has is copied whole, including an erasure. It gets a
            // new id, recorded for the recognition rows, and is counted only if it is visible.
            if (rs.isNull(5)) {
                insert.bind(1, page->second).bind(2, remoteId).run();
                strokeMap[remoteId] = db.lastInsertId();
                if (!remoteDeleted) ++report.strokesAdded;
                continue;
            }
            const int64_t mergedId = rs.i64(5);
            strokeMap[remoteId] = mergedId;
            const bool localDeleted = !rs.isNull(6);
            // Visible on both sides or erased on both: nothing to reconcile, and a shared erasure
            // keeps the local stamp.
            if (remoteDeleted == localDeleted) continue;
            Erasures& e = erasuresByPage[page->second];
            if (remoteDeleted) {
                e.remote.push_back(rs.text(1));
                e.remoteIds.push_back(mergedId);
                e.remoteStamps.emplace_back(rs.i64(3), rs.text(4));
                e.remoteDevice = rs.text(4);
            } else {
                e.local.push_back(rs.text(1));
                e.localDevice = rs.text(7);
            }
        }
    }
    // If only the local side erased ink, neither branch runs, because the merged file started as
    // the local copy and already has those erasures.
    for (auto& [pageId, e] : erasuresByPage) {
        if (!e.local.empty() && !e.remote.empty()) {
            const std::string textId = [&] {
                Stmt s(db, "SELECT text_id FROM main.page WHERE id=?");
                s.bind(1, pageId);
                return s.step() ? s.text(0) : std::string();
            }();
            // An earlier answer is used only if it covers the erasures of both sides. One unknown
            // uid is enough to raise the question again.
            std::vector<std::string> both = e.local;
            both.insert(both.end(), e.remote.begin(), e.remote.end());
            Stmt undo(db, "UPDATE main.stroke SET deleted_at=NULL, deleted_by=NULL WHERE uid=?");
            if (const Settled* answer = answerFor(textId, both)) {
                // Already answered on one side: the chosen version's erasures stand, the other's go.
                for (const auto& uid : e.local)
                    if (answer->undone.count(uid)) undo.bind(1, uid).run();
                Stmt erase(db, "UPDATE main.stroke SET deleted_at=?, deleted_by=? WHERE id=?");
                // Remote erasures have not been applied yet at this point, so only those the
                // answer lets stand need writing; local ones are already in place and only the
                // undone ones needed clearing above.
                for (std::size_t i = 0; i < e.remoteIds.size(); ++i)
                    if (answer->standing.count(e.remote[i])) {
                        erase.bind(1, e.remoteStamps[i].first)
                            .bind(2, e.remoteStamps[i].second)
                            .bind(3, e.remoteIds[i])
                            .run();
                        ++report.erasures;
                    }
                continue;
            }
            // Both rubbed out different ink: keep all of it until the student picks a version.
            for (const auto& uid : e.local) undo.bind(1, uid).run();
            // The remote erasures were never applied, so clearing the local ones has made all the
            // ink visible. The uids of both sides go into the question, since the strokes no
            // longer show who erased what.
            contest(pageId, textId, DecisionKind::ErasuresDisagree, e.localDevice, e.remoteDevice,
                    document::joinLines(e.local), document::joinLines(e.remote));
        } else if (!e.remote.empty()) {
            Stmt erase(db, "UPDATE main.stroke SET deleted_at=?, deleted_by=? WHERE id=?");
            for (std::size_t i = 0; i < e.remoteIds.size(); ++i)
                erase.bind(1, e.remoteStamps[i].first).bind(2, e.remoteStamps[i].second).bind(3, e.remoteIds[i]).run();
            report.erasures += static_cast<uint32_t>(e.remote.size());
        }
    }

    // --- recognition rows: the later save wins; the remote rows' stroke ids become merged ids
    {
        // The path from a remote row to its local counterpart runs through the page's text id,
        // because page ids differ between the files. The last column is NULL when the local side
        // has no row for the page, and the remote one is then taken.
        Stmt rs(db, "SELECT r.page_id, r.model_version, r.rows, r.updated_at, m.updated_at FROM r.recognition r "
                    "LEFT JOIN r.page rp ON rp.id=r.page_id LEFT JOIN main.page mp ON mp.text_id=rp.text_id "
                    "LEFT JOIN main.recognition m ON m.page_id=mp.id");
        while (rs.step()) {
            const auto page = pageMap.find(rs.i64(0));
            if (page == pageMap.end()) continue;
            if (!rs.isNull(4) && rs.i64(4) >= rs.i64(3)) continue;
            auto rows = document::unpackRecognitions(rs.blobView(2));
            for (auto& row : rows) {
                std::vector<int32_t> ids;
                // Ids with no merged stroke are dropped. With 4 mapped to 12 and 9 unmapped, the
                // list 4, 9 becomes just 12; copied untranslated, the numbers could point at
                // unrelated local strokes.
                for (int32_t id : row.strokeIds) {
                    auto m = strokeMap.find(id);
                    if (m != strokeMap.end()) ids.push_back(static_cast<int32_t>(m->second));
                }
                row.strokeIds = std::move(ids);
            }
            Stmt(db,
                 "INSERT OR REPLACE INTO main.recognition(page_id, model_version, rows, updated_at) VALUES(?,?,?,?)")
                .bind(1, page->second)
                .bind(2, rs.text(1))
                .bindBlob(3, document::packRecognitions(rows))
                .bind(4, rs.i64(3))
                .run();
        }
    }

    // --- scripts and board sessions: matched by uid, the later change wins
    {
        Stmt rs(db, "SELECT r.id, r.page_id, r.updated_at, m.id, m.updated_at FROM r.script r LEFT JOIN main.script m "
                    "ON m.uid=r.uid");
        while (rs.step()) {
            const auto page = pageMap.find(rs.i64(1));
            if (page == pageMap.end()) continue;
            if (rs.isNull(3)) {
                Stmt(db,
                     "INSERT INTO main.script(uid, page_id, name, title, source, origin, version, left, top, width, "
                     "height, extra_text, bytecode, bytecode_version, updated_at, updated_by) SELECT uid, ?, name, "
                     "title, source, origin, version, left, top, width, height, extra_text, bytecode, "
                     "bytecode_version, updated_at, updated_by FROM r.script WHERE id=?")
                    .bind(1, page->second)
                    .bind(2, rs.i64(0))
                    .run();
            } else if (rs.i64(2) > rs.i64(4)) {
                // The page is not among the copied columns, so a script both sides have stays on
                // its local page whichever change wins.
                Stmt(db, "UPDATE main.script SET (name, title, source, origin, version, left, top, width, height, "
                         "extra_text, bytecode, bytecode_version, updated_at, updated_by) = (SELECT name, title, "
                         "source, origin, version, left, top, width, height, extra_text, bytecode, bytecode_version, "
                         "updated_at, updated_by FROM r.script WHERE id=?) WHERE id=?")
                    .bind(1, rs.i64(0))
                    .bind(2, rs.i64(3))
                    .run();
            }
        }
    }
    {
        Stmt rs(db, "SELECT r.id, r.page_id, r.updated_at, r.deleted_at, m.id, m.updated_at, m.deleted_at "
                    "FROM r.board_session r LEFT JOIN main.board_session m ON m.uid=r.uid");
        while (rs.step()) {
            const auto page = pageMap.find(rs.i64(1));
            if (page == pageMap.end()) continue;
            if (rs.isNull(4)) {
                Stmt(db, "INSERT INTO main.board_session(uid, page_id, json, created_at, updated_at, updated_by, "
                         "deleted_at, deleted_by) SELECT uid, ?, json, created_at, updated_at, updated_by, deleted_at, "
                         "deleted_by FROM r.board_session WHERE id=?")
                    .bind(1, page->second)
                    .bind(2, rs.i64(0))
                    .run();
                if (rs.isNull(3)) ++report.sessionsAdded;
                continue;
            }
            // Content and deletion are merged apart. A remote deletion is taken even when the
            // local content is newer, and a session deleted locally is not brought back by a later
            // remote change.
            if (rs.i64(2) > rs.i64(5))
                Stmt(db, "UPDATE main.board_session SET (json, updated_at, updated_by) = (SELECT json, updated_at, "
                         "updated_by FROM r.board_session WHERE id=?) WHERE id=?")
                    .bind(1, rs.i64(0))
                    .bind(2, rs.i64(4))
                    .run();
            if (!rs.isNull(3) && rs.isNull(6))
                Stmt(db, "UPDATE main.board_session SET (deleted_at, deleted_by) = (SELECT deleted_at, deleted_by "
                         "FROM r.board_session WHERE id=?) WHERE id=?")
                    .bind(1, rs.i64(0))
                    .bind(2, rs.i64(4))
                    .run();
        }
    }

    // --- decisions still open on the remote side join this side's; an answered one, or one about
    // a page that is gone, is asked no more
    const auto uidsOf = [](const std::string& first, const std::string& second) {
        std::vector<std::string> uids = document::splitLines(first);
        for (auto& u : document::splitLines(second)) uids.push_back(std::move(u));
        return uids;
    };
    {
        // A question taken in from the other side: "both lots of ink are here for now" holds here
        // too, so this side's own erasures among it are undone until the student answers.
        Stmt s(db, "SELECT page_text_id, kind, first_erased, second_erased FROM r.pending_decision WHERE page_text_id "
                   "IN (SELECT text_id FROM main.page WHERE position IS NOT NULL) AND page_text_id NOT IN "
                   "(SELECT page_text_id FROM main.pending_decision)");
        struct Question {
            std::string textId;
            bool erasures;
            std::vector<std::string> uids;
        };
        // Collected first and written afterwards, because the query reads the very table the
        // inserts below add to.
        std::vector<Question> taken;
        while (s.step()) {
            Question q{s.text(0), s.i64(1) == 1, uidsOf(s.text(2), s.text(3))};
            if (q.erasures ? answerFor(q.textId, q.uids) == nullptr : !keptOver(q.textId, s.text(2)))
                taken.push_back(std::move(q));
        }
        s.reset();
        Stmt take(db, "INSERT INTO main.pending_decision SELECT * FROM r.pending_decision WHERE page_text_id=?");
        // Tied to the page as well as the uid, so a question can bring back ink only on the page
        // it is about.
        Stmt undo(db, "UPDATE main.stroke SET deleted_at=NULL, deleted_by=NULL WHERE uid=? AND page_id="
                      "(SELECT id FROM main.page WHERE text_id=?)");
        for (const Question& q : taken) {
            take.bind(1, q.textId).run();
            if (q.erasures)
                for (const auto& uid : q.uids) undo.bind(1, uid).bind(2, q.textId).run();
        }
    }
    // Runs after the page positions are final, and removes local questions too when the remote
    // side's deletion took the page away.
    db.exec("DELETE FROM main.pending_decision WHERE page_text_id NOT IN "
            "(SELECT text_id FROM main.page WHERE position IS NOT NULL)");
    {
        // This side's open questions may have been answered on the other device. Those answers
        // were copied in at the start, so the same two tests now find and close them.
        std::vector<std::string> answered;
        Stmt s(db, "SELECT page_text_id, kind, first_erased, second_erased FROM main.pending_decision");
        while (s.step()) {
            const std::string textId = s.text(0);
            if (s.i64(1) == 1) {
                if (answerFor(textId, uidsOf(s.text(2), s.text(3)))) answered.push_back(textId);
            } else {
                if (keptOver(textId, s.text(2))) answered.push_back(textId);
                // A "delete it" answer took the page away, and the rule above dropped its question.
            }
        }
        s.reset();
        Stmt drop(db, "DELETE FROM main.pending_decision WHERE page_text_id=?");
        for (const auto& textId : answered) drop.bind(1, textId).run();
    }
    // Name, colour and subject move together with their own time, so a later edit to a page does
    // not carry an older name along.
    db.exec("UPDATE main.notebook SET (name, color, subject, meta_updated_at) = (SELECT name, color, subject, "
            "meta_updated_at FROM r.notebook) WHERE (SELECT meta_updated_at FROM r.notebook) > meta_updated_at");
    db.exec("UPDATE main.notebook SET updated_at=max(updated_at, (SELECT updated_at FROM r.notebook)), "
            "created_at=min(created_at, (SELECT created_at FROM r.notebook))");
    (void)device; // the merge writes no change of its own; stamps come from the two sides
    // DETACH fails inside a transaction, so the commit has to come first. The statements above are
    // confined to blocks and are finalised by now, as an unfinished one would keep r in use.
    tx.commit();
    db.exec("DETACH DATABASE r");
    // Moves commits from a write-ahead log, if there is one, into the database file, because that
    // single file is all that gets read back.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.close();

    MergedDocument out;
    // Must happen before the return, when the scratch folder and the merged file in it are
    // removed.
    out.document = readBytes(mergedPath);
    out.report = std::move(report);
    return out;
}

} // namespace quirn::core::store
