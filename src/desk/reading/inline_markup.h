#pragma once
// The inline mark-up of lesson and question texts: a small Markdown-like syntax (bold, italic,
// code, links) with TeX formulas, scanned into runs. Everything here is pure and shared by the
// block documents, the lesson Markdown and the question slips, so a phrase found in one reads the
// same in the others.
//
// Text positions are UTF-16 code units. The laid-out text of a paragraph holds one U+FFFC for
// each link and each formula, since both are drawn as one embedded object.
#include "cadra/json_fields.h"

#include <QtCore/QString>

#include <vector>

namespace quirn::reading {

// The block documents know ten forms (four of them formulas); the lesson Markdown knows only the
// single-dollar formula, so "$$x$$" inside one of its lines is the formula "$x" and a dollar.
enum class InlineFlavor { editor, markdown };

enum class InlineKind { plain, bold, italic, code, link, formula };

struct InlineRun {
    InlineKind kind = InlineKind::plain;
    QString text;         // the characters, the content, the link's label or the formula's TeX
    QString url;          // links only
    bool display = false; // formulas: $$..$$ and \[..\] are display size
    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

inline constexpr QChar kObjectChar(0xFFFC);

// Successive matches of the inline forms, with the plain text between them as plain runs. At any
// one position the first form in table order wins and nothing nests. Empty plain runs are not made.
std::vector<InlineRun> scanInline(const QString& text, InlineFlavor flavor = InlineFlavor::editor);

// What a reader sees as characters: plain text, the content of emphasis and code, link labels,
// and nothing for formulas.
QString visibleInlineText(const QString& text, InlineFlavor flavor = InlineFlavor::editor);

// The characters of the runs as one paragraph lays them out: U+FFFC for a link or a formula.
QString laidOutText(const std::vector<InlineRun>& runs);

// An option or chooser text as the question views show it: a bare TeX text (a backslash and no
// dollar sign) becomes one inline formula; any other text is left as it is. Inside such a formula
// the words of two letters or more that stand apart (outside braces, between blanks) are set as
// text with their blanks, and a blank between a number and a letter stays, so "Golgi body" does
// not read "Golgibody" nor "5 N" "5N".
QString optionMarkup(const QString& text);

// A JSON value's text form: a string as it is, null or absent as empty, anything else as JSON.
QString jsonTextForm(const CadraJson* value);

// A block field's HTML as inline mark-up (formulas kept whole, tags rewritten or removed, trimmed).
QString htmlToMd(const CadraJson* value);
QString htmlToMd(const QString& html);

// The inline text of a block's readable fields: paragraphs, headings and quotes their text, lists
// their non-empty items one per line, every other type nothing.
QString plainTextForBlock(const QString& type, const CadraJson& data);

} // namespace quirn::reading
