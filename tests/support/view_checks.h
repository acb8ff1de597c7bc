#pragma once
// Checks of what views show that a picture cannot prove by itself.
#include <QtCore/QStringList>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace quirn::test {

// Every shown word-wrapped label of `root` is as tall as its text needs at its own width, so no
// line of it is cut. The labels that fall short, by their text.
inline QStringList cutWrappedTexts(QWidget* root) {
    QStringList cut;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->wordWrap() && l->isVisibleTo(root) && !l->text().isEmpty() &&
            l->height() < l->heightForWidth(l->width()))
            cut << l->text();
    return cut;
}

} // namespace quirn::test
