// Operations of the photo vector module: page photos straightened and turned into strokes
// (core/src/photovec/).
#include "ops/ops.h"
#include "photovec/photo_vector.h"

namespace quirn::core {

namespace {

template <class F> auto photoStep(F&& step) {
    try {
        return step();
    } catch (const photovec::PhotoError& e) {
        throw OpError(e.what());
    } catch (const std::bad_alloc&) {
        throw OpError("not enough memory for the photo");
    }
}

// 87: PvCaptureDto(Bytes) // JPEG
Payload pvCapture(wire::Reader& in) {
    const Bytes8 jpeg = in.read<Bytes>();
    return encode<PvCaptureDto>(photoStep([&] { return photovec::Vectoriser::instance().capture(jpeg); }));
}

// 88: Unit(Str, F32, F32) // model path, 768, 1024
Payload pvInit(wire::Reader& in) {
    const std::string model = in.str();
    const float width = in.f32();
    const float height = in.f32();
    photoStep([&] {
        photovec::Vectoriser::instance().init(model, width, height);
        return 0;
    });
    return unit();
}

// 89: Unit()
Payload pvReset(wire::Reader&) {
    photovec::Vectoriser::instance().reset();
    return unit();
}

// 90: Bytes(Bytes, List<F32>, U32, U32, U32) // JPEG, corners, width, height, quarter turns
Payload pvWarpJpeg(wire::Reader& in) {
    const Bytes8 jpeg = in.read<Bytes>();
    const std::vector<float> corners = in.read<List<F32>>();
    const uint32_t width = in.u32();
    const uint32_t height = in.u32();
    const uint32_t turns = in.u32();
    return encode<Bytes>(photoStep([&] { return photovec::warpJpeg(jpeg, corners, width, height, turns); }));
}

} // namespace

void registerPhotoVectorOps(OpRegistry& r) {
    r.add(OpId::pvCapture, pvCapture);
    r.add(OpId::pvInit, pvInit);
    r.add(OpId::pvReset, pvReset);
    r.add(OpId::pvWarpJpeg, pvWarpJpeg);
}

} // namespace quirn::core
