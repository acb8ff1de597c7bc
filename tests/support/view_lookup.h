#pragma once
// Small helpers of the view tests: a child found by object name, a host painted with the
// palette's paper, and a palette's brightness as a word for picture names.
#include "theme/mock_palette.h"

#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include <memory>

namespace quirn::test {

template <typename T = QWidget> T* find(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

inline std::unique_ptr<QWidget> paperHost(const PalettePtr& palette, QSize size) {
    auto h = std::make_unique<QWidget>();
    h->setAutoFillBackground(true);
    QPalette bg = h->palette();
    bg.setColor(QPalette::Window, palette->paper);
    h->setPalette(bg);
    h->resize(size);
    return h;
}

inline QString tone(Brightness b) {
    return b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace quirn::test
