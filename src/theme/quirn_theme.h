#pragma once
// QuirnTheme carries the current palette above the screens.
//
// The app shell attaches one to its root widget (new QuirnTheme(root)) and sets the resolved
// palette on every AppState notification. A widget finds the palette with QuirnTheme::of(this),
// which walks up the parent chain to the nearest widget carrying a theme; with none (or a theme
// without a palette) it answers the light base set. Views that follow theme changes connect to
// nearest(this)->paletteChanged, which fires only when the palette object actually changes.
#include "theme/mock_palette.h"

#include <QtCore/QObject>

class QString;
class QWidget;

namespace quirn {

class QuirnTheme : public QObject {
    Q_OBJECT
public:
    // Attaches the theme to `host`; the host and everything below it find it.
    explicit QuirnTheme(QWidget* host, PalettePtr palette = nullptr);

    const PalettePtr& palette() const { return palette_; }
    // Installs `palette`; emits paletteChanged and answers true only when it is another object.
    bool setPalette(PalettePtr palette);
    // Whether replacing `old` by this theme's palette must notify (not the same object).
    bool updateShouldNotify(const PalettePtr& old) const { return old != palette_; }

    // The theme attached to `widget` or to its nearest ancestor; nullptr when none.
    static QuirnTheme* nearest(const QWidget* widget);
    // The palette of the nearest theme, else the light base set. Never null.
    static PalettePtr of(const QWidget* widget);

signals:
    void paletteChanged(const quirn::PalettePtr& palette);

private:
    PalettePtr palette_;
};

// Sets a widget's style sheet only when it differs: Qt restyles the widget and its children on
// every set, even of the same text, which views that restyle on each state change cannot afford.
void setStyleSheetIfChanged(QWidget* widget, const QString& sheet);

} // namespace quirn
