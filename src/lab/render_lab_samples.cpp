/*
 * Builds fixed inputs from constants and, for boards, by replaying a file. The stroke functions
 * place their points relative to the width and height given, so the positions scale with the area.
 * The text and formula lists are built on the first call and shared by reference afterwards.
 * tamilHeadings and replayOneStepBoard both yield draw commands, the first without an engine.
 */
#include "lab/render_lab_samples.h"

#include "platform/files.h"
#include "whiteboard/wbc_engine.h"

#include <QtGui/QGlyphRun>
#include <QtGui/QTextLayout>

#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace quirn::lab {

std::vector<SP> inkDotCase(double w, double h) {
    return {{w / 2, h / 2, 7}};
}

// Even steps of s are raised to the power 1.9, so the gaps widen to the right: at w = 228 the
// first is about 0.16 and the last about 8.7. x runs from 14 to w - 14.
std::vector<SP> inkAccelCase(double w, double h) {
    std::vector<SP> out;
    for (int i = 0; i < 44; ++i) {
        const double s = i / 43.0;
        out.push_back({14 + std::pow(s, 1.9) * (w - 28), h / 2, 4.2});
    }
    return out;
}

// One sine period about mid height: y stays between 0.2 h and 0.8 h, and both ends sit at h / 2.
std::vector<SP> inkCurveCase(double w, double h) {
    std::vector<SP> out;
    for (int i = 0; i < 52; ++i) {
        const double s = i / 51.0;
        out.push_back({14 + s * (w - 28), h / 2 + 0.3 * h * std::sin(2 * std::numbers::pi * s), 3.6});
    }
    return out;
}

// i = 95 gives a full turn of 2 pi, so the last point lands back on the first and the figure
// closes. x swings twice while y swings three times, which makes the line cross itself.
std::vector<SP> inkLoopCase(double w, double h) {
    std::vector<SP> out;
    for (int i = 0; i < 96; ++i) {
        const double t = 2 * std::numbers::pi * i / 95.0;
        out.push_back({w / 2 + 0.3 * w * std::sin(2 * t), h / 2 + 0.34 * h * std::sin(3 * t), 3.4});
    }
    return out;
}

const std::vector<LabelledText>& multilingualRows() {
    static const std::vector<LabelledText> rows = {
        {QStringLiteral("Tamil"), QStringLiteral("நீங்கள் சரியாகச் சொன்னீர்கள். இப்போது அதை விளக்கமாகப் பார்ப்போம்.")},
        {QStringLiteral("Tamil"),
         QStringLiteral("இந்த வகையான கேள்விகளில், கொடுக்கப்பட்ட கூற்றுகளைப் பயன்படுத்தி கேள்விக்கான பதிலை நம்மால் "
                        "கண்டுபிடிக்க முடியுமா என்பதை நாம் பார்க்க வேண்டும்.")},
        {QStringLiteral("Hindi"), QStringLiteral("यह प्रश्न आँकड़ों की पर्याप्तता के बारे में है — दिए गए कथनों से उत्तर निकालना।")},
    };
    return rows;
}

QString brokenTamilSample() {
    return QStringLiteral("பகததறதல மதர  ·  சததயமன தககள");
}

const QStringList& renderLabFormulas() {
    static const QStringList formulas = {
        QStringLiteral("m = c_1 + c_2 + c_3"),
        QStringLiteral("\\frac{1}{7} + \\frac{2}{7} = \\frac{3}{7}"),
        QStringLiteral("\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}"),
        QStringLiteral("x = \\frac{-b \\pm \\sqrt{b^{2}-4ac}}{2a}"),
    };
    return formulas;
}

const std::vector<LabelledText>& mixedLines() {
    static const std::vector<LabelledText> lines = {
        {QStringLiteral("மொத்தத் தொகை: "), QStringLiteral("m = c_1 + c_2 + c_3")},
        {QStringLiteral("கூற்று I: "), QStringLiteral("m \\text{ is prime}")},
        {QStringLiteral("சாத்தியமான தொகைகள்: "), QStringLiteral("\\{1, 2, 5, 10, 20\\}")},
    };
    return lines;
}

whiteboard::DrawCmds tamilHeadings() {
    struct Row {
        double y;
        const char* text;
        double size;
        int weight;
    };
    const Row rows[] = {
        {60, "உற்றுநோக்கல்", 48, 700},
        {180, "வினவுதல் · கற்றல்", 36, 700},
        {300, "நீங்கள் சரியாகச் சொன்னீர்கள். இப்போது அதை விளக்கமாகப் பார்ப்போம்.", 22, 400},
    };
    whiteboard::DrawCmds out;
    for (const Row& r : rows) {
        whiteboard::DrawCmd_NativeText t;
        t.x = 40;
        t.y = r.y;
        t.text = r.text;
        t.color = "rgba(28, 28, 30, 1)";
        t.font = "Neythal";
        t.size = r.size;
        t.weight = r.weight;
        t.italic = false;
        t.maxW = 940;
        t.align = "left";
        t.prog = 1;
        out.push_back(t);
    }
    return out;
}

ShapedGlyphs shapedGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Each createLine call takes the next stretch of text, and an invalid line means none is left.
    // The loop needs no body, but without it there would be no glyph runs to count.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    ShapedGlyphs out;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 g : run.glyphIndexes()) {
            ++out.glyphs;
            // Glyph index 0 is the slot a font draws for characters it lacks.
            if (g == 0) ++out.missing;
        }
    return out;
}

QCoro::Task<whiteboard::DrawCmds> replayOneStepBoard(QString path) {
    auto reading = readFileBytes(path);
    const std::optional<QByteArray> bytes = co_await reading;
    if (!bytes) throw std::runtime_error("cannot read " + path.toStdString());
    if (bytes->isEmpty()) co_return whiteboard::DrawCmds{};
    auto engine = std::make_shared<whiteboard::WbcEngine>();
    // Loading sits outside the try, so a runtime that fails to load reaches the caller, while a
    // failing chunk only empties the frame.
    auto loading = engine->loadFromAssets();
    co_await loading;
    whiteboard::DrawCmds frame;
    try {
        engine->loadChunkBytes({reinterpret_cast<const uint8_t*>(bytes->constData()), size_t(bytes->size())});
        frame = engine->frame(3'600'000);
    } catch (const std::exception&) {
        frame.clear(); // a step the board cannot run is skipped, as the lesson player does
    }
    engine->unload();
    co_return frame;
}

} // namespace quirn::lab
