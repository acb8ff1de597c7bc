#pragma once
// The tutor's question with choices ("prompt" control message) and the turn-over message.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace quirn {

struct BrioPrompt {
    QString promptId;
    QString kind = QStringLiteral("quiz");
    QString question;
    QStringList choices; // never empty

    // A "prompt" object with at least one choice, else none; "choices" that is not a list fails.
    static std::optional<BrioPrompt> tryParse(const QString& text);
    friend bool operator==(const BrioPrompt&, const BrioPrompt&) = default;
};

// The trimmed reason of a {"type":"turn_over"} object ("ended" when missing or blank), else none.
std::optional<QString> brioTurnOverReason(const QString& text);

} // namespace quirn
