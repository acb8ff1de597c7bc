// A recorded tutor whiteboard: its commands with the board time each first appeared, narration
// clips, and the facts of the recording. Page boards live in the notebook store, chat boards in
// the chat files; both hold the same JSON text, format version 2, read all or nothing.
#pragma once

#include "whiteboard/draw_cmd_json.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quirn::whiteboard {

enum class BoardMode { lecture, practice };

BoardMode boardModeFromName(std::string_view name);
const char* boardModeName(BoardMode mode);
// The mode a new recording takes from the student's answer to the tutor's learning-style prompt.
BoardMode boardModeFromLearningChoice(const std::optional<QString>& choice);

struct BoardClip {
    double atMs = 0;
    QByteArray bytes; // Ogg Opus; never part of the JSON
    QString name;     // the clip's file in the chat store; empty until written
    int64_t durationMs = 0;

    Json toJson() const;
    static std::optional<BoardClip> fromJson(const Json& map); // none without a name
};

// Microseconds since the Unix epoch; shown in local time.
using BoardInstant = int64_t;
QDateTime boardInstantToLocal(BoardInstant us);
BoardInstant boardInstantFromMs(int64_t ms);
// ISO-8601 in UTC with milliseconds, microseconds only when not zero: 2025-03-14T09:26:53.589Z.
QString boardInstantToIso(BoardInstant us);
// Any ISO-8601 date-time (a missing zone is local time); none when it does not parse.
std::optional<BoardInstant> boardInstantFromIso(const QString& text);

struct BoardSession {
    std::optional<int64_t> id;
    int v = 2;
    BoardMode mode = BoardMode::practice;
    BoardInstant startedAt = 0;
    QString title;
    std::shared_ptr<const std::vector<TimedCmd>> cmds = std::make_shared<const std::vector<TimedCmd>>();
    std::shared_ptr<const std::vector<BoardClip>> clips = std::make_shared<const std::vector<BoardClip>>();
    std::optional<QString> remoteId;

    int64_t length() const { return cmds->empty() ? 0 : cmds->back().t; }
    bool isEmpty() const { return cmds->empty(); }
    bool canContinue() const { return remoteId && !remoteId->isEmpty(); }
    DrawCmdList drawCmds() const;
    // Every command stamped at most ms, in order; the shared empty list when none.
    DrawCmdList commandsAt(double ms) const;
    BoardSession copyWith(std::optional<int64_t> newId) const;

    // Throws DrawCmdJsonError when a number is not finite (the caller keeps its last good save).
    Json toJson() const;
    std::string encode() const;
    // None for anything malformed or of a later version; never throws.
    static std::optional<BoardSession> decode(std::string_view text, std::optional<int64_t> id = std::nullopt);
};

} // namespace quirn::whiteboard
