// Operations of the photo_vector module: photo vectorisation and page warping.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 87: PvCaptureDto(Bytes) // JPEG
Payload pvCapture(wire::Reader&) {
    notAvailable(OpId::pvCapture);
}

// 88: Unit(Str, F32, F32) // model path, 768, 1024
Payload pvInit(wire::Reader&) {
    notAvailable(OpId::pvInit);
}

// 89: Unit()
Payload pvReset(wire::Reader&) {
    notAvailable(OpId::pvReset);
}

// 90: Bytes(Bytes, List<F32>, U32, U32, U32) // JPEG, corners, width, height, quarter turns
Payload pvWarpJpeg(wire::Reader&) {
    notAvailable(OpId::pvWarpJpeg);
}

} // namespace

void registerPhotoVectorOps(OpRegistry& r) {
    r.add(OpId::pvCapture, pvCapture);
    r.add(OpId::pvInit, pvInit);
    r.add(OpId::pvReset, pvReset);
    r.add(OpId::pvWarpJpeg, pvWarpJpeg);
}

} // namespace quirn::core
