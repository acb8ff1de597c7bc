#pragma once
// The frame of the desk's card windows (learn, encyclopedia, plan revision): the content on a
// glass pane at most `maxWidth` wide, centred across the window and standing at its top, where the
// shell puts its close control beside the pane's corner.
#include "ui/desk_components.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

// Lays `window` out with the pane and answers the widget inside it, for the content.
inline QWidget* centredGlassCard(QWidget* window, PalettePtr palette, int maxWidth) {
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(16, 16, 16, 16);
    // Centred between two stretches rather than by alignment, which would ask the pane its height
    // for the whole row's width and cut its wrapped text.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* glass = new GlassPane(std::move(palette), 16, QMargins(24, 24, 24, 24));
    glass->setObjectName(QStringLiteral("cardPane"));
    glass->setMaximumWidth(maxWidth);
    auto* content = new QWidget;
    glass->setChild(content);
    row->addWidget(glass, 1000); // as wide as it may be; what is left goes to the stretches
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return content;
}

} // namespace quirn
