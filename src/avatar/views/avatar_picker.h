#pragma once
// AvatarPicker: the grid of avatar tiles the preferences window shows in its voice and avatar row.
// A tap chooses that avatar (and with it the tutor's voice). The picker holds its own cache of
// twelve sheets, released when it goes.
#include "theme/mock_palette.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace quirn {

class AppState;
class AvatarAtlasCache;
class AvatarView;
struct AvatarSpec;

class AvatarTile : public QAbstractButton {
public:
    AvatarTile(PalettePtr palette, std::shared_ptr<const AvatarSpec> spec, AvatarAtlasCache& cache, bool selected,
               QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    bool hovered() const { return hovered_; }
    double scale() const { return hovered_ ? 1.12 : 1.0; }
    const AvatarSpec& spec() const { return *spec_; }
    QSize sizeHint() const override { return {kSide, kSide + 6 + 16}; }
    static constexpr int kSide = 84; // room for the circle grown to 1.12 on hover

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeFace();
    PalettePtr palette_;
    std::shared_ptr<const AvatarSpec> spec_;
    bool selected_;
    bool hovered_ = false;
    AvatarView* face_ = nullptr;
};

class AvatarPicker : public QWidget {
public:
    AvatarPicker(AppState& state, PalettePtr palette, QWidget* parent = nullptr);
    ~AvatarPicker() override;
    // Re-reads the catalogue and the choice.
    void rebuild();
    const std::vector<AvatarTile*>& tiles() const { return tiles_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    AppState& state_;
    PalettePtr palette_;
    std::unique_ptr<AvatarAtlasCache> cache_;
    std::vector<AvatarTile*> tiles_;
};

} // namespace quirn
