#pragma once
// BrioPromptCard: the tutor's multiple-choice question, answered with one tap. It holds no state:
// its host shows it while a revealed prompt exists and rebuilds it on every change, and the answer
// goes to the callback with the choice's index.
#include "theme/mock_palette.h"
#include "tutor/brio_prompt.h"

#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace quirn {

// "QUICK CHECK" for a quiz, "BRIO ASKS" for any other kind.
QString promptCardLabel(const BrioPrompt& prompt);

// The surface the tutor's floating views stand on: the glass fill over the paper.
QColor tutorSurface(const MockPalette& palette);
// A speech bubble in `rect`: corners of radius 18, the bottom-right one 6.
QPainterPath tutorBubblePath(const QRectF& rect);
// The faint fill over that surface: buttons and the avatar's gradient.
QColor tutorRaised(const MockPalette& palette);

class PromptOptionButton : public QAbstractButton {
public:
    PromptOptionButton(PalettePtr palette, const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, 0}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
};

class BrioPromptCard : public QWidget {
public:
    BrioPromptCard(PalettePtr palette, const BrioPrompt& prompt, std::function<void(int)> onAnswer,
                   QWidget* parent = nullptr);

    QString label() const { return label_; }
    const std::vector<PromptOptionButton*>& options() const { return options_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    QString label_;
    std::vector<PromptOptionButton*> options_;
};

} // namespace quirn
