/*
 * Makes the styled labels, boxes and buttons of the sync windows, empties a layout for refilling,
 * and reads shown texts back. The makers return widgets without a parent, so the caller has to put
 * them in a layout or delete them. Clearing and reading both walk nested layouts recursively.
 */
#include "sync/views/sync_view_parts.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

namespace quirn::syncviews {

QLabel* textLabel(const QString& text, const DeskTextStyle& style, const QString& name) {
    auto* l = new QLabel(text);
    l->setFont(style.font);
    QPalette pal = l->palette();
    // The colour goes through the palette, so the label needs no style sheet of its own.
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    l->setObjectName(name);
    l->setWordWrap(true);
    // Device and notebook names end up here; as plain text, a name such as "<b>A</b>" is shown
    // letter by letter instead of being read as markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget* tinted(const QColor& fill, const QColor& border) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("tinted"));
    // The selector names the box, so fill and border do not spread to its children. Whoever
    // renames the box has to set a new sheet.
    w->setStyleSheet(QStringLiteral("#tinted{background:%1;border:1px solid %2;border-radius:12px;}")
                         .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

QPushButton* pill(const PalettePtr& palette, const QString& text, bool primary, std::optional<QColor> fill) {
    auto* b = new QPushButton(text);
    b->setObjectName(primary ? QStringLiteral("primaryPill") : QStringLiteral("pill"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(DeskType::label().font);
    // A given fill counts for a primary pill only; the other kind ignores it.
    const QColor back = primary ? fill.value_or(palette->accent) : palette->faint;
    const QColor border = primary ? back : palette->hairline;
    const QColor ink = primary ? QColor(Qt::white) : palette->ink;
    // HexArgb writes the alpha first, so translucent palette colours keep their transparency. %4
    // is used twice, which gives a disabled pill a border that blends into its fill.
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:16px;color:%3;"
                                    "padding:7px 16px;}"
                                    "QPushButton:disabled{background:%4;color:%5;border-color:%4;}")
                         .arg(back.name(QColor::HexArgb), border.name(QColor::HexArgb), ink.name(QColor::HexArgb),
                              palette->faint.name(QColor::HexArgb), palette->muted.name(QColor::HexArgb)));
    return b;
}

QPushButton* linkButton(const PalettePtr& palette, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(QStringLiteral("link"));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(DeskType::label().font);
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;color:%1;padding:2px 4px;}")
                         .arg(palette->accentDeep.name(QColor::HexArgb)));
    return b;
}

// takeAt() hands over the item but not its widget, so both need deleting.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop, because the widget may be the very button
            // whose click led here. Hiding it at once keeps it from showing over the new content
            // until then.
            w->hide();
            w->deleteLater();
        }
        // Widgets in a nested layout belong to the parent widget, not to that layout, and would
        // stay behind if it were deleted without being emptied first.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

namespace {
void collect(const QLayout* layout, QStringList& out);

void collectWidget(const QWidget* w, QStringList& out) {
    // A widget that was never shown also reports itself as hidden. Checking that the parent is on
    // screen lets the texts be read before the window is opened, while hidden parts of an open
    // window are left out.
    if (w->isHidden() && w->parentWidget() && w->parentWidget()->isVisible()) return;
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (!l->text().isEmpty()) out << l->text();
        return;
    }
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        out << b->text();
        return;
    }
    if (w->layout()) collect(w->layout(), out);
    // Widgets that hold a child without a layout (a frosted pane, a scroll area's page).
    if (!w->layout())
        for (const QObject* child : w->children())
            if (const auto* cw = qobject_cast<const QWidget*>(child)) collectWidget(cw, out);
}

void collect(const QLayout* layout, QStringList& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // An item that is neither widget nor layout, such as a stretch, falls through both tests.
        if (QWidget* w = item->widget())
            collectWidget(w, out);
        else if (QLayout* inner = item->layout())
            collect(inner, out);
    }
}
} // namespace

QStringList collectTexts(const QWidget* root) {
    QStringList out;
    collectWidget(root, out);
    return out;
}

} // namespace quirn::syncviews
