#pragma once
// What a question slip shows of one question, made alike by the exam and the coach: its number,
// tags, text, options and marks, the block ids its ink and marks anchor to, and the colour rules
// of an option row once the answer key is shown.
#include "cadra/cadra_question_models.h"
#include "theme/mock_palette.h"
#include "ui/desk_format.h" // fmtNumber, the marks' number form the desk shares

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

namespace quirn {

struct QuestionVM {
    int number = 1;      // as shown, from 1
    QString meta;        // subject, then " · " and the topic when there is one
    QString text;        // as the service stores it: inline HTML and TeX
    QStringList options; // each option's text, in order
    double marks = 0;
    bool isMcq = true;
};

QuestionVM questionVM(const CadraQuestion& question, int number);

// "q42/prompt" and "q42/opt0": the ids ink, text marks and the tutor's page context anchor to.
QString promptBlockId(qint64 questionId);
QString optionBlockId(qint64 questionId, int option);
// "q42/": every block of one question starts with it.
QString questionBlockPrefix(qint64 questionId);

// The tags of a meta text: split at " · ", trimmed, empty parts dropped.
QStringList metaTags(const QString& meta);

// An option's text as the slip typesets it: a bare TeX text (a backslash, no dollar sign) is read
// as an inline formula.
QString optionInlineText(const QString& text);

// How an option row looks.
struct OptionLook {
    QColor emphasis;  // border (and tint) colour
    bool highlighted; // tinted fill and the thicker border
    QColor fill;
    QColor border;
    double borderWidth;
    enum class Mark { none, tick, cross } mark;
};
inline constexpr QRgb kCorrectGreen = 0xFF2E9E6B;
inline constexpr QRgb kWrongRed = 0xFFCE5B5B;
// `hasKey`: the correct option is known; `isCorrect`: revealed and this is the correct option.
OptionLook optionLook(const MockPalette& palette, bool selected, bool revealed, bool hasKey, bool isCorrect);

} // namespace quirn
