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
#include <tuple>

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
    const Range& r = range_;
    const auto colorOf = [&](std::uint32_t argb) { return argb ? QColor::fromRgba(argb) : color_; };
    baseline.rx() -= r.x0 * k;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto rule = [&](const PlacedRule& pr) {
        // Rules at least a hairline thick so a small fraction bar never vanishes.
        const qreal h = std::max<qreal>(pr.height * k, 0.6);
        const qreal w = std::max<qreal>(pr.width * k, pr.background ? 0 : 0.6);
        painter.fillRect(QRectF(baseline.x() + pr.x * k, baseline.y() + pr.y * k, w, h), colorOf(pr.color));
    };
    const std::size_t ruleEnd = std::min(r.ruleEnd, box_->rules.size());
    for (std::size_t i = r.ruleBegin; i < ruleEnd; ++i)
        if (box_->rules[i].background) rule(box_->rules[i]);
    // Group glyphs by font, size and colour so each is one run.
    struct RunKey {
        int font;
        float scale;
        std::uint32_t color;
        bool operator<(const RunKey& o) const {
            return std::tie(font, scale, color) < std::tie(o.font, o.scale, o.color);
        }
    };
    std::map<RunKey, std::pair<QList<quint32>, QList<QPointF>>> runs;
    const std::size_t glyphEnd = std::min(r.glyphEnd, box_->glyphs.size());
    for (std::size_t i = r.glyphBegin; i < glyphEnd; ++i) {
        const PlacedGlyph& g = box_->glyphs[i];
        auto& run = runs[{g.font, g.scale, g.color}];
        run.first.push_back(g.glyph);
        run.second.push_back(QPointF(g.x * k, g.y * k));
    }
    for (auto& [key, run] : runs) {
        if (key.font >= font->fontCount()) continue;
        const QString path = QString::fromStdString(font->fontPath(key.font));
        QGlyphRun glyphRun;
        glyphRun.setRawFont(rawFonts().fontAt(path, pixelSize_ * scale * key.scale));
        glyphRun.setGlyphIndexes(run.first);
        glyphRun.setPositions(run.second);
        painter.setPen(colorOf(key.color));
        painter.drawGlyphRun(baseline, glyphRun);
    }
    for (std::size_t i = r.ruleBegin; i < ruleEnd; ++i)
        if (!box_->rules[i].background) rule(box_->rules[i]);
    const std::size_t lineEnd = std::min(r.lineEnd, box_->lines.size());
    for (std::size_t i = r.lineBegin; i < lineEnd; ++i) {
        const PlacedLine& l = box_->lines[i];
        QPen pen(colorOf(l.color), std::max<qreal>(l.thickness * k, 0.6));
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(baseline.x() + l.x1 * k, baseline.y() + l.y1 * k),
                         QPointF(baseline.x() + l.x2 * k, baseline.y() + l.y2 * k));
    }
    painter.restore();
}

std::vector<TexFormula> TexFormula::pieces() const {
    if (!ok() || box_->pieces.size() < 2 || range_.piece) return {*this};
    std::vector<TexFormula> out;
    const qreal k = pixelSize_ / unitsPerEm_;
    Range at;
    for (std::size_t i = 0; i < box_->pieces.size(); ++i) {
        const Piece& p = box_->pieces[i];
        const bool lastPiece = i + 1 == box_->pieces.size();
        TexFormula f = *this;
        f.range_ = {at.glyphBegin, p.glyphEnd, at.ruleBegin, p.ruleEnd, at.lineBegin, p.lineEnd, p.x0, true};
        // The last piece runs to the end of the whole, so nothing the outer box holds is lost.
        if (lastPiece) f.range_.glyphEnd = f.range_.ruleEnd = f.range_.lineEnd = SIZE_MAX;
        // A piece keeps the space after its operator: on one line the pieces then read as the
        // whole, and at the end of a line the space is blank room past the text.
        const qreal right = lastPiece ? box_->width : box_->pieces[i + 1].x0;
        f.width_ = std::max<qreal>(0, (right - p.x0) * k);
        // Every piece keeps the whole's height, so pieces centred on one line share a baseline.
        f.ascent_ = std::max<qreal>(ascent_, p.ascent * k);
        f.descent_ = std::max<qreal>(descent_, p.descent * k);
        out.push_back(std::move(f));
        at.glyphBegin = p.glyphEnd;
        at.ruleBegin = p.ruleEnd;
        at.lineBegin = p.lineEnd;
    }
    return out;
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
