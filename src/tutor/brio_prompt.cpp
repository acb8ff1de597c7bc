/*
 * Sorts the tutor service's text messages into typed results. classify tries its rules in a fixed
 * order and returns at the first that claims the text; the free functions and BrioPrompt::tryParse
 * each recognise one message type and answer none for everything else. JSON is parsed without
 * exceptions, and a message's type member is checked before its other fields are read. A field of
 * the wrong kind falls back to a default or makes the message not match.
 */
#include "tutor/brio_prompt.h"
#include "tutor/brio_control.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quirn {
namespace {

using json = nlohmann::json;

std::optional<json> parseObject(const QString& text) {
    // With exceptions off, bad JSON gives a discarded value. Valid JSON that is not an object,
    // such as 3 or a list, is refused as well.
    json j = json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

QString typeOf(const json& j) {
    const auto t = j.find("type");
    return t != j.end() && t->is_string() ? QString::fromStdString(t->get<std::string>()) : QString();
}

// A value's text form: strings as they are, everything else as JSON.
QString textForm(const json& v) {
    // The number 7 becomes 7, true becomes true and null becomes the word null.
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

// Only a filter: the word may stand anywhere in the text, so callers still check the type after
// parsing. The brace must be the very first character, with no space before it.
bool bracedWith(const QString& text, QLatin1String word) {
    return text.startsWith(QLatin1Char('{')) && text.contains(word);
}

} // namespace

std::optional<BrioPrompt> BrioPrompt::tryParse(const QString& text) {
    const std::optional<json> j = parseObject(text);
    if (!j || typeOf(*j) != QLatin1String("prompt")) return std::nullopt;
    BrioPrompt p;
    if (const auto c = j->find("choices"); c != j->end()) {
        if (!c->is_array()) return std::nullopt;
        for (const json& item : *c) p.choices << textForm(item);
    }
    // A missing list and an empty one both end here, which is what keeps choices non-empty in
    // every prompt returned.
    if (p.choices.isEmpty()) return std::nullopt;
    // Members that are absent leave the defaults standing, so a prompt without a kind is a quiz.
    if (const auto v = j->find("promptId"); v != j->end()) p.promptId = textForm(*v);
    if (const auto v = j->find("kind"); v != j->end()) p.kind = textForm(*v);
    if (const auto v = j->find("question"); v != j->end()) p.question = textForm(*v);
    return p;
}

std::optional<QString> brioTurnOverReason(const QString& text) {
    if (!text.startsWith(QLatin1Char('{'))) return std::nullopt;
    const std::optional<json> j = parseObject(text);
    if (!j || typeOf(*j) != QLatin1String("turn_over")) return std::nullopt;
    QString reason;
    // Null is left out because textForm would turn it into the word null and hide the fallback.
    if (const auto r = j->find("reason"); r != j->end() && !r->is_null()) reason = textForm(*r).trimmed();
    return reason.isEmpty() ? QStringLiteral("ended") : reason;
}

std::optional<QString> brioDictationText(const QString& action) {
    if (!bracedWith(action, QLatin1String("\"dictation\""))) return std::nullopt;
    const std::optional<json> j = parseObject(action);
    if (!j || typeOf(*j) != QLatin1String("dictation")) return std::nullopt;
    const auto t = j->find("text");
    if (t == j->end() || !t->is_string()) return std::nullopt;
    const QString words = QString::fromStdString(t->get<std::string>()).trimmed();
    if (words.isEmpty()) return std::nullopt;
    return words;
}

// The order of the rules matters: some claim a text by a contained word alone and return even if
// its type then differs, so moving one changes which messages the later ones get to see.
BrioControl BrioControl::classify(const QString& action) {
    using K = Kind;
    BrioControl c;
    // Rule 1: a status line of the transport; none of the later rules matches one.
    if (action.startsWith(QLatin1String("ERR:")) || action.startsWith(QLatin1String("DISC:"))) {
        // Does not return: the kind stays ignored and the line is kept in text for the caller.
        c.transportStatus = true;
        c.text = action;
    }
    if (const auto words = brioDictationText(action)) {
        c.kind = K::dictation;
        c.text = *words;
        return c;
    }
    if (action == QLatin1String("interruptSpeech")) {
        c.kind = K::interruptSpeech;
        return c;
    }
    if (action == QLatin1String("wb_hide") || action == QLatin1String("whiteboard_hide")) {
        c.kind = K::whiteboardHide;
        return c;
    }
    if (action == QLatin1String("wb_show") || action == QLatin1String("whiteboard_show")) {
        c.kind = K::whiteboardShow;
        return c;
    }
    if (const auto reason = brioTurnOverReason(action)) {
        c.kind = K::turnOver;
        c.text = *reason;
        return c;
    }
    if (bracedWith(action, QLatin1String("check_result"))) {
        const std::optional<json> j = parseObject(action);
        if (j && typeOf(*j) == QLatin1String("check_result")) {
            c.kind = K::checkResult;
            const auto correct = j->find("correct");
            // Only a JSON true counts; 1 or the string "true" gives false.
            c.correct = correct != j->end() && correct->is_boolean() && correct->get<bool>();
            if (const auto r = j->find("resume"); r != j->end() && r->is_string())
                c.resume = QString::fromStdString(r->get<std::string>());
        }
        // Outside the type test, so a braced text that holds the word but fails the test stays
        // ignored and goes no further.
        return c;
    }
    // The quotes are part of the searched word, so a member named "sessionId" does not bring a
    // message into this rule.
    if (bracedWith(action, QLatin1String("\"session\""))) {
        const std::optional<json> j = parseObject(action);
        if (j && typeOf(*j) == QLatin1String("session")) {
            c.kind = K::session;
            if (const auto id = j->find("id"); id != j->end() && id->is_string())
                c.text = QString::fromStdString(id->get<std::string>());
        }
        return c;
    }
    if (const auto anchor = TutorMark::clearedAnchor(action)) {
        c.kind = K::clearMarks;
        c.text = *anchor;
        return c;
    }
    if (const auto mark = TutorMark::tryParse(action)) {
        c.kind = K::mark;
        c.mark = *mark;
        return c;
    }
    // The cancel message contains this word too, so one branch parses once and serves both types.
    if (bracedWith(action, QLatin1String("turn_closing"))) {
        const std::optional<json> j = parseObject(action);
        if (!j) return c;
        const QString type = typeOf(*j);
        if (type == QLatin1String("turn_closing")) {
            c.kind = K::turnClosing;
            // Whole milliseconds, none below 0 and none past what an int holds (a time far too
            // long, or not finite, must not wrap round into a short or negative one).
            if (const auto ms = j->find("remaining_ms"); ms != j->end() && ms->is_number()) {
                const double v = ms->get<double>();
                constexpr double most = double(std::numeric_limits<int>::max());
                // The bounds are tested before rounding: 1500.4 gives 1500, -5 gives 0 and 1e12
                // gives 2147483647.
                c.remainingMs = !(v > 0) ? 0 : v >= most ? std::numeric_limits<int>::max() : int(std::lround(v));
            }
        } else if (type == QLatin1String("turn_closing_cancel")) {
            c.kind = K::turnClosingCancel;
        }
        return c;
    }
    // Comes last because it has no cheap test in front: any text that gets this far is parsed as
    // JSON.
    if (auto prompt = BrioPrompt::tryParse(action)) {
        c.kind = K::prompt;
        c.prompt = std::move(prompt);
        return c;
    }
    return c;
}

} // namespace quirn
