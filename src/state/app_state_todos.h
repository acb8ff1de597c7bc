#pragma once
// AppStateTodos: the student's own checklist inside AppState. It lives on this device only, as a
// compact JSON array of {"t": text, "d": done} objects in the preference "local_todos", and is
// read from there at most once per process, by whichever view asks first.
//
// The held list is never changed in place: each change builds a new list, replaces the held one,
// writes the whole list and notifies. Without a preference store the list lives in memory only.
//
// A stored list that is partly unreadable (an element that is not an object, a "t" that is not
// text, or text that is not JSON at all) loads what it can; what could not be read is copied
// under "local_todos_unread" before the first change writes over the stored text, so nothing the
// student typed is lost to a damaged file. UI thread only.
#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace quirn {

class AppState;

struct TodoItem {
    QString text;
    bool done = false;

    TodoItem copyWith(bool newDone) const { return {text, newDone}; }
    bool operator==(const TodoItem&) const = default;

    // A missing or null "t" is the empty text; any other kind than text is no todo (nullopt).
    // Done only for the JSON value true.
    static std::optional<TodoItem> fromJson(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;
};

// The result of reading the stored text: what loaded, and whether anything had to be skipped.
struct DecodedTodos {
    QList<TodoItem> items;
    bool lostSomething = false;
};
DecodedTodos decodeTodos(const QString& stored);
// The stored form: compact JSON, keys "t" then "d".
QString encodeTodos(const QList<TodoItem>& items);

// What a goal's countdown reads, counted in local calendar days between today and the exam's
// date: "today", "in 1 day", "in N days" or "passed"; empty when the date is absent or does not
// parse (a date-time with a zone counts on the local day it falls on).
QString examCountdown(const QString& examDate, const QDate& today);

class AppStateTodos {
public:
    explicit AppStateTodos(AppState& state);

    const QList<TodoItem>& todos() const { return todos_; }
    bool loaded() const { return loaded_; }

    // Fills the list from the preference, once per process (also when nothing is stored).
    void loadTodos();
    // Appends an open todo with the trimmed text; blank text does nothing.
    void addTodo(const QString& text);
    // Flip and remove by position; a position outside the list does nothing.
    void toggleTodo(int index);
    void removeTodo(int index);

private:
    void replace(QList<TodoItem> next);
    void persist();

    AppState& state_;
    QList<TodoItem> todos_;
    bool loaded_ = false;
    // The stored text when part of it could not be read, until it is kept under the backup key.
    std::optional<QString> unreadable_;
};

} // namespace quirn
