#pragma once
// ChatThreads: the student's chat-mode conversations with Brio. It keeps the list of threads and
// the active one, mirrors the active thread into the live chat (`chatMessages`), stores everything
// in the support folder 2 s after the last change, and turns each finished tutor turn that drew
// on the chat board into a board card line.
//
// Files (support folder, names only from our own ids so stored text never picks a path):
//   "chat_threads.json"                  the threads document (compact, fixed key order)
//   "chat_board_{id}.json"               a thread's board as board session JSON
//   "chat_clip_{id}_{micros}_{index}"    one narration clip (Ogg Opus)
//   "chat_{photo|ink}_{id}_{micros}"     one attached picture
// A document that cannot be read whole is moved aside ("chat_threads.json.unreadable-{micros}")
// before the next save replaces it, so nothing the student had is lost to a bad file; removing a
// thread deletes its files.
//
// Every file failure is a "[chat]" debug line; the store stays usable. UI thread only.
#include "chat/chat_thread.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quirn {

class AppState;
class TimerHandle;

namespace chat {

class ChatThreads : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSaveDelayMs = 2000;
    static constexpr int kPictureCacheSize = 6;
    static inline const QString kThreadsFile = QStringLiteral("chat_threads.json");

    explicit ChatThreads(AppState& state, QObject* parent = nullptr);
    ~ChatThreads() override;

    QCoro::Task<void> load();
    bool loaded() const { return loaded_; }

    const std::vector<std::shared_ptr<ChatThread>>& threads() const { return threads_; }
    const std::optional<QString>& activeId() const { return activeId_; }
    ChatThread* active() const;
    // Newest `updatedAt` first.
    std::vector<std::shared_ptr<ChatThread>> ordered() const;

    void snapshot();
    void scheduleSave();
    bool savePending() const { return saveTimer_ != nullptr; }
    QCoro::Task<void> save();
    void startNew();
    void open(const QString& id);
    void remove(const QString& id);

    QCoro::Task<std::optional<QString>> attachPicture(QByteArray bytes, QString kind);
    QCoro::Task<std::optional<QByteArray>> pictureBytes(QString name);
    QCoro::Task<std::optional<QByteArray>> clipBytes(QString name);
    int cachedPictures() const { return int(pictureCache_.size()); }
    bool pictureCached(const QString& name) const;

    void dispose();

    // The folder the files live in (the support folder unless a test set another).
    QString folder() const { return folder_; }
    void setFolder(QString folder) { folder_ = std::move(folder); }
    QString pathOf(const QString& name) const { return folder_ + QLatin1Char('/') + name; }
    static QString boardFileName(const QString& id) { return QStringLiteral("chat_board_%1.json").arg(id); }
    // Whether an id may name files: base 36 digits only.
    static bool isFileSafeId(const QString& id);

    static constexpr int kBoardWaits = 40;
    // The closing of a chat turn once speech has settled (public for the page's tests).
    void closeTurn();
    // File work started without being waited for that has not finished yet (tests wait on it).
    int pendingFileWork() const;
    // Saves of the threads document so far that reached the disk.
    int writes() const { return writes_; }

signals:
    void changed();

private:
    struct TurnOverHook {
        ChatThreads* store;
        void operator()() const { store->onTurnOver(); }
    };

    void onTurnOver();
    // Closes the turn once speech has settled and the live board has stopped drawing; after
    // kBoardWaits settles of a board that never stops, closes it anyway.
    void settleThenClose(int waits);
    void openFresh();
    void restoreLive(ChatThread& thread);
    QCoro::Task<void> loadBoard(std::shared_ptr<ChatThread> thread);
    QCoro::Task<void> saveBoard(std::shared_ptr<ChatThread> thread);
    QCoro::Task<void> deleteFilesOf(QString id);
    QCoro::Task<void> writeDocument(QString text, int threadCount);
    void endSession();
    qint64 nowMicros();
    double lastBoardMs(const ChatThread& thread) const;
    std::shared_ptr<ChatThread> find(const QString& id) const;
    // Starts file work without waiting for it: the task runs on by itself.
    void track(QCoro::Task<void> task);
    std::shared_ptr<void> busy();

    AppState& state_;
    QString folder_;
    std::vector<std::shared_ptr<ChatThread>> threads_;
    std::optional<QString> activeId_;
    bool loaded_ = false;
    bool disposed_ = false;
    bool keepAside_ = false;
    std::unique_ptr<TimerHandle> saveTimer_;
    std::deque<std::pair<QString, QByteArray>> pictureCache_;
    qint64 lastMicros_ = 0;
    std::vector<std::weak_ptr<void>> work_;
    int writes_ = 0;
    bool writing_ = false;
    std::optional<std::pair<QString, int>> nextDocument_;
    // The threads document's writes land in the order they were asked for, whichever thread runs
    // them: a write that comes after a newer one has landed is dropped. The final save of
    // dispose() writes at once, beside a write still on the pool.
    struct DocumentOrder {
        std::mutex mutex;
        quint64 landed = 0;
    };
    std::shared_ptr<DocumentOrder> documentOrder_ = std::make_shared<DocumentOrder>();
    quint64 documentsAsked_ = 0;
    // Writes the document numbered `number` unless a later one landed: the failure's text, or
    // empty.
    static QString landDocument(DocumentOrder& order, quint64 number, const QString& path, const QString& doc);
    // The board a conversation had when the live board it is drawn on started: set by the first
    // card of each live board, none for a conversation that began on it.
    struct Continued {
        QString thread;
        int generation = 0;
        std::optional<whiteboard::BoardSession> base;
    };
    std::optional<Continued> continued_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace chat
} // namespace quirn
