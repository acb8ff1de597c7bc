// Operations of the storage module: the open notebook document (store/notebook_store.h) and the
// snapshot merge (store/snapshot_merge.h). Every one runs on the store thread, strictly in arrival
// order, so a page stamp that nobody awaits can never overtake a stroke save. Each change is
// committed durably before its reply is built.
#include "ops/ops.h"
#include "ops/store_ops_common.h"
#include "store/snapshot_merge.h"

#include <chrono>

namespace quirn::core {

namespace {

using store::Millis;

store::Stroke fromDto(const RawStrokeDto& d) {
    store::Stroke s;
    s.id = d.id;
    s.colorR = d.colorR;
    s.colorG = d.colorG;
    s.colorB = d.colorB;
    s.baseRadius = d.baseRadius;
    s.toolIndex = d.toolIndex;
    s.isErase = d.isErase;
    s.points.reserve(d.points.size());
    for (const RawPointDto& p : d.points) s.points.push_back({p.x, p.y, p.pressure});
    return s;
}

store::Recognition fromDto(const RecognitionDto& d) {
    store::Recognition r{d.kind, d.left, d.top, d.width, d.height, d.text, {}, d.strokeIds};
    for (const auto& w : d.words) r.words.push_back({w.text, w.left, w.top, w.width, w.height});
    return r;
}

RecognitionDto toDto(const store::Recognition& r) {
    RecognitionDto d{r.kind, r.left, r.top, r.width, r.height, r.text, {}, r.strokeIds};
    for (const auto& w : r.words) d.words.push_back({w.text, w.left, w.top, w.width, w.height});
    return d;
}

ScriptDto toDto(const store::Script& s) {
    return {s.id,  s.name,  s.title,  s.source,    s.origin,   s.version,        s.left,
            s.top, s.width, s.height, s.extraText, s.bytecode, s.bytecodeVersion};
}

// 93: U32(F64, Str) // now, device
Payload storageAddPage(wire::Reader& in) {
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] { return encode<wire::U32>(documentStore().addPage(now, device)); });
}

// 94: Unit()
Payload storageCheckpoint(wire::Reader&) {
    return storeCall([&] {
        documentStore().checkpoint();
        return unit();
    });
}

// 96: Unit(U32) // page
Payload storageClearRecognitions(wire::Reader& in) {
    const uint32_t page = in.u32();
    return storeCall([&] {
        documentStore().clearRecognitions(page);
        return unit();
    });
}

// 97: Unit(), synchronous and without an error text: closing never fails.
Payload storageClose(wire::Reader&) {
    documentStore().close();
    return unit();
}

// 98: Unit(U32, F64, Str) // session id, now, device
Payload storageDeleteBoardSession(wire::Reader& in) {
    const uint32_t id = in.u32();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        documentStore().deleteBoardSession(id, now, device);
        return unit();
    });
}

// 99: U32(U32, F64, Str) // page, now, device; answers the new page count
Payload storageDeletePage(wire::Reader& in) {
    const uint32_t page = in.u32();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] { return encode<wire::U32>(documentStore().deletePage(page, now, device)); });
}

// 101: Unit(U32, F64, Str) // stroke id, now, device
Payload storageDeleteStroke(wire::Reader& in) {
    const uint32_t id = in.u32();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        documentStore().deleteStroke(id, now, device);
        return unit();
    });
}

// 102: List<BoardSessionDto>(U32) // page
Payload storageLoadBoardSessions(wire::Reader& in) {
    const uint32_t page = in.u32();
    return storeCall([&] {
        std::vector<BoardSessionDto> out;
        for (const auto& s : documentStore().loadBoardSessions(page)) out.push_back({s.id, s.json});
        return encode<wire::List<BoardSessionDto>>(out);
    });
}

// 103: Opt<Str>(U32) // page
Payload storageLoadFilumScript(wire::Reader& in) {
    const uint32_t page = in.u32();
    return storeCall([&] { return encode<wire::Opt<wire::Str>>(documentStore().loadTextSlot(page)); });
}

// 104: Opt<PageRecognitionsDto>(U32) // page
Payload storageLoadRecognitions(wire::Reader& in) {
    const uint32_t page = in.u32();
    return storeCall([&] {
        std::optional<PageRecognitionsDto> out;
        if (auto stored = documentStore().loadRecognitions(page)) {
            PageRecognitionsDto d;
            d.modelVersion = stored->modelVersion;
            for (const auto& r : stored->items) d.items.push_back(toDto(r));
            out = std::move(d);
        }
        return encode<wire::Opt<PageRecognitionsDto>>(out);
    });
}

// 105: List<ScriptDto>(U32) // page
Payload storageLoadScripts(wire::Reader& in) {
    const uint32_t page = in.u32();
    return storeCall([&] {
        std::vector<ScriptDto> out;
        for (const auto& s : documentStore().loadScripts(page)) out.push_back(toDto(s));
        return encode<wire::List<ScriptDto>>(out);
    });
}

// 106: List<RawStrokeDto>(U32) // page
Payload storageLoadStrokes(wire::Reader& in) {
    const uint32_t page = in.u32();
    return storeCall([&] {
        // Written straight from the store's structs: a page of thousands of strokes is one pass.
        const auto strokes = documentStore().loadStrokes(page);
        std::size_t size = 4;
        for (const auto& s : strokes) size += 23 + 12 * s.points.size(); // the record's fixed fields, then points
        wire::Writer w;
        w.reserve(size); // one allocation: growing a reply of megabytes step by step costs more than the query
        w.u32(static_cast<uint32_t>(strokes.size()));
        static_assert(sizeof(store::Point) == 12, "a stored point is the wire's x, y, pressure");
        for (const auto& s : strokes) {
            // RawStrokeDto field by field; the points go as one block, already in wire layout.
            w.i32(s.id);
            w.u8(s.colorR);
            w.u8(s.colorG);
            w.u8(s.colorB);
            w.f32(s.baseRadius);
            w.i32(s.toolIndex);
            w.boolean(s.isErase);
            w.count(s.points.size());
            w.raw(s.points.data(), s.points.size() * sizeof(store::Point));
        }
        return w.take();
    });
}

// 110: MergedDocumentDto(Bytes, Bytes, F64, Str) // local, remote, now, device
Payload storageMergeSnapshots(wire::Reader& in) {
    const auto local = in.bytesView();
    const auto remote = in.bytesView();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        store::MergedDocument merged = store::mergeSnapshots(local, remote, now, device);
        MergedDocumentDto d;
        d.document = std::move(merged.document);
        d.report = {merged.report.pagesAdded,   merged.report.strokesAdded,  merged.report.erasures,
                    merged.report.pagesDeleted, merged.report.sessionsAdded, merged.report.contestedPageIds};
        return encode<MergedDocumentDto>(d);
    });
}

// 111: U32(U32, U32) // from, to; answers the page count
Payload storageMovePage(wire::Reader& in) {
    const uint32_t from = in.u32();
    const uint32_t to = in.u32();
    return storeCall([&] { return encode<wire::U32>(documentStore().movePage(from, to)); });
}

// 112: U32(Str) // document path
Payload storageOpen(wire::Reader& in) {
    const std::string path = in.str();
    return storeCall([&] { return encode<wire::U32>(documentStore().open(path)); });
}

// 115: List<PendingDecisionDto>()
Payload storagePendingPageDecisions(wire::Reader&) {
    return storeCall([&] {
        std::vector<PendingDecisionDto> out;
        for (const auto& d : documentStore().pendingDecisions())
            out.push_back({d.pageId, d.extraValue, d.firstDevice, d.secondDevice,
                           d.kind == store::DecisionKind::ErasuresDisagree ? PendingDecisionKind::erasuresDisagree
                                                                           : PendingDecisionKind::pageDeleted});
        return encode<wire::List<PendingDecisionDto>>(out);
    });
}

// 117: Unit(Str, Bool, F64, Str) // page id, keep, now, device
Payload storageResolvePageDecision(wire::Reader& in) {
    const std::string pageId = in.str();
    const bool keep = in.boolean();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        documentStore().resolveDecision(pageId, keep, now, device);
        return unit();
    });
}

// 119: I32(U32, Str, F64, Str) // page, JSON, now, device
Payload storageSaveBoardSession(wire::Reader& in) {
    const uint32_t page = in.u32();
    const std::string json = in.str();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] { return encode<wire::I32>(documentStore().saveBoardSession(page, json, now, device)); });
}

// 120: Unit(U32, Str) // page, text. No time travels with it; the store keeps its own for merging.
Payload storageSaveFilumScript(wire::Reader& in) {
    const uint32_t page = in.u32();
    const std::string text = in.str();
    return storeCall([&] {
        using namespace std::chrono;
        documentStore().saveTextSlot(page, text,
                                     duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
        return unit();
    });
}

// 121: Unit(U32, Str, List<RecognitionDto>, F64) // page, model version, rows, now
Payload storageSaveRecognitions(wire::Reader& in) {
    const uint32_t page = in.u32();
    const std::string version = in.str();
    const auto rows = in.read<wire::List<RecognitionDto>>();
    const Millis now = millis(in.f64());
    return storeCall([&] {
        std::vector<store::Recognition> items;
        items.reserve(rows.size());
        for (const auto& r : rows) items.push_back(fromDto(r));
        documentStore().saveRecognitions(page, version, items, now);
        return unit();
    });
}

// 123: I32(U32, RawStrokeDto, F64, Str) // page, stroke, now, device
Payload storageSaveStroke(wire::Reader& in) {
    const uint32_t page = in.u32();
    const auto stroke = in.read<RawStrokeDto>();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] { return encode<wire::I32>(documentStore().saveStroke(page, fromDto(stroke), now, device)); });
}

// 145: List<U32>(U32, RawStrokeDto, U32, F64, Str) // page, stroke, id of the stroke it goes before, now,
// device. Answers the new stroke's id, then each moved stroke's old and new id.
Payload storageInsertStroke(wire::Reader& in) {
    const uint32_t page = in.u32();
    const auto stroke = in.read<RawStrokeDto>();
    const uint32_t before = in.u32();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        const std::vector<int32_t> ids = documentStore().insertStroke(page, fromDto(stroke), before, now, device);
        return encode<wire::List<wire::U32>>(std::vector<uint32_t>(ids.begin(), ids.end()));
    });
}

// 125: Unit(U32, Bytes, F64, Str) // script id, bytecode, now, device
Payload storageSetScriptBytecode(wire::Reader& in) {
    const uint32_t id = in.u32();
    const auto bytecode = in.bytes();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        documentStore().setScriptBytecode(id, bytecode, now, device);
        return unit();
    });
}

// 129: Unit(U32, F64, Str) // page, now, device
Payload storageTouchPage(wire::Reader& in) {
    const uint32_t page = in.u32();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        documentStore().touchPage(page, now, device);
        return unit();
    });
}

// 130: Unit(U32, Str, F64, Str) // session id, JSON, now, device
Payload storageUpdateBoardSession(wire::Reader& in) {
    const uint32_t id = in.u32();
    const std::string json = in.str();
    const Millis now = millis(in.f64());
    const std::string device = in.str();
    return storeCall([&] {
        documentStore().updateBoardSession(id, json, now, device);
        return unit();
    });
}

} // namespace

void registerStorageOps(OpRegistry& r) {
    r.add(OpId::storageAddPage, storageAddPage, Lane::Store);
    r.add(OpId::storageCheckpoint, storageCheckpoint, Lane::Store);
    r.add(OpId::storageClearRecognitions, storageClearRecognitions, Lane::Store);
    r.add(OpId::storageClose, storageClose, Lane::Store);
    r.add(OpId::storageDeleteBoardSession, storageDeleteBoardSession, Lane::Store);
    r.add(OpId::storageDeletePage, storageDeletePage, Lane::Store);
    r.add(OpId::storageDeleteStroke, storageDeleteStroke, Lane::Store);
    r.add(OpId::storageLoadBoardSessions, storageLoadBoardSessions, Lane::Store);
    r.add(OpId::storageLoadFilumScript, storageLoadFilumScript, Lane::Store);
    r.add(OpId::storageLoadRecognitions, storageLoadRecognitions, Lane::Store);
    r.add(OpId::storageLoadScripts, storageLoadScripts, Lane::Store);
    r.add(OpId::storageLoadStrokes, storageLoadStrokes, Lane::Store);
    r.add(OpId::storageMergeSnapshots, storageMergeSnapshots, Lane::Store);
    r.add(OpId::storageMovePage, storageMovePage, Lane::Store);
    r.add(OpId::storageOpen, storageOpen, Lane::Store);
    r.add(OpId::storagePendingPageDecisions, storagePendingPageDecisions, Lane::Store);
    r.add(OpId::storageResolvePageDecision, storageResolvePageDecision, Lane::Store);
    r.add(OpId::storageSaveBoardSession, storageSaveBoardSession, Lane::Store);
    r.add(OpId::storageSaveFilumScript, storageSaveFilumScript, Lane::Store);
    r.add(OpId::storageSaveRecognitions, storageSaveRecognitions, Lane::Store);
    r.add(OpId::storageSaveStroke, storageSaveStroke, Lane::Store);
    r.add(OpId::storageInsertStroke, storageInsertStroke, Lane::Store);
    r.add(OpId::storageSetScriptBytecode, storageSetScriptBytecode, Lane::Store);
    r.add(OpId::storageTouchPage, storageTouchPage, Lane::Store);
    r.add(OpId::storageUpdateBoardSession, storageUpdateBoardSession, Lane::Store);
}

} // namespace quirn::core
