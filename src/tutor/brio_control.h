#pragma once
// Recognising the control texts the tutor service sends, by the first of twelve rules that
// matches. The cheap text tests (a leading brace, a contained word) come before any parsing, and
// malformed JSON never raises: it only makes a rule not match. The check result, session and
// turn-closing rules drop a message of theirs that fails, instead of trying the later rules.
#include "tutor/brio_prompt.h"
#include "tutor/tutor_mark.h"

#include <QtCore/QString>

#include <optional>

namespace quirn {

struct BrioControl {
    enum class Kind {
        ignored,   // nothing matched, or a dropped message
        dictation, // text
        interruptSpeech,
        whiteboardHide,
        whiteboardShow,
        turnOver,    // text: the reason
        checkResult, // correct, resume
        session,     // text: the id, "" when missing
        clearMarks,  // text: the anchor
        mark,        // mark
        turnClosing, // remainingMs
        turnClosingCancel,
        prompt, // prompt
    };
    Kind kind = Kind::ignored;
    // A transport status line ("ERR: ..." or "DISC: ..."): noted before the rules run on.
    bool transportStatus = false;
    QString text;
    bool correct = false;
    std::optional<QString> resume;
    TutorMark mark;
    int remainingMs = 0;
    std::optional<BrioPrompt> prompt;

    static BrioControl classify(const QString& action);
};

// The dictated words of a {"type":"dictation","text":...} message, trimmed; none when blank.
std::optional<QString> brioDictationText(const QString& action);

} // namespace quirn
