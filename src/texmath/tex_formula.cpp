// Painting goes through QRawFont glyph runs made from the same font file the layout measured, one
// run per script size, so that what is drawn matches the HarfBuzz metrics exactly.
#include "texmath/tex_formula.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>

#include <cmath>
#include <map>

#include "texmath/math_layout.h"

namespace quirn::texmath {
namespace {

// Raw fonts per pixel size (in 1/64 px), made from the font file read once.
class RawFontCache {
public:
    QRawFont fontAt(const QString& path, qreal pixelSize) {
        QMutexLocker lock(&mutex_);
        QByteArray& data = data_[path];
        if (data.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) data = file.readAll();
        }
        const auto key = std::make_pair(path, std::llround(pixelSize * 64));
        auto it = fonts_.find(key);
        if (it != fonts_.end()) return it->second;
        if (fonts_.size() > 64) fonts_.clear();
        QRawFont font(data, pixelSize, QFont::PreferNoHinting);
        fonts_.emplace(key, font);
        return font;
    }

private:
    QMutex mutex_;
    QHash<QString, QByteArray> data_;
    std::map<std::pair<QString, long long>, QRawFont> fonts_;
};

// The font shipped beside the program comes first (data/fonts on Windows), then the machine's.
const MathFont* sharedFont() {
    static const MathFont* font = [] {
        std::vector<std::string> firstLook;
        if (QCoreApplication::instance()) {
            const QString dir = QCoreApplication::applicationDirPath();
            firstLook.push_back((dir + QStringLiteral("/data/fonts/latinmodern-math.otf")).toStdString());
            firstLook.push_back((dir + QStringLiteral("/fonts/latinmodern-math.otf")).toStdString());
        }
        return MathFont::shared(firstLook);
    }();
    return font;
}

RawFontCache& rawFonts() {
    static RawFontCache cache;
    return cache;
}

} // namespace

TexFormula TexFormula::typeset(const QString& tex, qreal pixelSize, const QColor& color, TexMode mode) {
    TexFormula f;
    f.pixelSize_ = pixelSize;
    f.color_ = color;
    if (!(pixelSize > 0) || !std::isfinite(pixelSize)) {
        f.error_ = QStringLiteral("the font size must be positive");
        return f;
    }
    const MathFont* font = sharedFont();
    if (!font) {
        f.error_ = QString::fromStdString(MathFont::sharedError());
        return f;
    }
    const QByteArray utf8 = tex.toUtf8();
    const ParseResult parsed = parseTex(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!parsed.ok()) {
        f.error_ = QString::fromStdString(parsed.error);
        return f;
    }
    LayoutResult laid =
        layoutMath(*font, parsed.nodes, mode == TexMode::Display ? MathStyle::Display : MathStyle::Text);
    if (!laid.ok()) {
        f.error_ = QString::fromStdString(laid.error);
        return f;
    }
    f.unitsPerEm_ = font->unitsPerEm();
    const qreal k = pixelSize / f.unitsPerEm_;
    f.width_ = laid.box.width * k;
    f.ascent_ = laid.box.ascent * k;
    f.descent_ = laid.box.descent * k;
    f.box_ = std::make_shared<const Box>(std::move(laid.box));
    return f;
}

void TexFormula::paint(QPainter& painter, QPointF baseline, qreal scale) const {
    if (!ok()) return;
    const MathFont* font = sharedFont();
    if (!font) return;
    const qreal k = pixelSize_ / unitsPerEm_ * scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(color_);
    // Group glyphs by font and size so each pair is one run.
    std::map<std::pair<int, float>, std::pair<QList<quint32>, QList<QPointF>>> runs;
    for (const auto& g : box_->glyphs) {
        auto& run = runs[{g.font, g.scale}];
        run.first.push_back(g.glyph);
        run.second.push_back(QPointF(g.x * k, g.y * k));
    }
    for (auto& [key, run] : runs) {
        if (key.first >= font->fontCount()) continue;
        const QString path = QString::fromStdString(font->fontPath(key.first));
        QGlyphRun glyphRun;
        glyphRun.setRawFont(rawFonts().fontAt(path, pixelSize_ * scale * key.second));
        glyphRun.setGlyphIndexes(run.first);
        glyphRun.setPositions(run.second);
        painter.drawGlyphRun(baseline, glyphRun);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    for (const auto& r : box_->rules) {
        // Rules at least a hairline thick so a small fraction bar never vanishes.
        const qreal h = std::max<qreal>(r.height * k, 0.6);
        painter.drawRect(QRectF(baseline.x() + r.x * k, baseline.y() + r.y * k, r.width * k, h));
    }
    painter.restore();
}

QImage TexFormula::toImage(qreal devicePixelRatio, const QColor& background) const {
    if (!ok()) return {};
    if (!(devicePixelRatio > 0)) return {};
    const qreal wf = std::ceil(width_ * devicePixelRatio), hf = std::ceil(height() * devicePixelRatio);
    // A picture past this is a runaway formula, not something to allocate.
    constexpr qreal kMaxSide = 16384;
    if (wf > kMaxSide || hf > kMaxSide) return {};
    const int w = std::max(1, static_cast<int>(wf));
    const int h = std::max(1, static_cast<int>(hf));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(background);
    QPainter painter(&image);
    paint(painter, QPointF(0, ascent_));
    painter.end();
    return image;
}

} // namespace quirn::texmath
