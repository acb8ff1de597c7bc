// libFuzzer target for the application's reply decoder: any bytes, read as the reply of a range of
// operations, either decode or fail with NativeError; nothing else may happen (no crash, no other
// exception, no read outside the reply, no unbounded allocation).
#include "bridge/records.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace quirn::native;

template <class R> void decodeAs(const uint8_t* data, std::size_t size, quirn::wire::OpId id) {
    const quirn::wire::OpInfo& op = *quirn::wire::findOp(static_cast<int32_t>(id));
    try {
        const auto value = decodeReply<R>(data, size, op);
        if constexpr (!std::is_same_v<R, Unit>) (void)toString(value);
    } catch (const quirn::NativeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using quirn::wire::OpId;
    const uint8_t which = data[0];
    ++data;
    --size;
    switch (which % 12) {
    case 0:
        decodeAs<List<NotebookMetaDto>>(data, size, OpId::libraryList);
        break;
    case 1:
        decodeAs<Opt<BrioEventDto>>(data, size, OpId::brioPollEvent);
        break;
    case 2:
        decodeAs<List<PendingDecisionDto>>(data, size, OpId::storagePendingPageDecisions);
        break;
    case 3:
        decodeAs<Opt<PageRecognitionsDto>>(data, size, OpId::storageLoadRecognitions);
        break;
    case 4:
        decodeAs<List<ScriptDto>>(data, size, OpId::storageLoadScripts);
        break;
    case 5:
        decodeAs<List<RawStrokeDto>>(data, size, OpId::storageLoadStrokes);
        break;
    case 6:
        decodeAs<PvCaptureDto>(data, size, OpId::pvCapture);
        break;
    case 7:
        decodeAs<Recognition>(data, size, OpId::inkwriteRecognize);
        break;
    case 8:
        decodeAs<InkVisionReading>(data, size, OpId::inkvisionRead);
        break;
    case 9:
        decodeAs<List<StrokePoint>>(data, size, OpId::processStroke);
        break;
    case 10:
        decodeAs<MergedDocumentDto>(data, size, OpId::storageMergeSnapshots);
        break;
    default:
        decodeAs<Unit>(data, size, OpId::brioSendText);
        break;
    }
    return 0;
}
