// Goals: the photo packet of a 12-megapixel JPEG against a baseline under 400 ms; turning the same
// photo upright (EXIF orientation 6) under 500 ms; the native warp to 768 x 1024 under 250 ms; the
// UI thread's share of a dense page's context (crop, painting, no PNG) under 8 ms. A plain decode
// of the photo runs beside them as the baseline the ratios are read against.
#include "canvas/page_picture.h"
#include "capture/models/page_context_payload.h"
#include "capture/models/photo_orientation.h"
#include "capture/models/photo_payload.h"
#include "photovec/photo_vector.h"
#include "test_photos.h"

#include <QtGui/QImage>

#include <benchmark/benchmark.h>

namespace {

using quirn::test::Canvas;

// A written page photographed at 4000 x 3000; `extra` adds a new line of writing.
QByteArray pagePhoto(bool extra) {
    Canvas photo(4000, 3000, 235);
    for (int row = 0; row < 10; ++row)
        for (int x = 300; x < 3400; x += 420) {
            const int y = 300 + row * 240;
            photo.line(x, y, x + 120, y - 80, 9, 40);
            photo.line(x + 120, y - 80, x + 260, y + 10, 9, 40);
        }
    if (extra) photo.line(600, 2800, 2600, 2760, 12, 30);
    const std::vector<uint8_t> jpeg = photo.jpeg(90);
    return QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
}

const QByteArray& before() {
    static const QByteArray bytes = pagePhoto(false);
    return bytes;
}
const QByteArray& after() {
    static const QByteArray bytes = pagePhoto(true);
    return bytes;
}

void BM_DecodeBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QImage image;
        image.loadFromData(after());
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DecodeBaseline)->Unit(benchmark::kMillisecond);

void BM_PhotoPayload12MpWithBaseline(benchmark::State& state) {
    const auto first = quirn::buildPhotoPayloadSync(before(), std::nullopt);
    for (auto _ : state) {
        auto result = quirn::buildPhotoPayloadSync(after(), first->baseline);
        if (!result) state.SkipWithError("no new ink found");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PhotoPayload12MpWithBaseline)->Unit(benchmark::kMillisecond);

QByteArray withOrientation6(const QByteArray& jpeg) {
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,    0,    'I',  'I',
                                  0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x12, 0x01, 0x03, 0x00,
                                  0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return jpeg.left(2) + QByteArray(reinterpret_cast<const char*>(exif), sizeof exif) + jpeg.mid(2);
}

void BM_Orientation6_12Mp(benchmark::State& state) {
    const QByteArray tagged = withOrientation6(after());
    for (auto _ : state) benchmark::DoNotOptimize(quirn::bakeOrientationSync(tagged));
}
BENCHMARK(BM_Orientation6_12Mp)->Unit(benchmark::kMillisecond);

void BM_WarpTo768x1024(benchmark::State& state) {
    const std::vector<uint8_t> jpeg(after().begin(), after().end());
    const std::vector<float> corners = {400, 300, 3600, 320, 3700, 2800, 300, 2750};
    for (auto _ : state) benchmark::DoNotOptimize(quirn::core::photovec::warpJpeg(jpeg, corners, 768, 1024, 0));
}
BENCHMARK(BM_WarpTo768x1024)->Unit(benchmark::kMillisecond);

// A dense page: 1200 strokes of 40 points over the whole page, of which the last 30 are new.
void BM_PageContextUiThread(benchmark::State& state) {
    std::vector<quirn::StrokePtr> strokes;
    for (int i = 0; i < 1200; ++i) {
        std::vector<quirn::SP> pts;
        const double x = 60 + (i % 30) * 23, y = 30 + (i / 30) * 25;
        for (int k = 0; k < 40; ++k) pts.push_back({x + k * 0.5, y + (k % 7) * 2.0, 1.4});
        strokes.push_back(quirn::CommittedStroke::make(std::move(pts), 0xFF0D0D0D, quirn::BrushTool::pen, 1.0));
    }
    const quirn::StrokeList page = quirn::makeStrokeList(strokes);
    const std::vector<quirn::StrokePtr> fresh(strokes.end() - 30, strokes.end());
    for (auto _ : state) {
        const auto frame = quirn::contextFrameFor(fresh, 1.25);
        QImage picture = quirn::paintPagePicture(page, frame->crop, frame->size);
        benchmark::DoNotOptimize(picture.bits());
    }
}
BENCHMARK(BM_PageContextUiThread)->Unit(benchmark::kMillisecond);

} // namespace
