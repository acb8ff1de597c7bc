#pragma once
// Finding a phrase the tutor names in a text the student wrote or reads: a lesson's paragraph, a
// question, the words read off a row of handwriting. Indices are those of the text itself, so a
// match can be drawn over the characters it covers.
#include <QtCore/QString>

#include <optional>

namespace quirn {

struct CharRange {
    int start = 0;
    int end = 0;
    int length() const { return end - start; }
    friend bool operator==(const CharRange&, const CharRange&) = default;
};

// The first occurrence of `phrase` (trimmed) in `text`: exactly, else ignoring case, else with
// runs of white space counted as one blank.
std::optional<CharRange> rangeOfPhrase(const QString& text, const QString& phrase);

// One character lower-cased on its own, so indices of a text and of its lower-case form agree
// (QString::toLower can change a string's length).
QChar lowerOne(QChar c);
QString lowerEach(const QString& text);

} // namespace quirn
