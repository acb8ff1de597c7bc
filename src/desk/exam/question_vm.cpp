/*
 * Copies a stored question into the plain values a slip draws, and derives block ids, tags and
 * option colours from what it is passed. The functions share no state, but questionVM() and
 * metaTags() must agree on the separator, because one joins what the other splits.
 */
#include "desk/exam/question_vm.h"

#include "desk/reading/inline_markup.h"

#include <cmath>

namespace quirn {

QuestionVM questionVM(const CadraQuestion& question, int number) {
    QuestionVM vm;
    vm.number = number;
    vm.meta = question.subject;
    if (!question.topic.isEmpty()) vm.meta += QString::fromUtf8(" \u00B7 ") + question.topic;
    vm.text = question.questionText;
    for (const CadraOption& o : question.options) vm.options.append(o.text);
    vm.marks = question.marks;
    vm.isMcq = question.isMcq();
    return vm;
}

QString promptBlockId(qint64 questionId) {
    return QStringLiteral("q%1/prompt").arg(questionId);
}

QString optionBlockId(qint64 questionId, int option) {
    return QStringLiteral("q%1/opt%2").arg(questionId).arg(option);
}

// The closing slash keeps questions apart: "q4/" does not match "q42/prompt", as a bare "q4"
// would.
QString questionBlockPrefix(qint64 questionId) {
    return QStringLiteral("q%1/").arg(questionId);
}

QStringList metaTags(const QString& meta) {
    QStringList out;
    // With an empty subject, " · Optics" splits into an empty part and "Optics", and only "Optics"
    // is kept.
    for (const QString& part : meta.split(QString::fromUtf8(" \u00B7 "))) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out.append(t);
    }
    return out;
}

QString optionInlineText(const QString& text) {
    return reading::optionMarkup(text);
}

OptionLook optionLook(const MockPalette& palette, bool selected, bool revealed, bool hasKey, bool isCorrect) {
    const bool graded = revealed && hasKey;
    OptionLook look{};
    // Correct is tested before selected, so a chosen correct option turns green, not red. Without
    // a key, a revealed row keeps its plain selection look.
    if (graded && isCorrect)
        look.emphasis = QColor::fromRgba(kCorrectGreen);
    else if (graded && selected)
        look.emphasis = QColor::fromRgba(kWrongRed);
    else
        look.emphasis = selected ? palette.accent : palette.hairline;
    // Once graded, the correct option is tinted even when the student chose another one.
    look.highlighted = (graded && isCorrect) || selected;
    if (look.highlighted) {
        QColor tint = look.emphasis;
        tint.setAlphaF(palette.dark ? 0.20 : 0.14);
        look.fill = tint;
        look.border = look.emphasis;
        look.borderWidth = 1.5;
    } else {
        look.fill = palette.faint;
        look.border = palette.hairline;
        look.borderWidth = 1;
    }
    if (graded && isCorrect)
        look.mark = OptionLook::Mark::tick;
    else if (graded && selected)
        look.mark = OptionLook::Mark::cross;
    else
        look.mark = OptionLook::Mark::none;
    return look;
}

} // namespace quirn
