/*
 * Extends a prompt by walking a table of which words follow which, one step at a time. load fills
 * the table from JSON and must succeed before complete, which otherwise throws. Both hold the same
 * mutex, so a reload can't change the table during a walk. Keys are lower case and lookups are
 * lowered to match, while the added words keep the spelling of their list.
 */
#include "inkmodels/next_word.h"

#include "inkmodels/ink_router.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace quirn::core::inkmodels {

using json = nlohmann::json;

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
} // namespace

NextWordModel& NextWordModel::instance() {
    static NextWordModel* model = new NextWordModel;
    return *model;
}

void NextWordModel::load(const std::string& folder) {
    const auto path = std::filesystem::path(folder) / "nextword.json";
    std::ifstream in(path);
    if (!in) throw InkModelError("no language model in " + folder);
    const json j = json::parse(in, nullptr, false);
    if (!j.is_object() || j.value("format", std::string()) != "quirn-nextword" || !j.contains("next") ||
        !j["next"].is_object())
        throw InkModelError("the language model in " + folder + " is damaged");
    // Built aside and moved in at the end, so a load that throws leaves the earlier table in use.
    std::map<std::string, std::vector<std::string>> next;
    for (const auto& [word, list] : j["next"].items()) {
        if (!list.is_array()) continue;
        // Keys that differ only in case share one list: the words of "The" and "the" are appended
        // to the same entry.
        for (const json& w : list)
            if (w.is_string()) next[lower(word)].push_back(w.get<std::string>());
    }
    std::lock_guard lock(mutex_);
    next_ = std::move(next);
    loaded_ = true;
}

std::string NextWordModel::complete(const std::string& prompt, uint32_t words) const {
    std::lock_guard lock(mutex_);
    if (!loaded_) throw InkModelError("the language model is not loaded");
    std::istringstream in(prompt);
    std::string last, w;
    while (in >> w) last = w;
    while (!last.empty() && std::ispunct(static_cast<unsigned char>(last.back()))) last.pop_back();
    // "Hello, World!" starts the walk at "world".
    last = lower(last);
    std::string out;
    // Pairs already taken, which ends loops: if a leads only to b and b only to a, the prompt "a"
    // gains "b a" and stops, since a to b is used.
    std::set<std::pair<std::string, std::string>> used;
    for (uint32_t i = 0; i < std::min<uint32_t>(words, 64); ++i) {
        const auto it = next_.find(last);
        if (it == next_.end()) break;
        const std::string* pick = nullptr;
        for (const std::string& candidate : it->second)
            if (!used.count({last, lower(candidate)})) {
                pick = &candidate;
                break;
            }
        if (!pick) break;
        used.insert({last, lower(*pick)});
        // A blank before every word, but none at the start when the prompt already ends in one.
        const bool promptEndsBlank = prompt.empty() || std::isspace(static_cast<unsigned char>(prompt.back()));
        if (!out.empty() || !promptEndsBlank) out += ' ';
        out += *pick;
        last = lower(*pick);
    }
    return out;
}

} // namespace quirn::core::inkmodels
