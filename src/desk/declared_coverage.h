#pragma once
// DeclaredCoverage: the student's own word on what they already know, per course and topic
// ("Not started", "Studied once", "Solid"), kept in "declared_coverage.json" directly in the
// platform's application-support folder (QUIRN_DATA_DIR does not move it), and turned into the
// seed that a plan preview and a plan creation send.
//
// The file is exactly {"12":{"345":2,"346":0}}: courses and topics in the order they were first
// loaded or declared, compact. Reading is lenient, entry by entry.
//
// What a student sets is never lost to the file: a level set while the file is still being read
// stays, and the file's entries fill in around it; a file that could not be read is kept beside
// as "declared_coverage.json.unreadable" before the first save writes over it; saves run one at a
// time through the atomic writeFileBytes, the newest last.
//
// UI thread only.
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quirn {

class PendingFlag;

enum class DeclaredLevel { notStarted, studiedOnce, solid };

class DeclaredCoverage : public QObject {
    Q_OBJECT
public:
    using Topics = std::vector<std::pair<qint64, DeclaredLevel>>;
    using Courses = std::vector<std::pair<qint64, Topics>>;

    DeclaredCoverage();
    ~DeclaredCoverage() override;

    static constexpr const char* kFileName = "declared_coverage.json";
    // The file's path, worked out afresh each time (the application-support folder).
    static QString filePath();

    // Reads the file once; a second call does nothing. Never fails.
    QCoro::Task<void> load();
    bool loaded() const { return loaded_; }
    // Completes once the first load has ended (at once when it has).
    QCoro::Task<void> whenLoaded();
    // Writes every declaration; never fails (a failure is a console line).
    QCoro::Task<void> save();

    // None clears the topic. Memory only; notifies.
    void setLevel(qint64 courseId, qint64 topicId, std::optional<DeclaredLevel> level);
    std::optional<DeclaredLevel> levelOf(qint64 courseId, qint64 topicId) const;
    int markedCount(qint64 courseId) const;
    // Topic id to level index, in the course's topic order; a new list owned by the caller.
    std::vector<std::pair<qint64, int>> seedFor(qint64 courseId) const;
    const Courses& courses() const { return courses_; }

    // The exact bytes a save writes.
    QByteArray encoded() const;
    // Console lines ("[coverage] ..."); debugPrint by default.
    std::function<void(const QString&)> print;

signals:
    void changed();

private:
    Topics* topicsOf(qint64 courseId);
    void line(const QString& text) const;

    Courses courses_;
    bool loaded_ = false;
    bool loading_ = false;
    bool keepUnreadable_ = false; // the last read failed: keep that file before writing over it
    std::vector<std::pair<qint64, qint64>> setDuringLoad_; // (course, topic) set while reading
    std::shared_ptr<PendingFlag> loadDone_;
    std::shared_ptr<PendingFlag> saving_;
    bool saveAgain_ = false;
};

} // namespace quirn
