/*
 * Attaches a palette to a host widget as a child object, which widgets below find by walking up
 * their parents.
 */
#include "theme/quirn_theme.h"

#include <QtWidgets/QWidget>

namespace quirn {

QuirnTheme::QuirnTheme(QWidget* host, PalettePtr palette) : QObject(host), palette_(std::move(palette)) {
    setObjectName(QStringLiteral("QuirnTheme"));
}

bool QuirnTheme::setPalette(PalettePtr palette) {
    // Compares pointers, so a different object with equal colours still emits the signal.
    if (palette == palette_) return false;
    palette_ = std::move(palette);
    emit paletteChanged(palette_);
    return true;
}

QuirnTheme* QuirnTheme::nearest(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Direct children only: a deeper search could return the theme of an unrelated subtree.
        if (auto* theme = w->findChild<QuirnTheme*>(QString(), Qt::FindDirectChildrenOnly)) return theme;
    }
    return nullptr;
}

PalettePtr QuirnTheme::of(const QWidget* widget) {
    // A nearest theme with a null palette gives the light base; outer themes aren't tried.
    if (const QuirnTheme* theme = nearest(widget); theme && theme->palette()) return theme->palette();
    return MockPalette::lightBase();
}

void setStyleSheetIfChanged(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

} // namespace quirn
