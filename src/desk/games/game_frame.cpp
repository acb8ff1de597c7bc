/*
 * Sets label text colours and builds the centred glass panel, whose inner layout the games fill
 * through column().
 */
#include "desk/games/game_frame.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

GameFrame::GameFrame(PalettePtr palette, QWidget* parent) : QWidget(parent) {
    pane_ = new GlassPane(palette, 16, QMargins(22, 20, 22, 20));
    pane_->setMaximumWidth(kMaxWidth);
    pane_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    pane_->setChild(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* row = new QHBoxLayout;
    // The pane has the only stretch factor, so it takes the width first; once it reaches its
    // maximum, the spare width goes to both sides equally.
    row->addStretch(0);
    row->addWidget(pane_, 1);
    row->addStretch(0);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

} // namespace quirn
