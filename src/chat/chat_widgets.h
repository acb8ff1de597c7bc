#pragma once
// Small pieces the chat page's views share: round icon buttons with our own line glyphs, and a
// label that keeps its font, colour and eliding.
#include "theme/mock_palette.h"

#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <functional>

namespace quirn::chat {

enum class ChatGlyph { play, pause, expand, close, plus, mic, image, camera, pen, chats, tune, send, hideLeft, person };

void paintChatGlyph(QPainter& painter, ChatGlyph glyph, const QRectF& box, const QColor& color);

// A square icon button; the label is its tooltip and accessible name.
class ChatIconButton : public QAbstractButton {
public:
    ChatIconButton(ChatGlyph glyph, const QString& label, QColor color, int size = 36, QWidget* parent = nullptr);
    void setGlyph(ChatGlyph glyph, const QString& label);
    void setColor(QColor color);
    ChatGlyph glyph() const { return glyph_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    ChatGlyph glyph_;
    QColor color_;
    int size_;
    bool hover_ = false;
};

// A label in `px` pixels of `color`, optionally semibold, eliding to one line when asked.
QLabel* chatLabel(const QString& text, int px, QColor color, bool semibold = false, QWidget* parent = nullptr);
void styleChatLabel(QLabel* label, int px, QColor color, bool semibold = false);

// A one-line label that elides its text to its width.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(const QString& text, int px, QColor color, bool semibold = false, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor color_;
};

} // namespace quirn::chat
