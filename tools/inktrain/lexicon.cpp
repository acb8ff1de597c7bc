/*
 * Sifts a word list down to plain lower-case words and stores them in a character model's JSON as
 * one string. The words hold only a-z, so the blanks that join them split them again without
 * doubt.
 */
#include "lexicon.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace quirn::inktrain {

std::vector<std::string> lexiconWords(std::istream& list, std::size_t longest) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (std::string line; std::getline(list, line);) {
        // A list with Windows line ends would otherwise lose every word to the a-z test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool plain = line.size() >= 2 && line.size() <= longest &&
                           std::all_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (plain && seen.insert(line).second) out.push_back(line);
    }
    return out;
}

std::string withLexicon(const std::string& charModelJson, const std::vector<std::string>& words) {
    // With exceptions off, malformed text parses to a discarded value, which is no object and so
    // meets the same error below.
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(charModelJson, nullptr, false);
    if (!j.is_object() || j.value("format", std::string()) != "quirn-charlm")
        throw std::runtime_error("not a character model");
    std::string joined;
    for (const std::string& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    j["words"] = joined;
    return j.dump(2) + "\n";
}

} // namespace quirn::inktrain
