/*
 * Keeps the list of chat threads and stores it as one JSON document, with board, clip and picture
 * files beside it. load() has to come first, or a save would write over the stored list; it ends
 * by showing the active thread or a fresh one. From then on the live lines in the app state are
 * the working copy, and snapshot() copies them back into the active thread before a switch or a
 * save. When a turn ends, closeTurn() makes a card of what the board drew. Coroutines check
 * `alive_` after a wait before they touch the store again.
 */
#include "chat/chat_threads.h"

#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/on_pool.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "whiteboard/board_replay.h"
#include "whiteboard/live_board.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace quirn::chat {

namespace {

QString real(double v) {
    QString s = QString::number(v, 'f', 6);
    while (s.endsWith(QLatin1Char('0')) && !s.endsWith(QStringLiteral(".0"))) s.chop(1);
    return s;
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Names the store itself gives its picture and clip files; a stored name of any other form never
// reaches the file system.
bool isPictureName(const QString& name) {
    static const QRegularExpression form(QStringLiteral("^chat_(photo|ink)_[0-9a-z]+_[0-9]+$"));
    return form.match(name).hasMatch();
}

bool isClipName(const QString& name) {
    static const QRegularExpression form(QStringLiteral("^chat_clip_[0-9a-z]+_[0-9]+_[0-9]+$"));
    return form.match(name).hasMatch();
}

} // namespace

// An id goes into file names and into the wildcard patterns of deleteFilesOf(), so it may hold no
// slash, dot, underscore or wildcard. The ids openFresh() makes fit: even the largest qint64 has
// 13 digits in base 36.
bool ChatThreads::isFileSafeId(const QString& id) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-z]{1,20}$"));
    return form.match(id).hasMatch();
}

ChatThreads::ChatThreads(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    try {
        folder_ = resolveSupportDir();
    } catch (const std::exception& e) {
        folder_ = QDir::tempPath();
        debugPrint(QStringLiteral("[chat] no support folder: %1").arg(errorText(e)));
    }
    // Set as a TurnOverHook object and not a lambda, so that dispose() can tell by type and
    // pointer whether the hook is still this store's.
    state_.brioEvents().onTurnOver = TurnOverHook{this};
}

// `alive_` goes false before anything else, so a coroutine resumed later sees it through its own
// copy of the shared pointer and leaves the members alone.
ChatThreads::~ChatThreads() {
    *alive_ = false;
    if (!disposed_) dispose();
}

// A token held by a file operation from its first line to its end, so tests can wait for the work
// started without being awaited; an operation counts while any holder of its token lives.
std::shared_ptr<void> ChatThreads::busy() {
    auto token = std::make_shared<int>(0);
    std::erase_if(work_, [](const std::weak_ptr<void>& w) { return w.expired(); });
    work_.push_back(token);
    return token;
}

int ChatThreads::pendingFileWork() const {
    return int(std::count_if(work_.begin(), work_.end(), [](const std::weak_ptr<void>& w) { return !w.expired(); }));
}

// A QCoro task starts running when it is called and goes on after its handle is destroyed, so
// taking the task and dropping it is all that unawaited work needs.
void ChatThreads::track(QCoro::Task<void>) {}

// Each result is greater than the one before, even when the clock stands still or goes back: two
// calls at wall time 5 ms give 5000 and 5001. Thread ids rely on this as well as file names.
qint64 ChatThreads::nowMicros() {
    // Two files named in one millisecond still get names of their own.
    qint64 us = Clock::instance().wallMs() * 1000;
    if (us <= lastMicros_) us = lastMicros_ + 1;
    lastMicros_ = us;
    return us;
}

// The pointer is borrowed from `threads_`, so it must not be kept across a wait or a removal. It
// is null too when the active id names no thread.
ChatThread* ChatThreads::active() const {
    if (!activeId_) return nullptr;
    auto t = find(*activeId_);
    return t.get();
}

std::shared_ptr<ChatThread> ChatThreads::find(const QString& id) const {
    for (const auto& t : threads_)
        if (t->id == id) return t;
    return nullptr;
}

std::vector<std::shared_ptr<ChatThread>> ChatThreads::ordered() const {
    std::vector<std::shared_ptr<ChatThread>> out = threads_;
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->updatedAt > b->updatedAt; });
    return out;
}

// --- load -----------------------------------------------------------------------------------------

QCoro::Task<void> ChatThreads::load() {
    if (loaded_) co_return;
    auto alive = alive_;
    const QString path = pathOf(kThreadsFile);
    std::optional<QByteArray> bytes;
    try {
        auto reading = readFileBytes(path);
        bytes = co_await reading;
        if (!*alive) co_return;
        // A file that exists but gives no bytes is told apart from a missing one: the throw leads
        // to the handler that sets `keepAside_`, so the next save does not overwrite it.
        if (!bytes && QFile::exists(path)) throw std::runtime_error("the file exists but cannot be read");
        if (!bytes) {
            debugPrint(QStringLiteral("[chat] load: nothing stored (web=false, opfs=false)"));
        } else {
            debugPrint(
                QStringLiteral("[chat] load: %1 chars (web=false, opfs=false)").arg(QString::fromUtf8(*bytes).size()));
            const Json doc = Json::parse(bytes->constBegin(), bytes->constEnd());
            auto list = doc.is_object() ? doc.find("threads") : doc.end();
            if (!doc.is_object() || list == doc.end() || !list->is_array()) {
                keepAside_ = true;
                debugPrint(QStringLiteral("[chat] load: stored document has no thread list"));
            } else {
                int total = 0, unreadable = 0, skippedMessages = 0;
                for (const Json& e : *list) {
                    ++total;
                    auto thread = ChatThread::fromJson(e, &skippedMessages);
                    if (!thread) {
                        ++unreadable;
                        continue;
                    }
                    threads_.push_back(std::make_shared<ChatThread>(std::move(*thread)));
                }
                auto active = doc.find("activeId");
                if (active != doc.end() && active->is_string())
                    activeId_ = QString::fromStdString(active->get<std::string>());
                else if (active != doc.end() && !active->is_null())
                    ++unreadable; // a wrongly typed active id counts as a damaged part of the file
                // Whatever could not be read stays on disk beside the next save.
                if (unreadable > 0 || skippedMessages > 0) keepAside_ = true;
                debugPrint(QStringLiteral("[chat] load: %1 of %2 threads%3, active=%4")
                               .arg(threads_.size())
                               .arg(total)
                               .arg(unreadable ? QStringLiteral(" (%1 unreadable)").arg(unreadable) : QString())
                               .arg(activeId_.value_or(QStringLiteral("null"))));
            }
        }
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        // Bytes in hand mean that the parsing failed, not the reading; without them there is
        // something to keep only if the file exists.
        keepAside_ = bytes.has_value() || QFile::exists(path);
        debugPrint(QStringLiteral("[chat] could not read threads: %1").arg(errorText(e)));
    }
    // Set after a failed read too, so the store is usable with what it has. An active id that
    // names no loaded thread also leads to openFresh(), which replaces it.
    loaded_ = true;
    if (ChatThread* a = active())
        restoreLive(*a);
    else
        openFresh();
    emit changed();
}

void ChatThreads::openFresh() {
    const qint64 us = nowMicros();
    auto t = std::make_shared<ChatThread>(base36(us), QStringLiteral("New conversation"), QDateTime::currentDateTime());
    threads_.push_back(t);
    activeId_ = t->id;
    state_.brioEvents().chatMessages.clear();
    state_.notifyListeners();
}

// The lines show at once, and the board follows when its file is read. The thread goes to
// loadBoard() as a shared pointer, so it outlives a removal during the read.
void ChatThreads::restoreLive(ChatThread& thread) {
    state_.brioEvents().chatMessages = thread.messages;
    state_.notifyListeners();
    track(loadBoard(find(thread.id)));
}

QCoro::Task<void> ChatThreads::loadBoard(std::shared_ptr<ChatThread> thread) {
    const auto working = busy();
    if (!thread || thread->board || !isFileSafeId(thread->id)) co_return;
    auto alive = alive_;
    try {
        auto reading = readFileBytes(pathOf(boardFileName(thread->id)));
        const std::optional<QByteArray> text = co_await reading;
        if (!*alive) co_return;
        if (!text) {
            debugPrint(QStringLiteral("[chatclip] load: no board doc for %1").arg(thread->id));
        } else {
            auto board = whiteboard::BoardSession::decode(std::string_view(text->constData(), size_t(text->size())));
            if (!board) throw std::runtime_error("the board file is not a board session");
            // Clip names come from the file: only our own names are kept as names.
            auto clips = std::make_shared<std::vector<whiteboard::BoardClip>>(*board->clips);
            // Only the name goes: the clip stays in the list, because closeTurn() matches clips by
            // their index.
            for (auto& c : *clips)
                if (!isClipName(c.name)) c.name.clear();
            board->clips = clips;
            const auto named =
                std::count_if(clips->begin(), clips->end(), [](const auto& c) { return !c.name.isEmpty(); });
            thread->board = std::move(*board);
            debugPrint(QStringLiteral("[chatclip] load: %1 clips, %2 with a file").arg(clips->size()).arg(named));
        }
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        debugPrint(QStringLiteral("[chat] could not read board: %1").arg(errorText(e)));
    }
    emit changed();
}

// --- snapshot and save ----------------------------------------------------------------------------

void ChatThreads::snapshot() {
    ChatThread* t = active();
    if (!t) return;
    const std::vector<ChatMessage>& live = state_.brioEvents().chatMessages;
    if (t->messages.size() == live.size()) {
        // The lines are kept by value: a folded tutor line that grew is copied over as it is now.
        t->messages = live;
        return;
    }
    t->messages = live;
    t->title = ChatThread::titleFrom(t->messages);
    if (!t->messages.empty()) t->updatedAt = QDateTime::currentDateTime();
}

void ChatThreads::scheduleSave() {
    if (disposed_) return;
    saveTimer_ = Clock::instance().after(kSaveDelayMs, [this] {
        // The save drops the timer that runs this callback: nothing of the callback is used after.
        ChatThreads* self = this;
        self->track(self->save());
    });
}

// The document text is complete before the first wait, so changes made while it is being written
// do not mix into it; they need a save of their own.
QCoro::Task<void> ChatThreads::save() {
    saveTimer_.reset();
    snapshot();
    Json doc = Json::object();
    doc["activeId"] = activeId_ ? Json(activeId_->toStdString()) : Json(nullptr);
    Json list = Json::array();
    for (const auto& t : threads_) list.push_back(t->toJson());
    doc["threads"] = std::move(list);
    const QString text = QString::fromStdString(doc.dump());
    auto writing = writeDocument(text, int(threads_.size()));
    co_await writing;
}

// Only the newest waiting text is parked. While A is being written, B and then C arrive: C
// replaces B in `nextDocument_`, both calls return at once, and the loop of the first call writes
// C after A.
QCoro::Task<void> ChatThreads::writeDocument(QString text, int threadCount) {
    const auto working = busy();
    // One write at a time, the newest text last: an older save never lands after a newer one.
    if (writing_) {
        nextDocument_ = std::make_pair(std::move(text), threadCount);
        co_return;
    }
    writing_ = true;
    auto alive = alive_;
    std::optional<std::pair<QString, int>> next = std::make_pair(std::move(text), threadCount);
    while (next) {
        const auto [doc, count] = std::move(*next);
        next.reset();
        const QString path = pathOf(kThreadsFile);
        try {
            // The rename comes before the write, and a failed one throws past it, so the
            // unreadable file is not overwritten and `keepAside_` stays set for the next try. Once
            // the flag is cleared, later saves write straight to the path.
            if (keepAside_ && QFile::exists(path)) {
                const QString aside = QStringLiteral("%1.unreadable-%2").arg(path).arg(nowMicros());
                if (!QFile::rename(path, aside))
                    throw std::runtime_error("the unreadable document could not be kept aside");
                debugPrint(QStringLiteral("[chat] kept the unreadable document as %1").arg(QDir(aside).dirName()));
            }
            keepAside_ = false;
            const quint64 number = ++documentsAsked_;
            // The job takes copies and the shared `documentOrder_` but not `this`, so it can still
            // finish on the pool after the store is destroyed.
            auto writing =
                onPool([order = documentOrder_, number, path, doc] { return landDocument(*order, number, path, doc); });
            const QString failure = co_await writing;
            if (!*alive) co_return;
            if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
            ++writes_;
            debugPrint(QStringLiteral("[chat] save: %1 threads, %2 chars").arg(count).arg(doc.size()));
        } catch (const std::exception& e) {
            if (!*alive) co_return;
            debugPrint(QStringLiteral("[chat] could not write threads: %1").arg(errorText(e)));
        }
        // Reached after a failed write too: the failed text is not tried again, but a parked one
        // still gets its turn.
        next = std::move(nextDocument_);
        nextDocument_.reset();
    }
    writing_ = false;
}

// Numbers follow the order in which writes are asked for; under the lock, a number not above
// `landed` is dropped and reported as success. If write 4 is still on the pool when dispose()
// lands 5, write 4 then finds 5 and leaves the file alone. `landed` moves only after a successful
// write, so a failed 5 does not block 4.
QString ChatThreads::landDocument(DocumentOrder& order, quint64 number, const QString& path, const QString& doc) {
    std::lock_guard lock(order.mutex);
    if (number <= order.landed) return {};
    try {
        writeFileStringNow(path, doc);
    } catch (const std::exception& e) {
        return errorText(e);
    }
    order.landed = number;
    return {};
}

// --- switching threads ----------------------------------------------------------------------------

void ChatThreads::endSession() {
    if (state_.brio().brioConnected) state_.brio().brioDisconnect();
    state_.boardSessions().endChatBoardRecording();
}

// snapshot() runs first because emptiness is judged by a thread's own lines, and those of the
// active thread may lag behind the live ones. An empty thread is reused, so repeated calls do not
// pile up blank ones; if it is the active one, open() returns at once.
void ChatThreads::startNew() {
    snapshot();
    for (const auto& t : threads_) {
        if (t->messages.empty()) {
            open(t->id);
            return;
        }
    }
    endSession();
    openFresh();
    emit changed();
    scheduleSave();
}

// The order matters: snapshot() writes to the thread that `activeId_` names, so it has to run
// before the id changes, or the old conversation's lines would land in the opened thread.
void ChatThreads::open(const QString& id) {
    if (activeId_ == id) return;
    snapshot();
    auto t = find(id);
    if (!t) return;
    endSession();
    activeId_ = id;
    restoreLive(*t);
    emit changed();
    scheduleSave();
}

void ChatThreads::remove(const QString& id) {
    const bool wasActive = activeId_ == id;
    const auto before = threads_.size();
    // The thread leaves the list before its successor is picked, so ordered() cannot return it.
    // The most recently updated one left becomes active, and with none left a fresh thread takes
    // its place.
    std::erase_if(threads_, [&](const auto& t) { return t->id == id; });
    if (threads_.size() != before) track(deleteFilesOf(id));
    if (wasActive) {
        endSession();
        if (!threads_.empty()) {
            auto next = ordered().front();
            activeId_ = next->id;
            restoreLive(*next);
        } else {
            openFresh();
        }
    }
    emit changed();
    scheduleSave();
}

QCoro::Task<void> ChatThreads::deleteFilesOf(QString id) {
    const auto working = busy();
    if (!isFileSafeId(id)) co_return;
    // Every file of the thread goes with it: its board, its clips and its pictures.
    const QDir dir(folder_);
    // The underscore after the id closes it off: files of thread "ab" match `chat_clip_ab_*`,
    // those of "abc" do not.
    QStringList names{boardFileName(id)};
    for (const QString& pattern :
         {QStringLiteral("chat_clip_%1_*"), QStringLiteral("chat_photo_%1_*"), QStringLiteral("chat_ink_%1_*")})
        names += dir.entryList({pattern.arg(id)}, QDir::Files);
    auto alive = alive_;
    for (const QString& name : names) {
        // The loop itself needs only locals, so it carries on deleting after the store is
        // destroyed; the cache is a member and needs the check.
        if (*alive) std::erase_if(pictureCache_, [&](const auto& e) { return e.first == name; });
        auto deleting = deleteFile(dir.filePath(name));
        co_await deleting;
    }
}

// --- turn over to card ----------------------------------------------------------------------------

void ChatThreads::onTurnOver() {
    settleThenClose(0);
}

// Looks again after each settling, at most kBoardWaits times more; then the turn is closed even if
// the board is still drawing, so the card is not held back without end.
void ChatThreads::settleThenClose(int waits) {
    auto alive = alive_;
    state_.brioEvents().afterTurnSettles([this, alive, waits] {
        if (!*alive) return;
        // The speech fell quiet while the board still draws the turn's last steps: the card waits
        // for them, or it would show the board cut short of what the live board drew.
        if (state_.filum().liveBoard().isDrawing() && waits < kBoardWaits) return settleThenClose(waits + 1);
        closeTurn();
    });
}

double ChatThreads::lastBoardMs(const ChatThread& thread) const {
    for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it)
        if (it->boardToMs) return *it->boardToMs;
    return 0;
}

// Makes a card of the stretch of board time the turn added. With the last card ending at 4000 and
// a board now 9500 long, the card covers 4000 to 9500; a turn that leaves the length at 4000 gets
// none. The thread's board is replaced only after these checks, so a turn without a card leaves it
// as it was.
void ChatThreads::closeTurn() {
    AppStateBrioEvents& events = state_.brioEvents();
    events.chatBoardTurn = false;
    auto thread = activeId_ ? find(*activeId_) : nullptr;
    if (!thread) return;
    std::optional<whiteboard::BoardSession> snap = state_.boardSessions().snapshotChatBoard();
    if (!snap || snap->cmds->empty()) return;
    // A conversation taken up again on a fresh board (a new connection, a restart) goes on below
    // the board it had: its earlier cards keep showing what they showed.
    const int generation = state_.filum().liveBoard().generation();
    // The base is fixed the first time a turn closes for this thread and board generation. Taking
    // `thread->board` anew each turn would join the drawing to itself, since that board by then
    // already holds this generation's steps.
    if (!continued_ || continued_->thread != thread->id || continued_->generation != generation)
        continued_ = Continued{thread->id, generation, thread->board};
    int clipBase = 0;
    if (continued_->base) {
        clipBase = int(continued_->base->clips->size());
        snap = whiteboard::boardContinued(*continued_->base, *snap);
    }
    const double to = double(snap->length());
    const double from = lastBoardMs(*thread);
    if (to <= from) {
        debugPrint(QStringLiteral("[chatboard] turn drew nothing new \u2014 to=%1 from=%2").arg(real(to), real(from)));
        return;
    }
    // The board can have grown without a step of the turn's own, so the time range alone does not
    // earn a card.
    if (events.turnBoardSteps == 0) {
        debugPrint(
            QStringLiteral("[chatboard] turn drew no step of its own \u2014 to=%1 from=%2").arg(real(to), real(from)));
        return;
    }
    // Clips the earlier cards already wrote keep their files: the snapshot's copies come unnamed.
    if (thread->board) {
        auto clips = std::make_shared<std::vector<whiteboard::BoardClip>>(*snap->clips);
        const auto& old = *thread->board->clips;
        // A clip is taken as the same one only when index and `atMs` agree. Without the copied
        // names, saveBoard() would write those clips to disk again under new names.
        for (size_t i = 0; i < clips->size() && i < old.size(); ++i)
            if ((*clips)[i].name.isEmpty() && !old[i].name.isEmpty() && (*clips)[i].atMs == old[i].atMs)
                (*clips)[i].name = old[i].name;
        snap->clips = clips;
    }
    thread->board = std::move(*snap);
    // Has to come before snapshot(), which copies the live lines into the thread: lastBoardMs()
    // looks there for the end of the newest card on the next turn.
    state_.boardSessions().addChatBoardMessage(from, to, clipBase);
    snapshot();
    track(saveBoard(thread));
    emit changed();
    scheduleSave();
}

// Clip files are written first and the board document last, so a clip gets a name in it only once
// its own write succeeded. The work runs on a copy, because a later turn may replace
// `thread->board` during a wait.
QCoro::Task<void> ChatThreads::saveBoard(std::shared_ptr<ChatThread> thread) {
    const auto working = busy();
    if (!thread || !thread->board || !isFileSafeId(thread->id)) co_return;
    auto alive = alive_;
    whiteboard::BoardSession board = *thread->board;
    auto clips = std::make_shared<std::vector<whiteboard::BoardClip>>(*board.clips);
    for (size_t i = 0; i < clips->size(); ++i) {
        whiteboard::BoardClip& c = (*clips)[i];
        // A named clip already has its file. One whose write fails below stays unnamed and is
        // tried again at the next save.
        if (!c.name.isEmpty() || c.bytes.isEmpty()) continue;
        const QString name = QStringLiteral("chat_clip_%1_%2_%3").arg(thread->id).arg(nowMicros()).arg(i);
        try {
            auto writing = writeFileBytes(pathOf(name), c.bytes);
            co_await writing;
            c.name = name;
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("[chat] could not write clip %1: %2").arg(i).arg(errorText(e)));
        }
        if (!*alive) co_return;
    }
    board.clips = clips;
    // The names reach the board in memory too, so the next card does not write them again.
    if (thread->board && thread->board->clips->size() == clips->size()) thread->board->clips = clips;
    try {
        const std::string json = board.encode();
        auto writing = writeFileString(pathOf(boardFileName(thread->id)), QString::fromStdString(json));
        co_await writing;
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        debugPrint(QStringLiteral("[chat] could not write board: %1").arg(errorText(e)));
    }
}

// --- pictures and clips ---------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> ChatThreads::attachPicture(QByteArray bytes, QString kind) {
    const auto working = busy();
    ChatThread* t = active();
    if (!t || !isFileSafeId(t->id) || (kind != QStringLiteral("photo") && kind != QStringLiteral("ink")))
        co_return std::nullopt;
    // Built before the wait, so a thread switch during the write does not change whose picture it
    // is. The form has to match isPictureName(), or pictureBytes() would refuse the name later.
    const QString name = QStringLiteral("chat_%1_%2_%3").arg(kind, t->id).arg(nowMicros());
    try {
        auto writing = writeFileBytes(pathOf(name), bytes);
        co_await writing;
        co_return name;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[chat] could not write %1: %2").arg(kind, errorText(e)));
        co_return std::nullopt;
    }
}

bool ChatThreads::pictureCached(const QString& name) const {
    return std::any_of(pictureCache_.begin(), pictureCache_.end(), [&](const auto& e) { return e.first == name; });
}

// The cache is asked first, and the file is read only for a name of the store's own form. A full
// cache drops the entry added longest ago, however often it was read.
QCoro::Task<std::optional<QByteArray>> ChatThreads::pictureBytes(QString name) {
    for (const auto& e : pictureCache_)
        if (e.first == name) co_return e.second;
    if (!isPictureName(name)) co_return std::nullopt;
    auto alive = alive_;
    const QString path = pathOf(name);
    auto reading = readFileBytes(path);
    std::optional<QByteArray> bytes = co_await reading;
    if (!bytes) {
        if (QFile::exists(path))
            debugPrint(QStringLiteral("[chat] could not read picture: %1 cannot be read").arg(name));
        co_return std::nullopt;
    }
    // Asked again after the wait, because another call for the same name may have filled the entry
    // meanwhile.
    if (*alive && !pictureCached(name)) {
        while (int(pictureCache_.size()) >= kPictureCacheSize) pictureCache_.pop_front();
        pictureCache_.emplace_back(name, *bytes);
    }
    co_return bytes;
}

// Clips are not cached, so each call reads the file again. A refused name, a missing file and a
// failed read all give none, logged as -1 bytes.
QCoro::Task<std::optional<QByteArray>> ChatThreads::clipBytes(QString name) {
    std::optional<QByteArray> bytes;
    if (isClipName(name)) {
        const QString path = pathOf(name);
        auto reading = readFileBytes(path);
        bytes = co_await reading;
        if (!bytes && QFile::exists(path))
            debugPrint(QStringLiteral("[chat] could not read clip: %1 cannot be read").arg(name));
    }
    debugPrint(QStringLiteral("[chatclip] read %1 \u2192 %2 bytes").arg(name).arg(bytes ? bytes->size() : -1));
    co_return bytes;
}

void ChatThreads::dispose() {
    if (disposed_) return;
    disposed_ = true;
    saveTimer_.reset();
    // A save parked behind a write still on its way would go with the store: it is written now.
    if (nextDocument_) {
        const auto [doc, count] = std::move(*nextDocument_);
        nextDocument_.reset();
        // Written right here and not on the pool, so that nothing has to resume later to finish
        // it. The higher number makes landDocument() drop an earlier write that gets its turn
        // afterwards.
        const QString failure = landDocument(*documentOrder_, ++documentsAsked_, pathOf(kThreadsFile), doc);
        if (failure.isEmpty()) {
            ++writes_;
            debugPrint(QStringLiteral("[chat] final save: %1 threads, %2 chars").arg(count).arg(doc.size()));
        } else {
            debugPrint(QStringLiteral("[chat] could not write threads: %1").arg(failure));
        }
    }
    auto& hook = state_.brioEvents().onTurnOver;
    // Another hook may have been put in since; only one that points to this store is cleared.
    if (const auto* mine = hook.target<TurnOverHook>(); mine && mine->store == this) hook = nullptr;
}

} // namespace quirn::chat
