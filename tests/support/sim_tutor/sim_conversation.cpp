/*
 * Turns what the app sends during one tutoring session into an ordered list of JSON messages,
 * which are returned to the caller rather than sent from here. Student words reach typed(), which
 * settles an open beat check first, then a passage question, and otherwise picks a script reply by
 * its trigger words. control() and context() mainly store what later turns read, such as page
 * rows, block texts and an open check, so they must come before the words that depend on them. The
 * sum parser feeds both the marking of page work and the board templates. Setup is held by
 * reference and must outlive the conversation.
 */
#include "sim_tutor/sim_conversation.h"
#include "sim_tutor/sim_voice.h"

#include "brio/base64.h"
#include "toolchain.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>

namespace quirn::test {

using Json = nlohmann::json;

namespace {

// Works byte by byte, so the result has the same length as the input and an offset found in it is
// valid in the original; topicOf() relies on that. The unsigned char parameter matters because
// std::tolower is undefined for negative values, which UTF-8 bytes can be as plain char.
std::string lowerText(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Text with nothing but whitespace gives an empty string; past that check a last character is sure
// to exist, so the second search needs no check of its own.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A file that cannot be opened gives the same empty vector as an empty file, and boardSteps() then
// sends the step without a chunk.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// --- sums --------------------------------------------------------------------------------------

enum class Op { plus, minus, times, divide, equals };

// A token's kind decides which fields mean something: value for a number, op for an operator. Text
// is filled for words and for numbers written in digits, but stays empty for operators and for
// numbers that came from words, so later code must read a number from value.
struct Token {
    enum class Kind { number, op, word } kind = Kind::word;
    double value = 0;
    Op op = Op::plus;
    std::string text;
};

// Keys are lower case because tokens() lowers its text before looking words up. Only the single
// words are listed; pairs such as "twenty three" are put together in tokens().
const std::map<std::string, int>& numberWords() {
    static const std::map<std::string, int> words{
        {"zero", 0},      {"one", 1},       {"two", 2},       {"three", 3},    {"four", 4},     {"five", 5},
        {"six", 6},       {"seven", 7},     {"eight", 8},     {"nine", 9},     {"ten", 10},     {"eleven", 11},
        {"twelve", 12},   {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17},
        {"eighteen", 18}, {"nineteen", 19}, {"twenty", 20},   {"thirty", 30},  {"forty", 40},   {"fifty", 50},
        {"sixty", 60},    {"seventy", 70},  {"eighty", 80},   {"ninety", 90},  {"hundred", 100}};
    return words;
}

// Words, numbers and the signs of a sum, in order; number words become numbers ("twenty three"
// is 23) and the operator words operators ("divided by", "take away" as one).
std::vector<Token> tokens(const std::string& text) {
    // The first pass only splits the text. Joining words needs a look at the following token, so
    // it waits for a second pass over this list.
    std::vector<Token> raw;
    const std::string s = lowerText(text);
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The length is counted in bytes, not characters: 1 for the ASCII signs, 2 for × and ÷, 3
        // for the − sign in UTF-8. A wrong length would leave the scan in the middle of a
        // character.
        auto sign = [&](Op op, std::size_t length) {
            Token t;
            t.kind = Token::Kind::op;
            t.op = op;
            raw.push_back(t);
            i += length;
        };
        if (std::isdigit(c)) {
            std::size_t j = i;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
            Token t;
            t.kind = Token::Kind::number;
            t.text = s.substr(i, j - i);
            // The scan above takes every digit and point in a row, so a full stop ending a
            // sentence is swallowed too: "5." is read as 5. atof stops at a second point, so
            // "1.2.3" counts as 1.2.
            t.value = std::atof(t.text.c_str());
            raw.push_back(t);
            i = j;
        } else if (std::isalpha(c) || c == '\'') {
            std::size_t j = i;
            while (j < s.size() && (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '\'')) ++j;
            Token t;
            t.text = s.substr(i, j - i);
            raw.push_back(t);
            i = j;
        } else if (c == '+') {
            sign(Op::plus, 1);
        } else if (c == '-') {
            sign(Op::minus, 1);
        } else if (c == '*') {
            sign(Op::times, 1);
        } else if (c == '/') {
            sign(Op::divide, 1);
        } else if (c == '=') {
            sign(Op::equals, 1);
        } else if (s.compare(i, 2, "\xC3\x97") == 0) {
            sign(Op::times, 2);
        } else if (s.compare(i, 2, "\xC3\xB7") == 0) {
            sign(Op::divide, 2);
        } else if (s.compare(i, 3, "\xE2\x88\x92") == 0) {
            sign(Op::minus, 3);
        } else {
            // Spaces, punctuation and the bytes of other UTF-8 characters separate tokens and
            // leave no trace, so "2 + 3?" and "2+3" give the same list.
            ++i;
        }
    }
    // Words to numbers and operators.
    std::vector<Token> out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const Token& t = raw[i];
        if (t.kind != Token::Kind::word) {
            out.push_back(t);
            continue;
        }
        // The following raw token's text, empty at the end of the list or before an operator.
        // Before digits it holds the digits, which are not a number word, so "twenty 3" stays two
        // numbers.
        const std::string next = i + 1 < raw.size() ? raw[i + 1].text : std::string();
        auto op = [&](Op o, bool twoWords) {
            Token k;
            k.kind = Token::Kind::op;
            k.op = o;
            out.push_back(k);
            // Steps over the second word of the pair, so that "by" or "away" does not also come
            // out as a word and break the sum in two.
            if (twoWords) ++i;
        };
        if (const auto n = numberWords().find(t.text); n != numberWords().end()) {
            double value = n->second;
            // "twenty three"; "three hundred"
            if (value >= 20 && value < 100 && value == std::floor(value / 10) * 10) {
                // Only a unit below ten may join the tens: "twenty three" gives 20 + 3 = 23, while
                // "twenty eleven" stays 20 and 11.
                if (const auto u = numberWords().find(next); u != numberWords().end() && u->second < 10) {
                    value += u->second;
                    ++i;
                }
            }
            Token k;
            k.kind = Token::Kind::number;
            k.value = value;
            out.push_back(k);
        } else if (t.text == "plus" || t.text == "add") {
            op(Op::plus, false);
        } else if (t.text == "minus") {
            op(Op::minus, false);
        } else if (t.text == "take" && next == "away") {
            op(Op::minus, true);
        } else if (t.text == "times" || t.text == "x") {
            op(Op::times, false);
        } else if (t.text == "multiplied" && next == "by") {
            op(Op::times, true);
        } else if (t.text == "divided" && next == "by") {
            op(Op::divide, true);
        } else if (t.text == "equals" || t.text == "makes") {
            op(Op::equals, false);
        } else {
            // Other words are kept, not dropped, because they part sums from one another and
            // because findSum() may take one as the written answer.
            out.push_back(t);
        }
    }
    return out;
}

// The one spelling of a number used for terms, results and answers alike, so SimSum::right() can
// compare strings. Whole values lose their fraction; others are rounded to three decimals and cut
// of trailing zeros, so 7 ÷ 3 gives "2.333" and 2.5 goes from "2.500" to "2.5".
std::string numberText(double v) {
    // The tolerance absorbs floating-point error: 0.1 × 3 ÷ 0.3 still prints as "1" if the
    // quotient lands a hair off.
    if (std::fabs(v - std::round(v)) < 1e-9) {
        std::ostringstream s;
        s << static_cast<long long>(std::llround(v));
        return s.str();
    }
    std::ostringstream s;
    s.precision(3);
    s << std::fixed << v;
    std::string t = s.str();
    while (!t.empty() && t.back() == '0') t.pop_back();
    // Reached when every decimal was a zero: 0.0001 becomes "0.000", then "0.", and here "0".
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}

// The plain form keeps to ASCII signs; the other uses the UTF-8 bytes of −, × and ÷.
const char* signOf(Op op, bool plain) {
    switch (op) {
    case Op::plus:
        return "+";
    case Op::minus:
        return plain ? "-" : "\xE2\x88\x92";
    case Op::times:
        return plain ? "x" : "\xC3\x97";
    case Op::divide:
        return plain ? "/" : "\xC3\xB7";
    case Op::equals:
        return "=";
    }
    return "";
}

// `terms` joined by `ops` with × and ÷ before + and −; none on a division by zero.
std::optional<double> evaluate(const std::vector<double>& terms, const std::vector<Op>& ops) {
    // Needs at least one term and exactly one more term than operators, with no equals among them;
    // findSum() builds the lists that way. Each entry of sums is a finished product, and adds
    // holds the signs between them. For 2 + 3 × 4 − 6 ÷ 2, sums ends as 2, 12, 3 and adds as +, −,
    // which gives 11.
    std::vector<double> sums{terms[0]};
    std::vector<Op> adds;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const double t = terms[i + 1];
        if (ops[i] == Op::times) {
            // Changing the last entry rather than a running total is what makes × and ÷ bind
            // tighter than the + or − before them.
            sums.back() *= t;
        } else if (ops[i] == Op::divide) {
            if (t == 0) return std::nullopt;
            sums.back() /= t;
        } else {
            sums.push_back(t);
            adds.push_back(ops[i]);
        }
    }
    double v = sums[0];
    for (std::size_t i = 0; i < adds.size(); ++i) v = adds[i] == Op::plus ? v + sums[i + 1] : v - sums[i + 1];
    return v;
}

} // namespace

// Tries each number as the start of a sum and takes the first that is followed by an operator and
// another number. In "question 3: 2 + 2 = 5" the 3 is passed over because a number follows it, and
// the sum starts at the first 2.
std::optional<SimSum> findSum(const std::string& text) {
    const std::vector<Token> t = tokens(text);
    for (std::size_t start = 0; start < t.size(); ++start) {
        if (t[start].kind != Token::Kind::number) continue;
        std::vector<double> terms{t[start].value};
        std::vector<Op> ops;
        std::size_t i = start + 1;
        // An operator counts only with a number right after it, so i always stops on the first
        // token that is not part of the sum, which is where an equals sign is looked for below.
        while (i + 1 < t.size() && t[i].kind == Token::Kind::op && t[i].op != Op::equals &&
               t[i + 1].kind == Token::Kind::number) {
            ops.push_back(t[i].op);
            terms.push_back(t[i + 1].value);
            i += 2;
        }
        // A lone number is not a sum; the search goes on from the next token.
        if (ops.empty()) continue;
        const std::optional<double> value = evaluate(terms, ops);
        // A division by zero ends the whole search, so a later sum in the same text is not looked
        // at.
        if (!value) return std::nullopt;
        SimSum sum;
        for (std::size_t k = 0; k < terms.size(); ++k) {
            if (k > 0) {
                sum.expr += std::string(" ") + signOf(ops[k - 1], false) + " ";
                sum.plain += std::string(" ") + signOf(ops[k - 1], true) + " ";
            }
            sum.expr += numberText(terms[k]);
            sum.plain += numberText(terms[k]);
        }
        sum.result = numberText(*value);
        // The written answer goes through numberText() like the result, so "2 + 3 = 5.0" gives "5"
        // and counts as right. Without an equals sign the answer stays unset, which is different
        // from the empty answer of "2 + 3 =": markWorking() skips the first and marks the second
        // as wrong.
        if (i + 1 < t.size() && t[i].kind == Token::Kind::op && t[i].op == Op::equals &&
            t[i + 1].kind == Token::Kind::number)
            sum.answer = numberText(t[i + 1].value);
        else if (i + 1 < t.size() && t[i].kind == Token::Kind::op && t[i].op == Op::equals)
            sum.answer = trimmed(t[i + 1].text); // an answer read as a word ("S" for 5) is still an answer
        else if (i < t.size() && t[i].kind == Token::Kind::op && t[i].op == Op::equals)
            sum.answer = "";
        return sum;
    }
    return std::nullopt;
}

// Removes the trigger, then peels one asking phrase per pass until none fits. With the trigger
// "draw", "Can you draw photosynthesis on the board please?" loses "can you", "?", "please" and
// "on the board" in turn, leaving "Photosynthesis".
std::string topicOf(const std::string& text, const std::string& trigger) {
    // The asking word goes wherever it stands ("draw it on the board"), then the asking words
    // around what is left.
    std::string rest = text;
    const std::string lower = lowerText(text);
    if (!trigger.empty())
        if (const auto at = lower.find(lowerText(trigger)); at != std::string::npos)
            rest = text.substr(0, at) + " " + text.substr(at + trigger.size());
    rest = trimmed(rest);
    bool changed = true;
    // One phrase may uncover another, so every removal starts a new pass with a fresh lower-case
    // copy. Each removal shortens the text, so the loop must end.
    while (changed && !rest.empty()) {
        changed = false;
        const std::string l = lowerText(rest);
        for (const char* lead : {"can you ", "could you ", "please ", "show me ", "draw ", "teach me ", "explain ",
                                 "tell me about ", "what is ", "about ", "me ", "to me ", "on the ", "it ", "this "}) {
            // The opening phrases end in a space, so "me " does not bite into "metals". It also
            // means that a bare "me" or "it" survives the loop, and the check after it catches
            // those.
            if (l.rfind(lead, 0) == 0) {
                rest = trimmed(rest.substr(std::string(lead).size()));
                changed = true;
                break;
            }
        }
        if (changed) continue;
        for (const char* tail :
             {" on the board", " on the whiteboard", " on the", " please", " for me", " to me", "?", ".", "!", ","}) {
            const std::string t(tail);
            if (l.size() >= t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0) {
                rest = trimmed(rest.substr(0, rest.size() - t.size()));
                changed = true;
                break;
            }
        }
    }
    // Nothing asked about but the board itself ("show me on the board"): the board is about the
    // question as a whole.
    const std::string left = lowerText(rest);
    if (rest.empty() || left == "on the" || left == "it" || left == "this" || left == "that" || left == "me")
        rest = "Your question";
    if (!rest.empty()) rest[0] = char(std::toupper(static_cast<unsigned char>(rest[0])));
    return rest;
}

// Quotes and backslashes would end or alter the literal, and a percent sign opens interpolation in
// Wren, so all three get a backslash. Line breaks and tabs become spaces, which keeps the literal
// on one line.
std::string wrenString(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '%') out += '\\';
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        out += c;
    }
    return out;
}

// --- the conversation ------------------------------------------------------------------------------

SimConversation::SimConversation(const Setup& setup, int sessionNumber) : setup_(setup), session_(sessionNumber) {}

// Empty text adds no message, so a script can silence a line by setting it to an empty string.
void SimConversation::say(Messages& out, const std::string& text) const {
    if (!text.empty()) out.push_back({{"type", "say"}, {"text", text}});
}

// The action is JSON serialised into a string inside the message, not a nested object;
// controlMessage() uses the same form.
void SimConversation::turnOver(Messages& out, const std::string& reason) const {
    out.push_back({{"type", "control"}, {"action", Json{{"type", "turn_over"}, {"reason", reason}}.dump()}});
}

namespace {
// An action given as a string is passed on untouched, as already serialised text; anything else is
// serialised here. Dumping a string as well would wrap it in a second pair of quotes.
Json controlMessage(const Json& action) {
    return {{"type", "control"}, {"action", action.is_string() ? action.get<std::string>() : action.dump()}};
}
} // namespace

SimConversation::Messages SimConversation::opened(bool greet) {
    Messages out;
    out.push_back({{"type", "welcome"}});
    out.push_back(controlMessage(Json{{"type", "session"}, {"id", "sim-" + std::to_string(session_)}}));
    if (greet) say(out, setup_.script.value("greeting", std::string("Hello!")));
    return out;
}

SimConversation::Messages SimConversation::typed(const std::string& text) {
    // The check is cleared before it is judged, so it takes exactly one reply. If a passage
    // question is waiting too, its flag stays set for the text after this one.
    if (pendingCheck_.is_object()) return judgeCheck(std::exchange(pendingCheck_, Json()), text);
    if (passageAsked_) {
        passageAsked_ = false;
        return answerPassage(text);
    }
    return answer(text);
}

// Leaves an open beat check or passage question as it is, so the student's next try still answers
// it.
SimConversation::Messages SimConversation::unheard() {
    Messages out;
    out.push_back({{"type", "transcript"}, {"text", kNothingHeard}});
    say(out, setup_.script.value("unheard", std::string("Sorry, I didn't catch that. Could you say it again?")));
    turnOver(out, "unheard");
    return out;
}

SimConversation::Messages SimConversation::spoke(const std::string& words) {
    Messages out;
    if (trimmed(words).empty()) {
        // Nothing was said: an empty transcript (the app closes the microphone on it; it shows no
        // line for it) and the end of the turn.
        out.push_back({{"type", "transcript"}, {"text", ""}});
        turnOver(out, "silence");
        return out;
    }
    // An open check goes before dictation: the words are then judged as its answer. Otherwise
    // dictated words are only handed back for the app to place, with no transcript, no reply and
    // no end of turn.
    if (dictation_ && !pendingCheck_.is_object()) {
        out.push_back(controlMessage(Json{{"type", "dictation"}, {"text", words}}));
        return out;
    }
    out.push_back({{"type", "transcript"}, {"text", words}});
    Messages reply = typed(words);
    out.insert(out.end(), reply.begin(), reply.end());
    return out;
}

// Only "answer" and "beat_check" produce messages. The other kinds change state for a later turn
// and, like unknown kinds, return an empty list.
SimConversation::Messages SimConversation::control(const Json& message) {
    const std::string kind = message.value("type", std::string());
    if (kind == "dictation") {
        dictation_ = message.value("on", false);
    } else if (kind == "answer") {
        return answerPrompt(message);
    } else if (kind == "beat_check") {
        // The whole message is kept because judgeCheck() later needs its "accept" and "resume"
        // fields. A new check replaces one still unanswered.
        pendingCheck_ = message;
        Messages out;
        say(out, message.value("ask", std::string()));
        turnOver(out, "question");
        return out;
    } else if (kind == "passage_ask") {
        passageAsked_ = true;
    } else if (kind == "anchors" && message.contains("blocks") && message["blocks"].is_object()) {
        // Blocks are merged by id: a repeated id takes the new text, and ids absent from this
        // message keep what they had.
        for (const auto& [id, text] : message["blocks"].items()) anchors_[id] = text;
    }
    return {};
}

SimConversation::Messages SimConversation::context(const Json& packet) {
    Messages out;
    if (!packet.is_object()) return out;
    // A photo of paper work carries its picture without the page context's version ("v"); a
    // picture with a label ("text") is rough working shown as context, taken in without a word.
    const auto image = packet.find("image");
    // This test must come before the photo test, since a labelled picture without "v" would pass
    // that one too and be answered aloud.
    if (image != packet.end() && image->is_string() && packet.contains("text")) {
        workingShown_ = true;
        return out;
    }
    if (image != packet.end() && image->is_string() && !packet.contains("v")) {
        Json box = Json::object();
        if (const auto regions = packet.find("regions");
            regions != packet.end() && regions->is_array() && !regions->empty() && (*regions)[0].is_object())
            box = (*regions)[0];
        // The box is stored even when the packet names no region, as an empty object, so photos_
        // has one entry for each photo received.
        photos_.push_back(box);
        const Json lines = setup_.script.value("photo", Json::object());
        // Only the first photo can count as the whole page, and only if its box starts at 0, 0;
        // missing coordinates read as 0. The box's size is not looked at.
        const bool whole = box.value("x", 0) == 0 && box.value("y", 0) == 0 && photos_.size() == 1;
        say(out, lines.value(whole ? "whole" : "changed", std::string("Thanks, I can see your page.")));
        turnOver(out, "answered");
        return out;
    }
    // Once set, this flag stays set for the session, so a later page context without regions does
    // not undo it.
    if (const auto regions = packet.find("regions"); regions != packet.end() && regions->is_array())
        pageInk_ = pageInk_ || !regions->empty();
    const auto rows = packet.find("ink_text");
    // A context without rows leaves the previous reading in place rather than clearing it.
    if (rows == packet.end() || !rows->is_array() || rows->empty()) return out;
    rows_ = *rows;
    return out;
}

namespace {

// Replaces every "{key}" of `templ` by its value (escaped for a Wren string when `wren`).
std::string substitute(std::string templ, const std::map<std::string, std::string>& values, bool wren) {
    for (const auto& [key, value] : values) {
        const std::string mark = "{" + key + "}";
        const std::string with = wren ? wrenString(value) : value;
        // The search resumes after the inserted value. Starting again at the same place would loop
        // forever on a value that contains its own mark. A mark with no value in the map stays in
        // the text.
        for (std::size_t at = templ.find(mark); at != std::string::npos; at = templ.find(mark, at + with.size()))
            templ.replace(at, mark.size(), with);
    }
    return templ;
}

// Lets a script give Wren source as one string or as an array of lines; each array line gets a
// newline, and entries that are not strings are skipped.
std::string joined(const Json& lines) {
    if (lines.is_string()) return lines.get<std::string>();
    std::string out;
    if (lines.is_array())
        for (const Json& l : lines)
            if (l.is_string()) out += l.get<std::string>() + "\n";
    return out;
}

// The keys about the sum exist only when the text holds one, and answer() tests for "expr" to
// choose the board. "two plus three" gives expr "2 + 3", result "5" and sum "2 + 3 = 5".
std::map<std::string, std::string> valuesFor(const std::string& text, const std::string& trigger) {
    std::map<std::string, std::string> v{{"question", trimmed(text)}, {"topic", topicOf(text, trigger)}};
    if (const std::optional<SimSum> sum = findSum(text)) {
        v["expr"] = sum->expr;
        v["plain"] = sum->plain;
        v["result"] = sum->result;
        v["sum"] = sum->expr + " = " + sum->result;
    }
    return v;
}

} // namespace

SimConversation::Messages SimConversation::boardSteps(const Json& steps, const std::string& text,
                                                      const std::string& trigger) {
    // The board is all or nothing where Wren is involved: a missing runtime bundle or a failed
    // compile returns an empty list and drops the steps already built, so no half-finished board
    // goes out.
    const std::map<std::string, std::string> values = valuesFor(text, trigger);
    Messages out;
    if (!steps.is_array()) return out;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Json& step = steps[i];
        Json m = {{"type", "wb_step"},
                  {"step", i},
                  {"total", steps.size()},
                  {"snippet", step.value("snippet", std::string())},
                  {"voiceover", substitute(step.value("voiceover", std::string()), values, false)},
                  {"duration_ms", step.value("duration_ms", 0)}};
        std::vector<uint8_t> chunk;
        if (step.contains("wren")) {
            if (setup_.runtimeBundle.empty()) return {};
            wrenc::ChunkOptions options;
            options.path = "step" + std::to_string(i + 1) + ".wren";
            // Values are escaped here because they land inside string literals of the source; the
            // voiceover above takes them as they are.
            options.source = substitute(joined(step["wren"]), values, true);
            options.runtimeBundle = setup_.runtimeBundle;
            try {
                const std::string bytes = wrenc::compileChunk(options);
                chunk.assign(bytes.begin(), bytes.end());
            } catch (const std::exception& e) {
                std::cerr << "quirn_sim_tutor: board step " << i + 1 << " did not compile: " << e.what() << "\n";
                return {};
            }
        } else if (const std::string file = step.value("chunk", std::string()); !file.empty()) {
            chunk = readBytes(setup_.boardDir + "/" + file);
        }
        // Chunk bytes are binary, so they travel as base64 text inside the JSON. A step with no
        // bytes is still sent, with its snippet and voiceover.
        if (!chunk.empty()) m["wbc"] = core::brio::base64Encode(chunk);
        if (step.contains("shaping")) m["shaping"] = step["shaping"].dump();
        out.push_back(std::move(m));
    }
    return out;
}

// Marks are collected apart and added after the spoken line, because that line depends on the
// totals of all rows. Returns false, with a line saying why, when no row holds a sum with a
// written answer.
bool SimConversation::markWorking(const Json& reply, Messages& out) {
    int right = 0, wrong = 0;
    std::string corrections;
    Messages marks;
    for (const Json& row : rows_) {
        if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
        const std::string text = row.value("text", std::string());
        const std::optional<SimSum> sum = findSum(text);
        // A sum without an equals sign has nothing to judge, so it gets no mark and counts neither
        // as right nor as wrong.
        if (!sum || !sum->answer) continue;
        Json mark = {{"type", "annotate"}, {"anchor", row["id"]}};
        if (sum->right()) {
            ++right;
            mark["mark"] = "tick";
            mark["note"] = "right";
        } else {
            ++wrong;
            mark["mark"] = "circle";
            // Round the answer when the reading kept it as written, else round the whole sum.
            mark["phrase"] = !sum->answer->empty() && text.find(*sum->answer) != std::string::npos ? *sum->answer : "";
            mark["note"] = sum->expr + " = " + sum->result;
            if (!corrections.empty()) corrections += "; ";
            // Builds the text for {corrections}: two wrong rows give something like "7 × 8 is 56;
            // 2 + 3 is 5".
            corrections += sum->expr + " is " + sum->result;
        }
        marks.push_back(controlMessage(mark));
    }
    const Json lines = reply.value("working", Json::object());
    if (right + wrong == 0) {
        // Ink on the page that came without a reading is writing the tutor cannot read yet.
        const char* which = !rows_.empty() ? "no_sums" : pageInk_ ? "unread" : "nothing";
        say(out, lines.value(which, std::string("I can't see any working on your page yet.")));
        return false;
    }
    std::string line;
    if (wrong == 0)
        line = lines.value("right", std::string("That's right. I've ticked it on your page."));
    else if (right == 0)
        line = lines.value("wrong", std::string("Not quite: {corrections}. I've circled it on your page."));
    else
        line = lines.value("mixed", std::string("I've ticked what's right and circled the rest: {corrections}."));
    say(out, substitute(line, {{"corrections", corrections}}, false));
    out.insert(out.end(), marks.begin(), marks.end());
    return true;
}

SimConversation::Messages SimConversation::answer(const std::string& text) {
    Messages out;
    const std::string t = lowerText(text);
    const Json* reply = nullptr;
    std::string trigger;
    if (const auto r = setup_.script.find("replies"); r != setup_.script.end() && r->is_array()) {
        // The first reply in script order with a matching word wins, so order in the script is
        // priority. Words match anywhere in the text, even inside a longer word. The pointer kept
        // here points into the script itself, not a copy.
        for (const Json& candidate : *r) {
            for (const Json& word : candidate.value("match", Json::array()))
                if (word.is_string() && t.find(lowerText(word.get<std::string>())) != std::string::npos) {
                    reply = &candidate;
                    trigger = word.get<std::string>();
                    break;
                }
            if (reply) break;
        }
    }
    // Words that ask nothing the script knows, after a picture of working: the tutor says it has it.
    const bool shown = std::exchange(workingShown_, false);
    if (!reply) {
        say(out, shown ? setup_.script.value("working_shown", std::string("Thanks, I can see your working."))
                       : setup_.script.value("fallback", std::string("I see.")));
        turnOver(out, "answered");
        return out;
    }
    const std::map<std::string, std::string> values = valuesFor(text, trigger);
    if (reply->value("marks", std::string()) == "working") {
        markWorking(*reply, out);
    } else {
        say(out, substitute(reply->value("say", std::string()), values, false));
    }
    // The board: the sum the question names when the script has a board for sums, else the topic.
    Messages steps;
    if (const auto board = reply->find("board"); board != reply->end()) {
        if (board->is_array()) {
            steps = boardSteps(*board, text, trigger);
        } else if (board->is_object()) {
            // The sum board needs both a sum in the text and a "sum" entry in the script; its
            // templates can then count on {expr} and {result} being filled.
            const bool hasSum = values.count("expr") && board->contains("sum");
            steps = boardSteps(hasSum ? (*board)["sum"] : board->value("topic", Json::array()), text, trigger);
        }
    }
    // The sending order is speech, controls, board steps, "after" actions, then the prompt, with
    // turn_over last.
    for (const Json& a : reply->value("controls", Json::array())) out.push_back(controlMessage(a));
    out.insert(out.end(), steps.begin(), steps.end());
    // Prompts still queued from an earlier reply are dropped, so questions from two replies never
    // mix. The fallback path above returns before this and leaves the queue alone.
    prompts_.clear();
    for (const Json& p : reply->value("prompts", Json::array())) prompts_.push_back(p);
    for (const Json& a : reply->value("after", Json::array())) out.push_back(controlMessage(a));
    // A prompt decides how the turn ends, whatever the script's "ends" says. Without one, "ends"
    // applies, and its default depends on whether any board steps were really made.
    if (askNext(out)) {
        turnOver(out, "question");
    } else {
        turnOver(out, reply->value("ends", std::string(steps.empty() ? "answered" : "board_done")));
    }
    return out;
}

// The prompt leaves the queue when it is asked, not when it is answered, so prompts_ holds only
// those still to come. Setting the type here lets the script leave it out.
bool SimConversation::askNext(Messages& out) {
    if (prompts_.empty()) return false;
    Json prompt = prompts_.front();
    prompts_.erase(prompts_.begin());
    prompt["type"] = "prompt";
    out.push_back(controlMessage(prompt));
    return true;
}

SimConversation::Messages SimConversation::answerPrompt(const Json& message) {
    Messages out;
    const Json answers = setup_.script.value("answers", Json::object());
    const std::string id = message.value("promptId", std::string());
    const std::string choice = message.value("choice", std::string());
    const auto it = answers.find(id);
    // An id the script has no entry for still gets a thank-you and moves on to the next prompt, so
    // the queue cannot stall on it.
    if (it == answers.end() || !it->is_object()) {
        say(out, "Thanks, noted.");
    } else if (it->contains("correct")) {
        // The choice must equal the script's value exactly, unlike the looser matching of free
        // text in judgeCheck(). An entry without "correct" is an opinion question: it gets a
        // spoken reply but no check_result.
        const bool right = choice == it->value("correct", std::string());
        say(out, it->value(right ? "right" : "wrong", std::string()));
        out.push_back(controlMessage(Json{{"type", "check_result"}, {"correct", right}}));
    } else {
        say(out, substitute(it->value("say", std::string("Thanks, noted.")), {{"choice", choice}}, false));
    }
    if (askNext(out))
        turnOver(out, "question");
    else
        turnOver(out, "answered");
    return out;
}

SimConversation::Messages SimConversation::judgeCheck(const Json& check, const std::string& reply) {
    Messages out;
    const std::string heard = lowerText(reply);
    bool correct = false;
    for (const Json& a : check.value("accept", Json::array())) {
        // An accepted value that is not a string is compared in its JSON spelling, so the number 4
        // matches "4" in the reply.
        const std::string word = lowerText(a.is_string() ? a.get<std::string>() : a.dump());
        // The empty word has to be excluded, because find() reports an empty string as present in
        // any text and every reply would pass.
        correct = correct || (!word.empty() && heard.find(word) != std::string::npos);
    }
    const Json lines = setup_.script.value("beat_check", Json::object());
    say(out, lines.value(correct ? "right" : "wrong", std::string(correct ? "Yes." : "Not quite.")));
    Json result = {{"type", "check_result"}, {"correct", correct}};
    // Handed back unchanged, and left out when the check carried no string there.
    if (check.contains("resume") && check["resume"].is_string()) result["resume"] = check["resume"];
    out.push_back(controlMessage(result));
    turnOver(out, "answered");
    return out;
}

// Finds the passage by the block id quoted in the text and highlights its first words. Both an id
// and a phrase are needed; if either is missing, the tutor asks which part is meant and nothing is
// marked or drawn.
SimConversation::Messages SimConversation::answerPassage(const std::string& text) {
    Messages out;
    const Json lines = setup_.script.value("passage", Json::object());
    std::string block;
    const std::string lead = "block id is \"";
    if (const auto at = text.find(lead); at != std::string::npos) {
        const auto from = at + lead.size();
        if (const auto to = text.find('"', from); to != std::string::npos) block = text.substr(from, to - from);
    }
    // The text sent earlier in an "anchors" message is preferred; failing that, whatever follows
    // the first blank line of the question stands in for the passage.
    std::string source = anchors_.value(block, std::string());
    if (source.empty())
        if (const auto gap = text.find("\n\n"); gap != std::string::npos) source = text.substr(gap + 2);
    std::istringstream words(source);
    std::string phrase, word;
    // Takes three words unless the script sets another count, fewer if the passage is shorter.
    // Runs of whitespace shrink to one space: "Force  equals mass times acceleration" gives "Force
    // equals mass".
    for (int i = 0; i < lines.value("words", 3) && words >> word; ++i) phrase += (phrase.empty() ? "" : " ") + word;
    if (!block.empty() && !phrase.empty()) {
        say(out, lines.value("say", std::string("Let's look at it together.")));
        out.push_back(controlMessage(Json{{"type", "annotate"},
                                          {"anchor", block},
                                          {"mark", lines.value("mark", std::string("highlight"))},
                                          {"phrase", phrase}}));
        // The explanation on the board, drawn beside the page the student reads.
        const Messages steps = boardSteps(lines.value("board", Json::array()), text, std::string());
        out.insert(out.end(), steps.begin(), steps.end());
    } else {
        // It can say only what it did: nothing was found to mark.
        say(out, lines.value("unmarked", std::string("Which part are you asking about?")));
    }
    turnOver(out, "answered");
    return out;
}

} // namespace quirn::test
