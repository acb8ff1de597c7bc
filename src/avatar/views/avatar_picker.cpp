/*
 * Lays out round avatar tiles in centred rows, each a button with its own animated face, and turns
 * a click into the app's avatar choice. The app state holds that choice: a click sets it there and
 * rebuilds the tiles, because a tile's selected flag is fixed at construction. Hover changes a
 * tile's scale, which both the child face and the painted ring read, so they grow together. The
 * faces share the picker's sheet cache.
 */
#include "avatar/views/avatar_picker.h"

#include "avatar/avatar_atlas_cache.h"
#include "avatar/avatar_spec.h"
#include "avatar/views/avatar_view.h"
#include "state/app_state.h"
#include "state/app_state_avatar.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

constexpr int kTileWidth = 72, kGap = 20, kMaxWidth = 348;

} // namespace

AvatarTile::AvatarTile(PalettePtr palette, std::shared_ptr<const AvatarSpec> spec, AvatarAtlasCache& cache,
                       bool selected, QWidget* parent)
    : QAbstractButton(parent), palette_(std::move(palette)), spec_(std::move(spec)), selected_(selected) {
    setCursor(Qt::PointingHandCursor);
    setCheckable(true);
    setChecked(selected);
    setAccessibleName(spec_->name);
    setObjectName(QStringLiteral("avatar-tile-") + spec_->id);
    face_ = new AvatarView({spec_, AvatarState::hi, true, std::nullopt}, palette_->accent, &cache, this);
    setAttribute(Qt::WA_Hover);
    placeFace();
}

// The 6 px taken off leave a 3 px rim for the ring. At rest the side is 66 at offset 9; hovered,
// 72 * 1.12 rounds to 81, giving 75 at offset 4. The mask follows the size, so it is set again
// each time.
void AvatarTile::placeFace() {
    // Inside the ring, so the selection border stays visible.
    const int side = int(std::round(72 * scale())) - 6;
    const int x = (kSide - side) / 2, y = (kSide - side) / 2;
    face_->setGeometry(x, y, side, side);
    face_->setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
}

void AvatarTile::resizeEvent(QResizeEvent*) {
    placeFace();
}

void AvatarTile::enterEvent(QEnterEvent*) {
    hovered_ = true;
    placeFace();
    update();
}

void AvatarTile::leaveEvent(QEvent*) {
    hovered_ = false;
    placeFace();
    update();
}

void AvatarTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = 36 * scale();
    const QPointF c(kSide / 2.0, kSide / 2.0);
    if (hovered_) {
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(palette_->accent, 0.10));
        // The translucent discs overlap, so the glow is strongest where all three cover and fades
        // towards its edge.
        for (int i = 0; i < 3; ++i) p.drawEllipse(c + QPointF(0, 4), r + 2 + 2 * i, r + 2 + 2 * i);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(palette_->faint);
    p.drawEllipse(c, r, r);
    const QColor border = selected_ || hovered_ ? palette_->accent : palette_->hairline;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(border, selected_ ? 2.5 : 1.0));
    p.drawEllipse(c, r, r);
    QFont f;
    f.setPixelSize(11);
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(selected_ ? palette_->ink : palette_->muted);
    p.drawText(QRectF(0, kSide + 6, width(), 16), Qt::AlignHCenter | Qt::AlignTop, spec_->name);
}

AvatarPicker::AvatarPicker(AppState& state, PalettePtr palette, QWidget* parent)
    : QWidget(parent), state_(state), palette_(std::move(palette)), cache_(std::make_unique<AvatarAtlasCache>(12)) {
    setObjectName(QStringLiteral("avatar-picker-grid"));
    rebuild();
}

// Members are destroyed before the QWidget base deletes its children, so without this body the
// cache would go while tiles still exist.
AvatarPicker::~AvatarPicker() {
    // The tiles' views hold the cache; they go first, also those already on their way out.
    qDeleteAll(findChildren<AvatarTile*>(Qt::FindDirectChildrenOnly));
    tiles_.clear();
}

void AvatarPicker::rebuild() {
    for (AvatarTile* tile : tiles_) {
        tile->hide();
        tile->deleteLater(); // a tile's own tap may be what rebuilds
    }
    tiles_.clear();
    for (const auto& spec : state_.avatar().avatars) {
        auto* tile = new AvatarTile(palette_, spec, *cache_, spec->id == state_.avatar().avatarId, this);
        const QString id = spec->id;
        // The id is captured by value, so the handler does not depend on the tile, which rebuild()
        // schedules for deletion during its own click.
        QObject::connect(tile, &QAbstractButton::clicked, this, [this, id] {
            auto choosing = state_.avatar().setAvatar(id);
            rebuild();
        });
        tile->show();
        tiles_.push_back(tile);
    }
    updateGeometry();
    place();
}

QSize AvatarPicker::sizeHint() const {
    if (tiles_.empty()) return {0, 0};
    // Assumes the full 348 px, which fits (348 + 20) / 92 = 4 columns. Five tiles make 2 rows: 4 *
    // 72 + 3 * 20 + 12 = 360 wide and 2 * 106 + 20 = 232 high. The 12 is the side's excess over
    // the circle.
    const int perRow = std::max(1, (kMaxWidth + kGap) / (kTileWidth + kGap));
    const int rows = int((tiles_.size() + perRow - 1) / perRow);
    const int cols = std::min<int>(perRow, int(tiles_.size()));
    const int tileH = tiles_.front()->sizeHint().height();
    return {cols * kTileWidth + (cols - 1) * kGap + 12, rows * tileH + (rows - 1) * kGap};
}

void AvatarPicker::resizeEvent(QResizeEvent*) {
    place();
}

void AvatarPicker::place() {
    if (tiles_.empty()) return;
    const int avail = std::min(width() > 0 ? width() : kMaxWidth, kMaxWidth);
    const int perRow = std::max(1, (avail + kGap) / (kTileWidth + kGap));
    const int tileH = tiles_.front()->sizeHint().height();
    const int side = AvatarTile::kSide;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const int row = int(i) / perRow, col = int(i) % perRow;
        // A short last row is centred by its own count: in 360 px a lone fifth tile gets left =
        // 144, then x = 138 after the 6 px overhang.
        const int inRow = std::min<int>(perRow, int(tiles_.size()) - row * perRow);
        const int rowWidth = inRow * kTileWidth + (inRow - 1) * kGap;
        const int left = (width() - rowWidth) / 2;
        // Tiles are spaced by their 72 px circles; the extra room for the hover growth overlaps.
        tiles_[i]->setGeometry(left + col * (kTileWidth + kGap) - (side - kTileWidth) / 2, row * (tileH + kGap), side,
                               tileH);
    }
}

} // namespace quirn
