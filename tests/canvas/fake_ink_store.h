#pragma once
// An in-memory notebook store for the edit engine's tests. Like the real store it applies each
// write the moment it arrives (saves append to the page and get the next id, deletes remove by
// id, inserts go before a stroke and move the page's later strokes to new ids); the answers to
// the engine are held back until the test releases them, in any order.
#include "ink/ink_edit_engine.h"
#include "ink/stroke_edit.h"
#include "ink/stroke_record.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quirn::test {

class FakeInkStore final : public InkStoreSink {
public:
    struct Row {
        int id;
        StoredStroke record;
    };
    struct Reply {
        bool isDelete = false;
        SaveTicket ticket = 0;
        int id = 0;
        bool failed = false;
        bool isInsert = false;
        std::vector<MovedStrokeId> moved;
    };

    InkEditEngine* engine = nullptr;
    std::map<int, std::vector<Row>> pages;
    std::deque<Reply> replies;
    // Decides whether the next write fails (nothing is stored then).
    std::function<bool()> failWrite = [] { return false; };
    bool answerAtOnce = false;
    int nextId = 100;
    int saves = 0;
    int deletes = 0;
    int unknownDeletes = 0;
    std::vector<int> savedPages;
    // Whether the store offers inserts, and how many it took (and refused, naming no stroke).
    bool inserts = false;
    int insertCount = 0;
    int badInserts = 0;

    bool canInsert() const override { return inserts; }
    void insertStroke(SaveTicket ticket, int page, const StrokePtr& stroke, int beforeId) override {
        ++insertCount;
        Reply reply{false, ticket, 0, failWrite(), true, {}};
        std::vector<Row>& rows = pages[page];
        auto at = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == beforeId; });
        if (at == rows.end()) {
            ++badInserts;
            reply.failed = true;
        }
        if (!reply.failed) {
            reply.id = nextId++;
            const std::size_t from = static_cast<std::size_t>(at - rows.begin());
            for (std::size_t k = from; k < rows.size(); ++k) {
                const int to = nextId++;
                reply.moved.emplace_back(rows[k].id, to);
                rows[k].id = to;
            }
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(from), Row{reply.id, toStoredStroke(*stroke)});
        }
        push(reply);
    }

    void saveStroke(SaveTicket ticket, int page, const StrokePtr& stroke) override {
        ++saves;
        savedPages.push_back(page);
        Reply reply{false, ticket, 0, failWrite(), false, {}};
        if (!reply.failed) {
            reply.id = nextId++;
            pages[page].push_back(Row{reply.id, toStoredStroke(*stroke)});
        }
        push(reply);
    }

    void deleteStroke(int storeId) override {
        ++deletes;
        Reply reply{true, 0, storeId, failWrite(), false, {}};
        if (!reply.failed) {
            bool found = false;
            for (auto& [page, rows] : pages) {
                auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == storeId; });
                if (it != rows.end()) {
                    rows.erase(it);
                    found = true;
                    break;
                }
            }
            if (!found) ++unknownDeletes;
        }
        push(reply);
    }

    void deletePage(int page) {
        std::map<int, std::vector<Row>> next;
        for (auto& [k, rows] : pages)
            if (k != page) next[k > page ? k - 1 : k] = std::move(rows);
        pages = std::move(next);
    }

    void movePage(int from, int to) {
        std::map<int, std::vector<Row>> next;
        for (auto& [k, rows] : pages) next[remapPageIndex(k, from, to)] = std::move(rows);
        pages = std::move(next);
    }

    // Releases the reply at `index` (0 is the oldest).
    void answer(std::size_t index) {
        Reply reply = replies[index];
        replies.erase(replies.begin() + static_cast<std::ptrdiff_t>(index));
        deliver(reply);
    }
    void answerAll() {
        while (!replies.empty()) answer(0);
    }
    void answerSomeShuffled(std::mt19937& rng, std::size_t count) {
        for (std::size_t i = 0; i < count && !replies.empty(); ++i)
            answer(std::uniform_int_distribution<std::size_t>(0, replies.size() - 1)(rng));
    }

    std::vector<int> idsOn(int page) const {
        std::vector<int> ids;
        if (auto it = pages.find(page); it != pages.end())
            for (const Row& r : it->second) ids.push_back(r.id);
        return ids;
    }

private:
    void push(const Reply& reply) {
        if (answerAtOnce)
            deliver(reply);
        else
            replies.push_back(reply);
    }
    void deliver(const Reply& reply) {
        if (reply.isDelete) {
            if (reply.failed)
                engine->strokeDeleteFailed(reply.id, "disk I/O error");
            else
                engine->strokeDeleted(reply.id);
        } else if (reply.failed) {
            engine->strokeSaveFailed(reply.ticket, "disk I/O error");
        } else if (reply.isInsert) {
            engine->strokeInserted(reply.ticket, reply.id, reply.moved);
        } else {
            engine->strokeSaved(reply.ticket, reply.id);
        }
    }
};

// Records what the engine tells the rest of the application.
class RecordingInkEvents final : public InkEventSink {
public:
    std::vector<std::pair<int, InkChange>> changes;
    std::vector<std::pair<int, std::vector<int>>> storedChanges;
    std::vector<std::string> failures;
    int recoveries = 0;

    void pageChanged(int page, InkChange change) override { changes.emplace_back(page, change); }
    void storedInkChanged(int page, const std::vector<int>& ids) override { storedChanges.emplace_back(page, ids); }
    void inkWriteFailed(const std::string& error) override { failures.push_back(error); }
    void inkWritesRecovered() override { ++recoveries; }
};

} // namespace quirn::test
