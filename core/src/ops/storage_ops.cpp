// Operations of the storage module: the open notebook document: pages, strokes, recognitions, scripts, board sessions,
// merge.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 93: U32(F64, Str) // now, device
Payload storageAddPage(wire::Reader&) {
    notAvailable(OpId::storageAddPage);
}

// 94: Unit()
Payload storageCheckpoint(wire::Reader&) {
    notAvailable(OpId::storageCheckpoint);
}

// 96: Unit(U32) // page
Payload storageClearRecognitions(wire::Reader&) {
    notAvailable(OpId::storageClearRecognitions);
}

// 97: Unit()
Payload storageClose(wire::Reader&) {
    notAvailable(OpId::storageClose);
}

// 98: Unit(U32, F64, Str) // session id, now, device
Payload storageDeleteBoardSession(wire::Reader&) {
    notAvailable(OpId::storageDeleteBoardSession);
}

// 99: U32(U32, F64, Str) // page, now, device
Payload storageDeletePage(wire::Reader&) {
    notAvailable(OpId::storageDeletePage);
}

// 101: Unit(U32, F64, Str) // stroke id, now, device
Payload storageDeleteStroke(wire::Reader&) {
    notAvailable(OpId::storageDeleteStroke);
}

// 102: List<BoardSessionDto>(U32) // page
Payload storageLoadBoardSessions(wire::Reader&) {
    notAvailable(OpId::storageLoadBoardSessions);
}

// 103: Opt<Str>(U32) // page
Payload storageLoadFilumScript(wire::Reader&) {
    notAvailable(OpId::storageLoadFilumScript);
}

// 104: Opt<PageRecognitionsDto>(U32) // page
Payload storageLoadRecognitions(wire::Reader&) {
    notAvailable(OpId::storageLoadRecognitions);
}

// 105: List<ScriptDto>(U32) // page
Payload storageLoadScripts(wire::Reader&) {
    notAvailable(OpId::storageLoadScripts);
}

// 106: List<RawStrokeDto>(U32) // page
Payload storageLoadStrokes(wire::Reader&) {
    notAvailable(OpId::storageLoadStrokes);
}

// 110: MergedDocumentDto(Bytes, Bytes, F64, Str) // local, remote, now, device
Payload storageMergeSnapshots(wire::Reader&) {
    notAvailable(OpId::storageMergeSnapshots);
}

// 111: U32(U32, U32) // from, to
Payload storageMovePage(wire::Reader&) {
    notAvailable(OpId::storageMovePage);
}

// 112: U32(Str) // document path
Payload storageOpen(wire::Reader&) {
    notAvailable(OpId::storageOpen);
}

// 115: List<PendingDecisionDto>()
Payload storagePendingPageDecisions(wire::Reader&) {
    notAvailable(OpId::storagePendingPageDecisions);
}

// 117: Unit(Str, Bool, F64, Str) // page id, keep, now, device
Payload storageResolvePageDecision(wire::Reader&) {
    notAvailable(OpId::storageResolvePageDecision);
}

// 119: I32(U32, Str, F64, Str) // page, JSON, now, device
Payload storageSaveBoardSession(wire::Reader&) {
    notAvailable(OpId::storageSaveBoardSession);
}

// 120: Unit(U32, Str) // page, text
Payload storageSaveFilumScript(wire::Reader&) {
    notAvailable(OpId::storageSaveFilumScript);
}

// 121: Unit(U32, Str, List<RecognitionDto>, F64) // page, model version, rows, now
Payload storageSaveRecognitions(wire::Reader&) {
    notAvailable(OpId::storageSaveRecognitions);
}

// 123: I32(U32, RawStrokeDto, F64, Str) // page, stroke, now, device
Payload storageSaveStroke(wire::Reader&) {
    notAvailable(OpId::storageSaveStroke);
}

// 125: Unit(U32, Bytes, F64, Str) // script id, bytecode, now, device
Payload storageSetScriptBytecode(wire::Reader&) {
    notAvailable(OpId::storageSetScriptBytecode);
}

// 129: Unit(U32, F64, Str) // page, now, device
Payload storageTouchPage(wire::Reader&) {
    notAvailable(OpId::storageTouchPage);
}

// 130: Unit(U32, Str, F64, Str) // session id, JSON, now, device
Payload storageUpdateBoardSession(wire::Reader&) {
    notAvailable(OpId::storageUpdateBoardSession);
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
    r.add(OpId::storageSetScriptBytecode, storageSetScriptBytecode, Lane::Store);
    r.add(OpId::storageTouchPage, storageTouchPage, Lane::Store);
    r.add(OpId::storageUpdateBoardSession, storageUpdateBoardSession, Lane::Store);
}

} // namespace quirn::core
