// The shared ink table on the exam's question ink layer: handwriting over a question stays as
// written, rough shapes away from the text become clean shapes, as on the notebook page.
#include "desk/exam/question_ink_layer.h"
#include "support/ink_table/ink_table.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace quirn {
namespace {

std::vector<SP> plainSamples(std::span<const RawSample> samples, double minR, double) {
    std::vector<SP> out;
    for (const RawSample& s : samples) out.push_back({s.x, s.y, minR});
    return out;
}

struct LayerPath {
    QuestionInkLayer layer;
    AnnotPtr last;
    LayerPath() {
        QuestionInkLayer::Settings s;
        s.enabled = true;
        s.onStroke = [this](AnnotPtr a) { last = std::move(a); };
        layer.setSettings(std::move(s));
        layer.setSmoother(&plainSamples);
        layer.resize(768, 1024);
        layer.show();
        QApplication::processEvents();
    }
    // Writes the row with a pen, sample by sample; the committed stroke's points.
    std::vector<SP> write(const test::TableStroke& row) {
        last.reset();
        const double s = layer.pageScale();
        layer.pointerDown(1, row.samples.front() * s, true);
        for (std::size_t i = 1; i < row.samples.size(); ++i) layer.pointerMove(1, row.samples[i] * s);
        layer.pointerUp(1);
        if (!last || !last->stroke) return {};
        return {last->stroke->points().begin(), last->stroke->points().end()};
    }
};

TEST(QuestionInkSnap, HandwritingStaysAsWrittenAndShapesBecomeClean) {
    LayerPath path;
    for (const test::TableStroke& row : test::handwritingThatNeverSnaps()) {
        const std::vector<SP> kept = path.write(row);
        ASSERT_EQ(kept.size(), row.samples.size()) << row.name << " was replaced";
        EXPECT_NEAR(kept.back().x, row.samples.back().x(), 1e-6) << row.name;
    }
    for (const test::TableStroke& row : test::shapesThatSnap()) {
        const std::size_t count = path.write(row).size();
        const std::size_t expected = test::expectedShape(row) == "line"     ? 17
                                     : test::expectedShape(row) == "circle" ? 49
                                                                            : 33;
        EXPECT_EQ(count, expected) << row.name;
    }
}

} // namespace
} // namespace quirn
