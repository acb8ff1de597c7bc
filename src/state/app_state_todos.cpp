/*
 * Keeps the checklist in memory and mirrors it as JSON text in the preferences, and turns an exam
 * date into countdown text. Changes build a new list and pass through one replace step that stores
 * and notifies. Loading has to come before the first change, because a write puts the whole held
 * list over the stored one. Text that could not be fully read is held back until that first write
 * can back it up.
 */
#include "state/app_state_todos.h"

#include "platform/day_text.h"

#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"

#include <QtCore/QDateTime>

#include <nlohmann/json.hpp>

namespace quirn {

std::optional<TodoItem> TodoItem::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    TodoItem item;
    if (auto t = value.find("t"); t != value.end() && !t->is_null()) {
        if (!t->is_string()) return std::nullopt;
        item.text = QString::fromStdString(t->get<std::string>());
    }
    // A "d" of another kind, such as 1 or "true", reads as not done and does not cost the student
    // the item.
    if (auto d = value.find("d"); d != value.end()) item.done = d->is_boolean() && d->get<bool>();
    return item;
}

nlohmann::ordered_json TodoItem::toJson() const {
    nlohmann::ordered_json o;
    o["t"] = text.toStdString();
    o["d"] = done;
    return o;
}

DecodedTodos decodeTodos(const QString& stored) {
    DecodedTodos out;
    // With exceptions switched off, malformed text gives a discarded value, which is tested next,
    // instead of throwing.
    const nlohmann::json parsed = nlohmann::json::parse(stored.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        out.lostSomething = true;
        return out;
    }
    // Bad elements are skipped one by one: [{"t":"a"},5] gives the single open item "a" with
    // lostSomething set.
    for (const auto& element : parsed) {
        if (auto item = TodoItem::fromJson(element))
            out.items.append(*item);
        else
            out.lostSomething = true;
    }
    return out;
}

QString encodeTodos(const QList<TodoItem>& items) {
    // Starting from an explicit array makes an empty list encode as [] and not as null, which
    // decodeTodos would report as damaged.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : items) array.push_back(item.toJson());
    return QString::fromStdString(array.dump());
}

QString examCountdown(const QString& examDate, const QDate& today) {
    const QString text = examDate.trimmed();
    if (text.isEmpty()) return {};
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!when.isValid()) return {};
        date = when.toLocalTime().date();
    }
    return countdownText(date, today);
}

AppStateTodos::AppStateTodos(AppState& state) : state_(state) {}

void AppStateTodos::loadTodos() {
    if (loaded_) return;
    loaded_ = true; // a second call never reads again, even when this one finds nothing
    PreferenceStore* store = state_.prefs();
    if (!store) return;
    const std::optional<QString> stored = prefs::read(*store, prefs::kLocalTodos);
    if (!stored || stored->isEmpty()) return;
    DecodedTodos decoded = decodeTodos(*stored);
    // The full stored text is kept, not just the bad elements. This comes before the empty check
    // so that text with no readable item at all is also backed up later.
    if (decoded.lostSomething) unreadable_ = *stored;
    if (decoded.items.isEmpty()) return;
    todos_ = std::move(decoded.items);
    state_.notifyListeners();
}

void AppStateTodos::addTodo(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    QList<TodoItem> next = todos_;
    next.append(TodoItem{trimmed, false});
    replace(std::move(next));
}

void AppStateTodos::toggleTodo(int index) {
    // Checked before the copy, so a position left over from a longer list neither writes nor
    // notifies.
    if (index < 0 || index >= todos_.size()) return;
    QList<TodoItem> next = todos_;
    next[index] = next[index].copyWith(!next[index].done);
    replace(std::move(next));
}

void AppStateTodos::removeTodo(int index) {
    if (index < 0 || index >= todos_.size()) return;
    QList<TodoItem> next = todos_;
    next.removeAt(index);
    replace(std::move(next));
}

void AppStateTodos::replace(QList<TodoItem> next) {
    todos_ = std::move(next);
    persist();
    state_.notifyListeners();
}

void AppStateTodos::persist() {
    PreferenceStore* store = state_.prefs();
    if (!store) return;
    // Keep a damaged list's text before the first write replaces it; a failed backup keeps the
    // text waiting, and the list is still written so the student's change is not lost either.
    if (unreadable_ && prefs::write(*store, prefs::kLocalTodosUnread, *unreadable_)) unreadable_.reset();
    prefs::write(*store, prefs::kLocalTodos, encodeTodos(todos_));
}

} // namespace quirn
