#pragma once
// The text reader's lexicon: the words of a word list (one a line, such as Debian's
// /usr/share/dict/british-english) that a student writes in lower case, put into the character
// model's JSON as its "words".
#include <istream>
#include <string>
#include <vector>

namespace quirn::inktrain {

// The list's words of 2 to `longest` letters a-z only (no capitals, apostrophes or accents),
// each once, in the list's order.
std::vector<std::string> lexiconWords(std::istream& list, std::size_t longest = 12);

// `charModelJson` with its "words" replaced by `words` (joined by blanks), keys in their order.
// Throws std::runtime_error when the JSON is not a character model.
std::string withLexicon(const std::string& charModelJson, const std::vector<std::string>& words);

} // namespace quirn::inktrain
