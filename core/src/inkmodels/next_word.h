#pragma once
// The next-word model behind ghost text: a stand-in of our own for the on-device language model.
// Its folder holds "nextword.json": {"format": "quirn-nextword", "next": {"word": ["next", ...]}}.
// A completion follows the most likely next word from the prompt's last word, up to the given
// number of words, never repeating a pair; deterministic, so equal prompts complete alike.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

class NextWordModel {
public:
    static NextWordModel& instance();
    void load(const std::string& folder);
    std::string complete(const std::string& prompt, uint32_t words) const;

private:
    mutable std::mutex mutex_;
    bool loaded_ = false;
    std::map<std::string, std::vector<std::string>> next_;
};

} // namespace quirn::core::inkmodels
