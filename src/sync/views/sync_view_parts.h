#pragma once
// Small pieces the two sync windows share: wrapped labels, pill buttons, text links, and reading
// back what a window shows.
#include "theme/desk_type.h"
#include "theme/mock_palette.h"

#include <QtCore/QStringList>

#include <optional>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace quirn::syncviews {

QLabel* textLabel(const QString& text, const DeskTextStyle& style, const QString& name = {});
// A rounded box with a fill and a 1 px border.
QWidget* tinted(const QColor& fill, const QColor& border);
// A pill: the primary one accent-filled (or `fill`) with white text, the other faint with a hairline.
QPushButton* pill(const PalettePtr& palette, const QString& text, bool primary,
                  std::optional<QColor> fill = std::nullopt);
// A borderless text button in the accent colour.
QPushButton* linkButton(const PalettePtr& palette, const QString& text);
// Removes and deletes everything in `layout`, nested layouts included.
void clearLayout(QLayout* layout);
// The texts of every visible-to-be label and button under `root`, in layout order.
QStringList collectTexts(const QWidget* root);

} // namespace quirn::syncviews
