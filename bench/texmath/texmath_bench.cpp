// Typesetting speed once the font is loaded: goal under 0.2 ms for a typical school formula, a 3x3
// matrix and a three-line aligned.
#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "texmath/math_layout.h"
#include "texmath/tex_formula.h"

namespace {

using namespace quirn::texmath;

// Backslashes are doubled for C++, so the parser receives \frac{-b \pm \sqrt{b^{2}-4ac}}{2a}.
const char* const kQuadratic = "x = \\frac{-b \\pm \\sqrt{b^{2}-4ac}}{2a}";
// Four backslashes in the source reach the parser as two, the TeX row break, so this is a cases
// block of two rows with nested limits, fractions and stretched brackets.
const char* const kLong = "f(x) = \\begin{cases} \\sum_{i=1}^{n} \\frac{x^{i}}{i!} & x > 0 \\\\ "
                          "\\left( \\int_{0}^{1} t^{2}\\,dt \\right)^{-1} & \\text{otherwise} \\end{cases}";

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parseTex(kQuadratic));
}
// The macro registers the function during static initialization, so main needs no list of
// benchmarks.
BENCHMARK(BM_Parse);

// The font lookup and the parse stay outside the loop, so only layoutMath is timed.
void BM_Layout(benchmark::State& state) {
    const MathFont* font = MathFont::shared();
    const ParseResult parsed = parseTex(kQuadratic);
    for (auto _ : state) benchmark::DoNotOptimize(layoutMath(*font, parsed.nodes, MathStyle::Display));
}
BENCHMARK(BM_Layout);

// The text is converted to QString before the loop, which leaves only the typeset call in the
// measured time.
void BM_TypesetQuadratic(benchmark::State& state) {
    const QString tex = QString::fromLatin1(kQuadratic);
    for (auto _ : state) benchmark::DoNotOptimize(TexFormula::typeset(tex, 22, Qt::black, TexMode::Display));
}
BENCHMARK(BM_TypesetQuadratic);

void BM_TypesetCases(benchmark::State& state) {
    const QString tex = QString::fromLatin1(kLong);
    for (auto _ : state) benchmark::DoNotOptimize(TexFormula::typeset(tex, 22, Qt::black, TexMode::Display));
}
BENCHMARK(BM_TypesetCases);

const char* const kMatrix = "\\begin{pmatrix} 1 & 2 & 3 \\\\ 4 & 5 & 6 \\\\ 7 & 8 & 9 \\end{pmatrix}";
const char* const kAligned = "\\begin{aligned} 2x + 3 &= 7 \\\\ 2x &= 4 \\\\ x &= 2 \\end{aligned}";
// Mixes a solid and a dashed column rule, a row rule, a labelled arrow, a brace and a box in one
// formula.
const char* const kWide =
    "\\left( \\begin{array}{c|c:c} a & b & c \\\\ \\hline d & e & f \\\\ g & h & i \\end{array} "
    "\\right) \\xrightarrow[\\Delta]{\\text{heat}} \\overbrace{a + b}^{n} \\color{red} \\boxed{x}";

// Goal: a 3x3 matrix and a three-line aligned each under 0.2 ms.
void BM_TypesetMatrix3x3(benchmark::State& state) {
    const QString tex = QString::fromLatin1(kMatrix);
    for (auto _ : state) benchmark::DoNotOptimize(TexFormula::typeset(tex, 22, Qt::black, TexMode::Display));
}
BENCHMARK(BM_TypesetMatrix3x3);

void BM_TypesetAligned3(benchmark::State& state) {
    const QString tex = QString::fromLatin1(kAligned);
    for (auto _ : state) benchmark::DoNotOptimize(TexFormula::typeset(tex, 22, Qt::black, TexMode::Display));
}
BENCHMARK(BM_TypesetAligned3);

void BM_TypesetRuledArrayArrowBrace(benchmark::State& state) {
    const QString tex = QString::fromLatin1(kWide);
    for (auto _ : state) benchmark::DoNotOptimize(TexFormula::typeset(tex, 22, Qt::black, TexMode::Display));
}
BENCHMARK(BM_TypesetRuledArrayArrowBrace);

// Unlike BM_TypesetQuadratic, each pass also pays for the Latin-1 conversion, the clearing of the
// image and the painter's setup and teardown.
void BM_TypesetAndPaint(benchmark::State& state) {
    // Typeset once before the loop, so first-use work on this formula is not timed.
    const TexFormula warm = TexFormula::typeset(QString::fromLatin1(kQuadratic), 22);
    QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const TexFormula f = TexFormula::typeset(QString::fromLatin1(kQuadratic), 22);
        // A new QImage holds uninitialized pixels, and without this fill each pass would also
        // blend over the formula painted before it.
        image.fill(Qt::transparent);
        QPainter p(&image);
        f.paint(p, QPointF(0, 60));
    }
    (void)warm;
}
BENCHMARK(BM_TypesetAndPaint);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QGuiApplication is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Load the font before timing.
    (void)TexFormula::typeset(QStringLiteral("x"), 20).toImage();
    // Must precede the run so that flags such as --benchmark_filter take effect.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
