/*
 * Holds the declared levels in memory as ordered lists of courses and topics, and carries them to
 * and from one JSON file. load() merges the file into courses_, setLevel() edits that memory, and
 * save() encodes all of it and writes it out. The two coroutines meet through shared flags:
 * loadDone_ lets a save wait for the read to end, and saving_ lets overlapping saves share one
 * writer. Edits made during the read are remembered in setDuringLoad_, so the merge can tell them
 * from what the file says.
 */
#include "desk/declared_coverage.h"

#include "log/log.h"
#include "platform/file_error.h"
#include "platform/files.h"
#include "state/pending_flag.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

using Json = nlohmann::ordered_json;

// The whole key must parse: "12" gives 12, while "12a" and an empty key give none, and load() then
// skips just that entry.
std::optional<qint64> idOf(const std::string& key) {
    bool ok = false;
    const qint64 id = QString::fromStdString(key).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return id;
}

// The level of a file value, or none for one that does not fit. A number too large for an
// integer is a read failure, as the file is then not one we wrote.
std::optional<DeclaredLevel> fileLevel(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    qint64 whole = 0;
    if (value.is_number_float()) {
        // Truncation is towards zero, so 1.9 reads as 1, and -0.5 reads as 0 and is accepted.
        const double d = std::trunc(value.get<double>());
        // The bound lies just under the qint64 limit, which keeps the cast below defined. The
        // throw ends the whole load, unlike a small misfit such as 7, which drops one topic.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            throw std::runtime_error("a level is not a whole number: " + value.dump());
        whole = qint64(d);
    } else if (value.is_number_unsigned()) {
        // Anything above 2 becomes 3, so a huge unsigned value is never cast to qint64; 3 then
        // fails the range check below.
        whole = value.get<quint64>() > 2 ? 3 : qint64(value.get<quint64>());
    } else {
        // The parser stores non-negative integers as unsigned, so a negative one ends up here and
        // is dropped below.
        whole = value.get<qint64>();
    }
    // The file stores the enum's index, so reordering DeclaredLevel would change the meaning of
    // files already written.
    if (whole < 0 || whole > 2) return std::nullopt;
    return DeclaredLevel(whole);
}

} // namespace

DeclaredCoverage::DeclaredCoverage() {
    print = [](const QString& text) { debugPrint(text); };
}

DeclaredCoverage::~DeclaredCoverage() = default;

QString DeclaredCoverage::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') +
           QLatin1String(kFileName);
}

void DeclaredCoverage::line(const QString& text) const {
    if (print) print(text);
}

// The pointer leads into courses_ and is good only until a course is added, as that may move the
// vector's elements.
DeclaredCoverage::Topics* DeclaredCoverage::topicsOf(qint64 courseId) {
    for (auto& [id, topics] : courses_)
        if (id == courseId) return &topics;
    return nullptr;
}

// A second call during the read returns at once without waiting for it; a caller that needs the
// data awaits whenLoaded().
QCoro::Task<void> DeclaredCoverage::load() {
    if (loaded_ || loading_) co_return;
    loading_ = true;
    loadDone_ = std::make_shared<PendingFlag>();
    const QString path = filePath();
    if (QFile::exists(path)) {
        try {
            auto read = readFileBytes(path);
            const std::optional<QByteArray> bytes = co_await read;
            if (!bytes) throw std::runtime_error("the file could not be read");
            const Json file = Json::parse(bytes->constData(), bytes->constData() + bytes->size());
            if (file.is_object()) {
                for (const auto& [courseKey, courseValue] : file.items()) {
                    const std::optional<qint64> course = idOf(courseKey);
                    if (!course || !courseValue.is_object()) continue;
                    Topics fromFile;
                    for (const auto& [topicKey, value] : courseValue.items()) {
                        const std::optional<qint64> topic = idOf(topicKey);
                        if (!topic) continue;
                        if (const std::optional<DeclaredLevel> level = fileLevel(value))
                            fromFile.emplace_back(*topic, *level);
                    }
                    Topics* held = topicsOf(*course);
                    if (!held) {
                        courses_.emplace_back(*course, std::move(fromFile));
                        continue;
                    }
                    // The student marked this course while the file was read: what they set
                    // stands, and the file's other topics fill in around it.
                    Topics merged;
                    // Example: the file has 1:0, 2:2, 3:1, and during the read the student sets 2
                    // to 0, sets 9 to 2 and clears 3. The result is 1:0, 2:0, 9:2, in file order
                    // with new topics last.
                    for (const auto& [topic, level] : fromFile) {
                        const bool setNow = std::find(setDuringLoad_.begin(), setDuringLoad_.end(),
                                                      std::pair{*course, topic}) != setDuringLoad_.end();
                        if (!setNow) {
                            merged.emplace_back(topic, level);
                        } else {
                            const auto it = std::find_if(held->begin(), held->end(),
                                                         [&](const auto& t) { return t.first == topic; });
                            // A topic cleared during the read is listed in setDuringLoad_ but no
                            // longer held, so it is left out and the file's level does not return.
                            if (it != held->end()) merged.push_back(*it);
                        }
                    }
                    for (const auto& t : *held)
                        if (std::none_of(merged.begin(), merged.end(),
                                         [&](const auto& m) { return m.first == t.first; }))
                            merged.push_back(t);
                    *held = std::move(merged);
                }
            }
        } catch (const std::exception& error) {
            // Courses merged before the error stay in memory. The flag makes the next save copy
            // the file aside first.
            keepUnreadable_ = true;
            line(QStringLiteral("[coverage] could not read declarations: ") + QString::fromUtf8(error.what()));
        }
    }
    // The state is settled before changed() goes out, so a listener sees loaded() true and its own
    // setLevel() is not recorded as made during the read. Waiters are released last.
    setDuringLoad_.clear();
    loading_ = false;
    loaded_ = true;
    emit changed();
    // Moving the flag out leaves loadDone_ null, so later whenLoaded() calls finish at once.
    const std::shared_ptr<PendingFlag> done = std::move(loadDone_);
    done->complete(true);
}

QCoro::Task<void> DeclaredCoverage::whenLoaded() {
    // The local copy keeps the flag alive while waiting, since load() empties the member.
    if (const std::shared_ptr<PendingFlag> done = loadDone_) co_await done->wait();
}

QCoro::Task<void> DeclaredCoverage::save() {
    // A save before the file was read would write over declarations not read yet.
    if (loading_) {
        auto loadedYet = whenLoaded();
        co_await loadedYet;
    }
    // Nothing suspends between this test and setting saving_, so on the one UI thread two writers
    // cannot start together.
    if (const std::shared_ptr<PendingFlag> running = saving_) {
        // The write in flight is followed by one more with what memory holds by then.
        saveAgain_ = true;
        // The wait covers the repeat write too. Three calls during one write lead to a single
        // further write.
        co_await running->wait();
        co_return;
    }
    const auto flag = std::make_shared<PendingFlag>();
    saving_ = flag;
    do {
        // Cleared before encoding, so a request that arrives during the write is seen by the loop
        // test.
        saveAgain_ = false;
        const QString path = filePath();
        try {
            if (keepUnreadable_) {
                const QString kept = path + QStringLiteral(".unreadable");
                // QFile::copy does not overwrite, so an older kept copy has to go first.
                QFile::remove(kept);
                // A failed copy throws past the write, leaving the file untouched and the flag set
                // for the next save to try again.
                if (!QFile::copy(path, kept))
                    throw FileError(kept, QStringLiteral("could not keep the unreadable file"));
                keepUnreadable_ = false;
            }
            // The bytes are taken before the write suspends; later edits need another pass.
            auto write = writeFileBytes(path, encoded());
            co_await write;
        } catch (const std::exception& error) {
            line(QStringLiteral("[coverage] could not write declarations: ") + QString::fromUtf8(error.what()));
        }
    } while (saveAgain_);
    // Reset before completing, so a waiter that saves again on waking starts a write of its own.
    saving_.reset();
    flag->complete(true);
}

// The ordered JSON type keeps insertion order. A course whose topics were all cleared is still
// written, as "12":{}.
QByteArray DeclaredCoverage::encoded() const {
    Json out = Json::object();
    for (const auto& [course, topics] : courses_) {
        Json inner = Json::object();
        for (const auto& [topic, level] : topics) inner[std::to_string(topic)] = int(level);
        out[std::to_string(course)] = std::move(inner);
    }
    return QByteArray::fromStdString(out.dump());
}

void DeclaredCoverage::setLevel(qint64 courseId, qint64 topicId, std::optional<DeclaredLevel> level) {
    Topics* topics = topicsOf(courseId);
    if (!topics) {
        courses_.emplace_back(courseId, Topics{});
        // Taken after the append, which may have moved the list.
        topics = &courses_.back().second;
    }
    const auto it = std::find_if(topics->begin(), topics->end(), [&](const auto& t) { return t.first == topicId; });
    if (!level) {
        if (it != topics->end()) topics->erase(it);
    } else if (it != topics->end()) {
        it->second = *level;
    } else {
        topics->emplace_back(topicId, *level);
    }
    // Clears are recorded as well as sets. Duplicates do no harm, as load() tests only for
    // membership.
    if (loading_) setDuringLoad_.emplace_back(courseId, topicId);
    emit changed();
}

// None means the student said nothing about the topic, which differs from a declared notStarted.
std::optional<DeclaredLevel> DeclaredCoverage::levelOf(qint64 courseId, qint64 topicId) const {
    for (const auto& [id, topics] : courses_)
        if (id == courseId)
            for (const auto& [topic, level] : topics)
                if (topic == topicId) return level;
    return std::nullopt;
}

// Topics declared notStarted count too; only cleared or untouched ones do not.
int DeclaredCoverage::markedCount(qint64 courseId) const {
    for (const auto& [id, topics] : courses_)
        if (id == courseId) return int(topics.size());
    return 0;
}

// Topic 345 declared solid becomes the pair (345, 2); an unknown course gives an empty list.
std::vector<std::pair<qint64, int>> DeclaredCoverage::seedFor(qint64 courseId) const {
    std::vector<std::pair<qint64, int>> seed;
    for (const auto& [id, topics] : courses_)
        if (id == courseId)
            for (const auto& [topic, level] : topics) seed.emplace_back(topic, int(level));
    return seed;
}

} // namespace quirn
