#pragma once
// ChatThread: one chat-mode conversation with Brio as the student keeps it: its lines, its title
// and age for the thread list, and (in memory only) the board its turns drew. The stored form is
// one compact object of the threads document; dates are local times without a zone.
#include "state/app_state_brio_events.h"
#include "whiteboard/board_session.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quirn::chat {

using Json = nlohmann::ordered_json;

// "2025-03-14T09:26:53.589" in local time, with three more digits when `micros` (0..999) is not 0.
QString localStamp(const QDateTime& at, int micros = 0);
// A local date-time as written above (a zone, when present, is honoured); none when unparsable.
std::optional<QDateTime> parseLocalStamp(const QString& text);
// Microseconds since the epoch in base 36 (0-9, then a-z).
QString base36(qint64 value);

struct ChatThread {
    QString id;
    QString title;
    QDateTime updatedAt;
    std::vector<ChatMessage> messages;
    std::optional<whiteboard::BoardSession> board;

    ChatThread(QString id, QString title, QDateTime updatedAt, std::vector<ChatMessage> messages = {});

    Json toJson() const;
    // The reading rules of a stored thread: none when it has no usable id or one of its own
    // members has the wrong type; a message with a wrongly typed member is skipped alone.
    // `skippedMessages` (optional) counts the messages left out.
    static std::optional<ChatThread> fromJson(const Json& map, int* skippedMessages = nullptr);

    // The first student line that is more than a greeting, cleaned and cut to 48 characters.
    static QString titleFrom(const std::vector<ChatMessage>& messages);
    // The thread row's second line: the newest spoken tutor line, else the newest card, else the
    // newest student line.
    static QString previewFrom(const std::vector<ChatMessage>& messages);
    // A line as titles and previews show it: the first "🎤" gone, white space collapsed and trimmed.
    static QString cleaned(const QString& text);
};

Json messageToJson(const ChatMessage& m);
// None for a message that is not an object, has no text or has a wrongly typed member.
std::optional<ChatMessage> messageFromJson(const Json& map);

} // namespace quirn::chat
