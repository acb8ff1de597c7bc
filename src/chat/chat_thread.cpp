/*
 * Turns chat threads and their messages into JSON and back, and derives a thread's title and
 * preview from its messages. The typed member helpers treat a missing or null member as absent and
 * throw WrongType for a wrong type; messageFromJson and ChatThread::fromJson each catch it, so a
 * bad message drops out alone while a bad member of the thread itself rejects the thread. Stamps
 * are written by localStamp and read by parseLocalStamp. The board and the caption lines are not
 * part of the stored form.
 */
#include "chat/chat_thread.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>

namespace quirn::chat {

namespace {

// A member of the wrong JSON type: the element it belongs to is skipped.
struct WrongType {};

// An explicit null counts as absent. The pointer leads into `map`, so it holds only while that
// object lives unchanged.
const Json* member(const Json& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> textMember(const Json& map, const char* key) {
    const Json* v = member(map, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw WrongType{};
    return QString::fromStdString(v->get<std::string>());
}

std::optional<double> numberMember(const Json& map, const char* key) {
    const Json* v = member(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) throw WrongType{};
    return v->get<double>();
}

// A missing or unparsable stamp becomes the present time and does not cost the message or thread;
// a member that is not a string still throws.
QDateTime stampMember(const Json& map, const char* key) {
    const std::optional<QString> text = textMember(map, key);
    if (!text) return QDateTime::currentDateTime();
    return parseLocalStamp(*text).value_or(QDateTime::currentDateTime());
}

} // namespace

QString localStamp(const QDateTime& at, int micros) {
    QString s = at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits, so the fraction is six digits long: millisecond 589 with micros 42
    // gives ".589042".
    if (micros > 0) s += QStringLiteral("%1").arg(micros % 1000, 3, 10, QChar('0'));
    return s;
}

// Walks one index `i` through the trimmed text, each helper moving it past what it accepted. The
// text has to be used up to its last character, so anything trailing makes the whole stamp
// unparsable.
std::optional<QDateTime> parseLocalStamp(const QString& text) {
    // Read by hand: a thousand stored lines each carry a stamp, and a pattern match plus
    // QDateTime's format parser cost most of a document's load.
    const QString t = text.trimmed();
    const qsizetype n = t.size();
    qsizetype i = 0;
    const auto digits = [&](int count, int& out) {
        if (i + count > n) return false;
        int v = 0;
        for (int k = 0; k < count; ++k) {
            const QChar c = t[i + k];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            v = v * 10 + (c.unicode() - '0');
        }
        out = v;
        i += count;
        return true;
    };
    const auto expect = [&](char c) {
        if (i >= n || t[i] != QLatin1Char(c)) return false;
        ++i;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day) || !expect('T') ||
        !digits(2, hour) || !expect(':') || !digits(2, minute) || !expect(':') || !digits(2, second))
        return std::nullopt;
    int millis = 0;
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        int count = 0;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            // Only the first three digits count: milliseconds.
            if (count < 3) millis = millis * 10 + (t[i].unicode() - '0');
            ++count;
            ++i;
        }
        if (count == 0 || count > 9) return std::nullopt;
        // A short fraction is scaled up to milliseconds: ".5" reads as 5 with count 1, then
        // becomes 50 and 500. ".589042" stops at 589 and needs no scaling.
        for (int k = count; k < 3; ++k) millis *= 10;
    }
    std::optional<int> offset;
    if (i < n && t[i] == QLatin1Char('Z')) {
        offset = 0;
        ++i;
    } else if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        const bool minus = t[i] == QLatin1Char('-');
        ++i;
        int zh = 0, zm = 0;
        if (!digits(2, zh)) return std::nullopt;
        // The colon is optional, so the result is not checked: "+05:30" and "+0530" both give (5 *
        // 60 + 30) * 60 = 19800 seconds.
        expect(':');
        if (!digits(2, zm)) return std::nullopt;
        offset = (zh * 60 + zm) * 60 * (minus ? -1 : 1);
    }
    if (i != n) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    if (!offset) {
        // The system zone read once: a plain local QDateTime asks the C library, which looks the
        // zone file up on disk again for every stamp.
        static const QTimeZone zone = QTimeZone::systemTimeZone();
        return (zone.isValid() ? QDateTime(date, time, zone) : QDateTime(date, time)).addMSecs(millis);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, *offset).addMSecs(millis).toLocalTime();
}

QString base36(qint64 value) {
    return QString::number(value, 36);
}

ChatThread::ChatThread(QString id_, QString title_, QDateTime updatedAt_, std::vector<ChatMessage> messages_)
    : id(std::move(id_)), title(std::move(title_)), updatedAt(std::move(updatedAt_)), messages(std::move(messages_)) {}

// Optional members are written only when set, and messageFromJson reads their absence back as
// unset, false or 0. `boardToMs` decides for a card: without it neither the board range nor the
// clip range is stored.
Json messageToJson(const ChatMessage& m) {
    Json o = Json::object();
    o["text"] = m.text.toStdString();
    o["isUser"] = m.isUser;
    o["at"] = localStamp(m.at).toStdString();
    if (m.boardToMs) {
        // A board time that is not a number has no JSON form; the card then starts or ends at 0.
        const auto real = [](std::optional<double> v) { return v && std::isfinite(*v) ? *v : 0.0; };
        o["boardFrom"] = real(m.boardFromMs);
        o["boardTo"] = real(m.boardToMs);
        o["clipFrom"] = m.clipFrom;
        o["clipTo"] = m.clipTo;
    }
    if (m.inkFile) o["ink"] = m.inkFile->toStdString();
    if (m.isAttachment) o["attach"] = true;
    return o;
}

std::optional<ChatMessage> messageFromJson(const Json& map) {
    if (!map.is_object()) return std::nullopt;
    auto text = map.find("text");
    if (text == map.end() || !text->is_string()) return std::nullopt;
    try {
        ChatMessage m;
        m.text = QString::fromStdString(text->get<std::string>());
        // Unlike the other members, a flag of the wrong type reads as false and does not reject
        // the message.
        const auto flag = [&](const char* key) {
            auto it = map.find(key);
            return it != map.end() && it->is_boolean() && it->get<bool>();
        };
        m.isUser = flag("isUser");
        m.isAttachment = flag("attach");
        m.at = stampMember(map, "at");
        m.boardFromMs = numberMember(map, "boardFrom");
        m.boardToMs = numberMember(map, "boardTo");
        // Cuts the fraction and clamps before the cast, because converting a double outside the
        // range of int is undefined: 7.9 gives 7, 1e12 gives 2000000000, and a missing value gives
        // 0.
        const auto whole = [](std::optional<double> v) {
            return v && std::isfinite(*v) ? int(std::clamp(std::trunc(*v), -2.0e9, 2.0e9)) : 0;
        };
        m.clipFrom = whole(numberMember(map, "clipFrom"));
        m.clipTo = whole(numberMember(map, "clipTo"));
        m.inkFile = textMember(map, "ink");
        return m;
    } catch (const WrongType&) {
        return std::nullopt;
    }
}

Json ChatThread::toJson() const {
    Json o = Json::object();
    o["id"] = id.toStdString();
    o["title"] = title.toStdString();
    o["updatedAt"] = localStamp(updatedAt).toStdString();
    Json list = Json::array();
    for (const ChatMessage& m : messages) list.push_back(messageToJson(m));
    o["messages"] = std::move(list);
    return o;
}

// An absent or null `messages` gives an empty thread, whereas one that is not an array rejects the
// thread. `skippedMessages` is added to, not set, so one counter can run over several threads; the
// caller starts it at 0.
std::optional<ChatThread> ChatThread::fromJson(const Json& map, int* skippedMessages) {
    if (!map.is_object()) return std::nullopt;
    try {
        const std::optional<QString> id = textMember(map, "id");
        if (!id || id->isEmpty()) return std::nullopt;
        const QString title = textMember(map, "title").value_or(QStringLiteral("Conversation"));
        const QDateTime updatedAt = stampMember(map, "updatedAt");
        std::vector<ChatMessage> messages;
        if (const Json* list = member(map, "messages")) {
            if (!list->is_array()) throw WrongType{};
            for (const Json& e : *list) {
                if (auto m = messageFromJson(e))
                    messages.push_back(std::move(*m));
                else if (skippedMessages)
                    ++*skippedMessages;
            }
        }
        return ChatThread(*id, title, updatedAt, std::move(messages));
    } catch (const WrongType&) {
        return std::nullopt;
    }
}

QString ChatThread::cleaned(const QString& text) {
    QString s = text;
    const int mic = s.indexOf(QStringLiteral("🎤"));
    if (mic >= 0) s.remove(mic, QStringLiteral("🎤").size());
    return s.simplified();
}

// Takes the first cleaned user line of at least 4 characters that is not just a greeting. When
// none qualifies, say only "ok" and "hi!", the first non-empty line serves all the same.
QString ChatThread::titleFrom(const std::vector<ChatMessage>& messages) {
    // Anchored at both ends, so "hello!!" counts as a greeting but "hello, what is a prime" does
    // not.
    static const QRegularExpression greeting(
        QStringLiteral("^(hi|hey|hello|yo|hai|ok|okay|vanakkam|namaste|vanakam)\\b[\\s!?.,]*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList candidates;
    for (const ChatMessage& m : messages) {
        if (!m.isUser) continue;
        const QString c = cleaned(m.text);
        if (!c.isEmpty()) candidates.append(c);
    }
    if (candidates.isEmpty()) return QStringLiteral("New conversation");
    QString chosen = candidates.first();
    for (const QString& c : candidates) {
        if (c.size() >= 4 && !greeting.match(c).hasMatch()) {
            chosen = c;
            break;
        }
    }
    if (chosen.size() <= 48) return chosen;
    // 47 characters plus the ellipsis make 48, the longest title let through uncut above.
    return chosen.left(47) + QChar(0x2026);
}

// Goes from the newest message back and returns at the first spoken tutor line with text, so a
// card counts only when the whole thread has no such line. Student lines are looked at last, and a
// thread without usable text gives an empty string.
QString ChatThread::previewFrom(const std::vector<ChatMessage>& messages) {
    QString cardFallback;
    bool haveCard = false;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->isUser) continue;
        // The first card met is the newest; `haveCard` keeps an older one from replacing it, even
        // when the newest has no text.
        if (it->boardToMs) {
            if (!haveCard) {
                cardFallback = cleaned(it->text);
                haveCard = true;
            }
            continue;
        }
        const QString line = cleaned(it->captionLines.isEmpty() ? it->text : it->captionLines.last());
        if (!line.isEmpty()) return line;
    }
    if (!cardFallback.isEmpty()) return cardFallback;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!it->isUser) continue;
        const QString line = cleaned(it->text);
        if (!line.isEmpty()) return line;
    }
    return {};
}

} // namespace quirn::chat
