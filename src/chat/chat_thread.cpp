#include "chat/chat_thread.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>

namespace quirn::chat {

namespace {

// A member of the wrong JSON type: the element it belongs to is skipped.
struct WrongType {};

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

QDateTime stampMember(const Json& map, const char* key) {
    const std::optional<QString> text = textMember(map, key);
    if (!text) return QDateTime::currentDateTime();
    return parseLocalStamp(*text).value_or(QDateTime::currentDateTime());
}

} // namespace

QString localStamp(const QDateTime& at, int micros) {
    QString s = at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros > 0) s += QStringLiteral("%1").arg(micros % 1000, 3, 10, QChar('0'));
    return s;
}

std::optional<QDateTime> parseLocalStamp(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!at.isValid()) return std::nullopt;
    const QString fraction = m.captured(2);
    if (!fraction.isEmpty()) at = at.addMSecs(fraction.left(3).leftJustified(3, QChar('0')).toInt());
    const QString zone = m.captured(3);
    if (!zone.isEmpty()) {
        int offset = 0;
        if (zone != QStringLiteral("Z")) {
            QString digits = zone.mid(1);
            digits.remove(QChar(':'));
            offset = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
            if (zone.startsWith(QChar('-'))) offset = -offset;
        }
        at.setOffsetFromUtc(offset);
        at = at.toLocalTime();
    }
    return at;
}

QString base36(qint64 value) {
    return QString::number(value, 36);
}

ChatThread::ChatThread(QString id_, QString title_, QDateTime updatedAt_, std::vector<ChatMessage> messages_)
    : id(std::move(id_)), title(std::move(title_)), updatedAt(std::move(updatedAt_)), messages(std::move(messages_)) {}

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
        const auto flag = [&](const char* key) {
            auto it = map.find(key);
            return it != map.end() && it->is_boolean() && it->get<bool>();
        };
        m.isUser = flag("isUser");
        m.isAttachment = flag("attach");
        m.at = stampMember(map, "at");
        m.boardFromMs = numberMember(map, "boardFrom");
        m.boardToMs = numberMember(map, "boardTo");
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

QString ChatThread::titleFrom(const std::vector<ChatMessage>& messages) {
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
    return chosen.left(47) + QChar(0x2026);
}

QString ChatThread::previewFrom(const std::vector<ChatMessage>& messages) {
    QString cardFallback;
    bool haveCard = false;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->isUser) continue;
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
