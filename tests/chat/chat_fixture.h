#pragma once
// An AppState without the native core on the fake clock, with the chat store's support folder in a
// temporary QUIRN_DATA_DIR, and a way to let a board "draw": the live board is run with a frame
// source of our own, so its frames reach the chat board recording as the tutor's would.
#include "chat/chat_threads.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "whiteboard/live_board.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quirn::test {

inline whiteboard::DrawCmd lineAt(double y) {
    whiteboard::DrawCmd_Line c;
    c.x1 = 100;
    c.y1 = y;
    c.x2 = 400;
    c.y2 = y;
    c.color = "#222222";
    c.sw = 3;
    return c;
}

class ChatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("QUIRN_DATA_DIR", temp.path().toUtf8());
        state = std::make_unique<AppState>(secure);
    }
    void TearDown() override {
        store.reset();
        state.reset();
        qunsetenv("QUIRN_DATA_DIR");
    }
    chat::ChatThreads& makeStore() {
        store = std::make_unique<chat::ChatThreads>(*state);
        return *store;
    }
    chat::ChatThreads& loadedStore() {
        makeStore();
        waitTask(store->load());
        settle();
        return *store;
    }
    // Runs the event loop until the store's file work on the pool has finished (10 s at most).
    void settle() {
        QElapsedTimer waited;
        waited.start();
        while (store && store->pendingFileWork() > 0 && waited.elapsed() < 10000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QCoreApplication::processEvents();
    }
    std::vector<ChatMessage>& live() { return state->brioEvents().chatMessages; }
    static ChatMessage line(bool user, const QString& text) {
        ChatMessage m;
        m.isUser = user;
        m.text = text;
        return m;
    }
    // The board shows `count` commands, one a frame, 100 ms of board time apart.
    void drawTo(int count) {
        drawn = std::max(drawn, count);
        auto& board = state->filum().liveBoard();
        if (!board.started()) {
            board.start(
                [this](double ms) {
                    whiteboard::DrawCmds cmds;
                    const int n = std::min(drawn, int(ms / 100) + 1);
                    for (int i = 0; i < n; ++i) cmds.push_back(lineAt(50 + 40 * i));
                    return cmds;
                },
                [](double) { return false; });
        }
        for (int i = 0; i < 400 && int(state->filum().boardCommands()->size()) < drawn; ++i) fake.clock.advance(16);
    }
    QString readFile(const QString& name) {
        QFile f(temp.file(name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll());
    }
    QStringList files(const QString& pattern) const { return QDir(temp.path()).entryList({pattern}, QDir::Files); }

    ScopedFakeClock fake;
    TempDir temp;
    FakeSecureStorage secure;
    std::unique_ptr<AppState> state;
    std::unique_ptr<chat::ChatThreads> store;
    int drawn = 0;
};

} // namespace quirn::test
