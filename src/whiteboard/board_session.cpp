/*
 * Holds the text form of a board session and the time conversions it needs. encode() goes through
 * toJson(), and decode() reads the same keys back: member() throws DecodeError for a value of the
 * wrong kind, and decode() turns that and other exceptions into no session, while a missing key
 * falls back to a default. The id is not part of the text, so the caller of decode() supplies it.
 * drawCmds() and commandsAt() copy commands out of the shared list, for the whole session or up to
 * a given moment.
 */
#include "whiteboard/board_session.h"

#include "ink/json_depth.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <cmath>

namespace quirn::whiteboard {

// Any name but exactly "lecture" means practice, so an unknown mode in stored text does not make
// decode() fail.
BoardMode boardModeFromName(std::string_view name) {
    return name == "lecture" ? BoardMode::lecture : BoardMode::practice;
}

const char* boardModeName(BoardMode mode) {
    return mode == BoardMode::lecture ? "lecture" : "practice";
}

// Looks for a phrase anywhere in the lowercased answer: "Just show me" gives lecture. No answer, a
// blank one or one without a phrase gives practice.
BoardMode boardModeFromLearningChoice(const std::optional<QString>& choice) {
    if (!choice || choice->trimmed().isEmpty()) return BoardMode::practice;
    const QString lower = choice->toLower();
    static const QString phrases[] = {QStringLiteral("explain"),  QStringLiteral("tell me"),
                                      QStringLiteral("walk me"),  QStringLiteral("just show"),
                                      QString::fromUtf8("விளக்க"), QString::fromUtf8("समझा")};
    for (const QString& p : phrases)
        if (lower.contains(p)) return BoardMode::lecture;
    return BoardMode::practice;
}

Json BoardClip::toJson() const {
    // JSON has no NaN or infinity; the number would be written as null, which member() reads as
    // absent, and the clip would come back at 0.
    if (!std::isfinite(atMs)) throw DrawCmdJsonError("a clip time is not finite");
    Json j;
    j["atMs"] = atMs;
    j["durationMs"] = durationMs;
    j["name"] = name.toStdString();
    return j;
}

namespace {

struct DecodeError {};

// Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. The clamp comes before the cast
// because converting a double outside the int64_t range is undefined; 9.0e18 lies just inside it.
int64_t wholePart(double d) {
    if (!(d == d)) return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(d), -9.0e18, 9.0e18));
}

// A member of the listed JSON kind, or absent (null counts as absent); anything else fails.
const Json* member(const Json& o, const char* key, bool (Json::*is)() const noexcept) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    if (!((*it).*is)()) throw DecodeError{};
    return &*it;
}

} // namespace

std::optional<BoardClip> BoardClip::fromJson(const Json& map) {
    const Json* name = member(map, "name", &Json::is_string);
    // A clip without a name is skipped by decode(), while a name that is not a string throws and
    // refuses the whole session.
    if (!name || name->get_ref<const std::string&>().empty()) return std::nullopt;
    BoardClip c;
    c.name = QString::fromStdString(name->get<std::string>());
    if (const Json* at = member(map, "atMs", &Json::is_number)) c.atMs = at->get<double>();
    if (const Json* d = member(map, "durationMs", &Json::is_number)) c.durationMs = wholePart(d->get<double>());
    return c;
}

QDateTime boardInstantToLocal(BoardInstant us) {
    // Integer division rounds towards zero, so a negative remainder takes one more off:
    // microsecond -1 falls in millisecond -1, not 0.
    return QDateTime::fromMSecsSinceEpoch(us / 1000 - (us % 1000 < 0 ? 1 : 0)).toLocalTime();
}

BoardInstant boardInstantFromMs(int64_t ms) {
    return ms * 1000;
}

QString boardInstantToIso(BoardInstant us) {
    // Rounding down keeps micros within 0 to 999 before 1970 too: -1 gives ms -1 and micros 999,
    // printed as .999999.
    const int64_t ms = us / 1000 - (us % 1000 < 0 ? 1 : 0);
    const int micros = static_cast<int>(us - ms * 1000);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits to follow the milliseconds: 1500 microseconds end in .001500Z.
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<BoardInstant> boardInstantFromIso(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d{1,9}))?)?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Parts of the time that are left out capture nothing and read as 0, so a bare date means
    // midnight.
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    if (!date.isValid() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    QString frac = m.captured(7);
    // A fraction of 5 becomes 500000 and 123456789 becomes 123456: digits past the microseconds
    // are cut, not rounded.
    frac = (frac + QStringLiteral("000000")).left(6);
    const int64_t fracUs = frac.toLongLong();
    const QTime time(h, mi, s);
    const QString zone = m.captured(8);
    QDateTime dt;
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z") || zone == QLatin1String("z")) {
        dt = QDateTime(date, time, QTimeZone::utc());
    } else {
        QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int offH = digits.left(2).toInt(), offM = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        // An offset of +05:30 gives 19800 seconds and -0330 gives -12600.
        dt = QDateTime(date, time, QTimeZone(sign * (offH * 3600 + offM * 60)));
    }
    if (!dt.isValid()) return std::nullopt;
    // time carries whole seconds only, so the fraction is added here and keeps its microseconds.
    return dt.toMSecsSinceEpoch() * 1000 + fracUs;
}

DrawCmdList BoardSession::drawCmds() const {
    DrawCmds out;
    out.reserve(cmds->size());
    for (const auto& tc : *cmds) out.push_back(tc.c);
    return makeDrawCmdList(std::move(out));
}

// The binary search needs cmds in ascending time. With stamps 0, 500, 500 and 900, an ms of 500
// gives the first three commands.
DrawCmdList BoardSession::commandsAt(double ms) const {
    const auto& list = *cmds;
    const auto end = std::upper_bound(list.begin(), list.end(), ms,
                                      [](double v, const TimedCmd& tc) { return static_cast<double>(tc.t) > v; });
    if (end == list.begin()) return emptyDrawCmdList();
    DrawCmds out;
    out.reserve(static_cast<size_t>(end - list.begin()));
    for (auto it = list.begin(); it != end; ++it) out.push_back(it->c);
    return makeDrawCmdList(std::move(out));
}

BoardSession BoardSession::copyWith(std::optional<int64_t> newId) const {
    BoardSession s = *this;
    // Without a newId the copy keeps the id it has; the command and clip lists are shared with the
    // original, not duplicated.
    if (newId) s.id = newId;
    return s;
}

Json BoardSession::toJson() const {
    Json j;
    j["v"] = v;
    j["mode"] = boardModeName(mode);
    j["startedAt"] = boardInstantToIso(startedAt).toStdString();
    j["title"] = title.toStdString();
    if (remoteId) j["remoteId"] = remoteId->toStdString();
    Json list = Json::array();
    for (const auto& tc : *cmds) list.push_back(tc.toJson());
    j["cmds"] = std::move(list);
    Json clipList = Json::array();
    for (const auto& c : *clips) clipList.push_back(c.toJson());
    j["clips"] = std::move(clipList);
    return j;
}

std::string BoardSession::encode() const {
    return toJson().dump();
}

std::optional<BoardSession> BoardSession::decode(std::string_view text, std::optional<int64_t> id) {
    try {
        // Stored rows and chat files are ours, but a damaged one must not take the app down:
        // a depth limit keeps a pathological nesting from exhausting the parser's stack.
        if (!jsonNestingWithin(text, 32)) return std::nullopt;
        const Json j = Json::parse(text.begin(), text.end(), nullptr, true, false);
        if (!j.is_object()) return std::nullopt;
        BoardSession s;
        s.id = id;
        // Text without a version reads as 0, not as the struct's default of 2.
        s.v = 0;
        if (const Json* v = member(j, "v", &Json::is_number)) {
            const double d = v->get<double>();
            if (!(d < 3)) return std::nullopt; // a later format is refused, never partly read
            // The lower bound keeps the cast within int; a version of 2.9 is accepted and becomes
            // 2.
            s.v = static_cast<int>(std::max(-2147483648.0, std::trunc(d)));
        }
        s.mode = BoardMode::practice;
        if (const Json* m = member(j, "mode", &Json::is_string)) s.mode = boardModeFromName(m->get<std::string>());
        const Json* started = member(j, "startedAt", &Json::is_string);
        // A start that is missing or does not parse becomes 0 instead of refusing the session.
        s.startedAt =
            boardInstantFromIso(started ? QString::fromStdString(started->get<std::string>()) : QString()).value_or(0);
        if (const Json* t = member(j, "title", &Json::is_string))
            s.title = QString::fromStdString(t->get<std::string>());
        if (const Json* r = member(j, "remoteId", &Json::is_string))
            s.remoteId = QString::fromStdString(r->get<std::string>());
        auto clips = std::make_shared<std::vector<BoardClip>>();
        if (const Json* cl = member(j, "clips", &Json::is_array))
            for (const auto& e : *cl) {
                // An entry that is not an object refuses the session; one for which fromJson()
                // gives nothing is only left out.
                if (!e.is_object()) return std::nullopt;
                if (auto c = BoardClip::fromJson(e)) clips->push_back(std::move(*c));
            }
        auto cmds = std::make_shared<std::vector<TimedCmd>>();
        if (const Json* cs = member(j, "cmds", &Json::is_array))
            for (const auto& e : *cs) {
                if (!e.is_object()) return std::nullopt;
                if (auto tc = TimedCmd::fromJson(e)) cmds->push_back(std::move(*tc));
            }
        s.cmds = std::move(cmds);
        s.clips = std::move(clips);
        return s;
    } catch (const DecodeError&) {
        // DecodeError does not derive from std::exception, so the last handler would not catch it.
        return std::nullopt;
    } catch (const DrawCmdJsonError&) {
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quirn::whiteboard
