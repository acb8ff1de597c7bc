/*
 * Builds a fixed page that reports why start-up stopped. Two factories choose the wording and the
 * labelled values, and the constructor lays them out as selectable text. It needs no application
 * state, so it can be shown even when the native core or the state never came up. The value labels
 * are remembered beside their names so that a value can be looked up again.
 */
#include "app/startup_error_page.h"

#include "theme/desk_type.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn {
namespace {

// HexArgb writes "#AARRGGBB", which Qt style sheets accept, so opaque black becomes "#ff000000".
// The default form of name() would drop the alpha.
QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

} // namespace

StartupErrorPage* StartupErrorPage::libraryUnavailable(const QString& error, const QString& folder, QWidget* parent) {
    return new StartupErrorPage(
        QStringLiteral("quirn can't open your notebooks"),
        QStringLiteral("Your notebooks are still on this device — it is the index over them that failed to open, so "
                       "nothing has been deleted. Please send us the details below."),
        {{QStringLiteral("Error"), error}, {QStringLiteral("Notebooks are in"), folder}}, parent);
}

// Has no folder field, so fieldValue("Notebooks are in") answers an empty string on this page.
StartupErrorPage* StartupErrorPage::startFailed(const QString& error, QWidget* parent) {
    return new StartupErrorPage(QStringLiteral("quirn couldn't start"),
                                QStringLiteral("Nothing was changed on this device. Please send us the details below."),
                                {{QStringLiteral("Error"), error}}, parent);
}

StartupErrorPage::StartupErrorPage(const QString& heading, const QString& explanation,
                                   const QList<std::pair<QString, QString>>& fields, QWidget* parent)
    : QWidget(parent) {
    // Not themed by the student's choices: the light base set, whatever the preferences hold.
    const MockPalette& palette = *MockPalette::lightBase();
    setObjectName(QStringLiteral("startupErrorPage"));
    setAutoFillBackground(true);
    // The local `palette` hides QWidget::palette(), hence the explicit `this`. The paper colour is
    // painted by this widget alone; the scroll area and its content are transparent to let it
    // through.
    QPalette background = this->palette();
    background.setColor(QPalette::Window, palette.paper);
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content fill the viewport when it is short, which gives the stretches above and
    // below the column room to centre it. Longer content takes that room up and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);

    auto* content = new QWidget;
    // Having no selector, this rule also reaches the child labels; the value boxes below set their
    // own background over it.
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* centring = new QHBoxLayout(content);
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    auto* columnBox = new QWidget;
    columnBox->setMaximumWidth(560);
    columnBox->setLayout(column);
    // The column takes the width up to its 560 pixel limit and the stretches share what is left.
    // In a 1000 pixel row that is 440, less margins and spacing, split between the two sides.
    centring->addStretch();
    centring->addWidget(columnBox, 1);
    centring->addStretch();
    scroll->setWidget(content);

    column->addStretch();
    heading_ = new QLabel(heading);
    heading_->setFont(DeskType::title().font);
    heading_->setWordWrap(true);
    heading_->setStyleSheet(QStringLiteral("color: %1;").arg(css(palette.ink)));
    column->addWidget(heading_);

    auto* text = new QLabel(explanation);
    text->setFont(DeskType::body().font);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(css(palette.ink)));
    column->addWidget(text);

    for (const auto& [label, value] : fields) {
        auto* name = new QLabel(label);
        name->setFont(DeskType::label().font);
        name->setStyleSheet(QStringLiteral("color: %1;").arg(css(palette.muted)));
        column->addSpacing(6);
        column->addWidget(name);
        auto* box = new QLabel(value);
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(13);
        box->setFont(mono);
        box->setWordWrap(true);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                                          "padding: 10px;")
                               .arg(css(palette.ink), css(palette.faint), css(palette.hairline)));
        box->setObjectName(label);
        column->addWidget(box);
        // The list only points at the labels; the widget tree owns them, so the pointers hold as
        // long as the page does.
        fields_.append({label, box});
    }
    column->addStretch();
}

QString StartupErrorPage::heading() const {
    return heading_->text();
}

// Answers the first match, so of two fields with the same label only the earlier can be read. Word
// wrapping does not alter the text returned.
QString StartupErrorPage::fieldValue(const QString& label) const {
    for (const auto& [name, box] : fields_)
        if (name == label) return box->text();
    return {};
}

} // namespace quirn
