// The canvas's page context payload (version 2).
#include "capture/models/page_context_payload.h"
#include "support/wait_task.h"

#include <QtGui/QPainter>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using recognition::InkBox;

// A stroke of zero radius, so its box is exactly the points' box.
StrokePtr line(double x0, double y0, double x1, double y1, BrushTool tool = BrushTool::pen) {
    return CommittedStroke::make({{x0, y0, 0}, {x1, y1, 0}}, kDefaultInkColor, tool, 1.0);
}

// Every row is 100 wide and 26 high, so tests vary only place, text, ids and kind. A row of kind 1
// is expected to come out as "math".
native::RecognitionDto row(QString text, double left, double top, QList<qint32> ids, int kind = 0) {
    native::RecognitionDto r;
    r.kind = kind;
    r.left = left;
    r.top = top;
    r.width = 100;
    r.height = 26;
    r.text = std::move(text);
    r.strokeIds = std::move(ids);
    return r;
}

// Holds what the painter was last asked for. The page starts at -1, so a painter that was not
// called can't be mistaken for one asked for page 0.
struct Painted {
    int calls = 0;
    int page = -1;
    QRectF crop;
    QSize size;
};

// The returned painter keeps a reference to seen, so that object must outlive the task that
// paints. The image has exactly the requested size, which lets a test compare the decoded PNG with
// seen.size.
PagePicture grey(Painted& seen) {
    return [&seen](int page, QRectF crop, QSize size) -> std::optional<QImage> {
        ++seen.calls;
        seen.page = page;
        seen.crop = crop;
        seen.size = size;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::lightGray);
        return image;
    };
}

// Waits for the task to end, so seen is filled in on return. No payload becomes a JSON null. This
// JSON type sorts its keys, so a test of key order has to parse the raw bytes as ordered_json
// instead.
nlohmann::json payloadOf(PageContextInput input, Painted& seen) {
    const std::optional<QByteArray> bytes = test::waitTask(buildContextPayload(grey(seen), std::move(input)));
    if (!bytes) return nullptr;
    return nlohmann::json::parse(bytes->toStdString());
}

TEST(PageContext, CropsTheNewInkWithAMarginAndScalesToAtMost600) {
    struct Case {
        const char* what;
        std::vector<StrokePtr> strokes;
        double scale;
        QRectF crop;
        QSize size;
        double k;
    };
    // The ink box grows by 20 on each side and is cut at the 768 x 1024 page. The first box, (100,
    // 100) to (260, 160), becomes (80, 80) to (280, 180), and 200 x 100 at 1.5 is 300 x 150. The
    // whole page would be 1024 high, so k drops to 600 / 1024 and the width to 450. In the corner,
    // 730 to 768 and 990 to 1024 leave 38 x 34.
    const Case cases[] = {
        {"200 x 100 at 1.5", {line(100, 100, 260, 160)}, 1.5, QRectF(80, 80, 200, 100), {300, 150}, 1.5},
        {"the whole page at 1", {line(0, 0, 768, 1024)}, 1.0, QRectF(0, 0, 768, 1024), {450, 600}, 600.0 / 1024},
        {"a corner is clamped", {line(750, 1010, 768, 1024)}, 2.0, QRectF(730, 990, 38, 34), {76, 68}, 2.0},
    };
    for (const Case& c : cases) {
        const std::optional<ContextFrame> frame = contextFrameFor(c.strokes, c.scale);
        ASSERT_TRUE(frame) << c.what;
        EXPECT_EQ(frame->crop, c.crop) << c.what;
        EXPECT_EQ(frame->size, c.size) << c.what;
        EXPECT_DOUBLE_EQ(frame->k, c.k) << c.what;
    }
    // Eraser strokes leave no ink to frame, so they give the same empty result as no strokes at
    // all.
    EXPECT_FALSE(contextFrameFor({line(10, 10, 90, 90, BrushTool::eraser)}, 1)) << "only eraser strokes";
    EXPECT_FALSE(contextFrameFor({}, 1));
}

TEST(PageContext, BuildsTheVersionTwoObjectInItsKeyOrder) {
    Painted seen;
    PageContextInput input;
    input.strokes = {line(100, 100, 260, 160), line(400, 600, 401, 601)};
    input.pageIdx = 3;
    input.scale = 1.5;
    input.model = QStringLiteral("scribane-text-ctc-v0.1.0+charlm6");
    // The ids are out of order on purpose: the row's id takes the smallest, 12, and the page,
    // giving p3r12. The padded text must come out trimmed.
    input.recognised = {row(QStringLiteral("  x + 1 "), 100.3, 100, {17, 12, 30}, 1),
                        row(QStringLiteral("   "), 0, 0, {1}), row(QStringLiteral("no ids"), 10, 20, {})};
    input.diagrams = {InkBox{10.5, 20.5, 30, 40}};
    const QByteArray raw = *test::waitTask(buildContextPayload(grey(seen), input));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.page, 3) << "the page the capture is for";
    // Two clusters, crop (80, 80)..(421, 621): 341 x 541 at 1.5 is 511.5 x 811.5, scaled to 600 high.
    const double k = 1.5 * (600.0 / 811.5);
    // ordered_json keeps the keys as they stand in the bytes; the plain type would sort them and
    // hide a wrong order.
    const auto j = nlohmann::ordered_json::parse(raw.toStdString());
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"v", "image", "crop_x", "crop_y", "regions", "ink_text", "model", "diagrams"}));
    EXPECT_EQ(j["v"], 2);
    // With k about 1.109, 80 becomes 88.7 and rounds to 89. The rows below are scaled from the
    // page's origin, not the crop's: 100.3 becomes 111, with no crop offset taken off.
    EXPECT_EQ(j["crop_x"], std::llround(80 * k));
    EXPECT_EQ(j["regions"].size(), 2u);
    EXPECT_EQ(j["regions"][1]["w"], 1) << "w and h are at least 1";
    EXPECT_EQ(j["ink_text"].size(), 2u) << "the blank row is left out";
    // Comparing dumped text checks the order of the entry's keys and that its numbers are whole,
    // not only the values.
    EXPECT_EQ(j["ink_text"][0].dump(),
              nlohmann::ordered_json::parse(R"({"id":"p3r12","x":)" + std::to_string(std::llround(100.3 * k)) +
                                            R"(,"y":)" + std::to_string(std::llround(100 * k)) + R"(,"w":)" +
                                            std::to_string(std::llround(100 * k)) + R"(,"h":)" +
                                            std::to_string(std::llround(26 * k)) + R"(,"kind":"math","text":"x + 1"})")
                  .dump());
    EXPECT_FALSE(j["ink_text"][1].contains("id"));
    EXPECT_EQ(j["model"], "scribane-text-ctc-v0.1.0+charlm6");
    QImage png;
    png.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(j["image"].get<std::string>())), "PNG");
    EXPECT_EQ(png.size(), seen.size);
    EXPECT_EQ(png.height(), 600);
}

TEST(PageContext, LeavesOutTextModelAndDiagramsWhenThereAreNone) {
    Painted seen;
    PageContextInput input;
    input.strokes = {line(100, 100, 260, 160)};
    input.model = QStringLiteral("stored-model");
    // The only row is blank, so it is dropped, and the model that was set must go with it.
    input.recognised = {row(QStringLiteral(" "), 0, 0, {1})};
    const nlohmann::json j = payloadOf(input, seen);
    EXPECT_FALSE(j.contains("ink_text"));
    EXPECT_FALSE(j.contains("model")) << "no model without rows";
    EXPECT_FALSE(j.contains("diagrams"));
}

TEST(PageContext, ClampsRegionsTo600AndSendsAtMost200Diagrams) {
    Painted seen;
    PageContextInput input;
    // One wide stroke at scale 2 with a 600-pixel cap: its region stays within 600.
    input.strokes = {line(0, 500, 768, 501)};
    input.scale = 2;
    // Both lists hold 250 items, 50 past the limit of 200.
    for (int i = 0; i < 250; ++i) input.diagrams.push_back(InkBox{double(i), 0, 5, 5});
    for (int i = 0; i < 250; ++i) input.recognised.push_back(row(QStringLiteral("w%1").arg(i), 0, i, {i}));
    const nlohmann::json j = payloadOf(input, seen);
    EXPECT_LE(j["regions"][0]["w"].get<int>(), 600);
    EXPECT_EQ(j["diagrams"].size(), 200u);
    EXPECT_EQ(j["ink_text"].size(), 200u) << "only the first 200 rows are looked at";
    EXPECT_EQ(textEntriesFor({row(QStringLiteral("wide"), 0, 0, {})}, 0, 1).size(), 1u);
    // The smallest id, 7, is used although 40 comes first, so the id doesn't depend on the order
    // of the strokes.
    EXPECT_EQ(rowIdFor(row(QStringLiteral("a"), 0, 0, {40, 7, 9}), 12), QStringLiteral("p12r7"));
}

TEST(PageContext, NoPictureMeansNoPayload) {
    PageContextInput input;
    input.strokes = {line(100, 100, 260, 160)};
    // A painter without a picture must end the whole build with an empty result, not a payload
    // that lacks its image.
    const auto none = [](int, QRectF, QSize) -> std::optional<QImage> { return std::nullopt; };
    EXPECT_FALSE(test::waitTask(buildContextPayload(none, input)));
}

} // namespace
} // namespace quirn
