#pragma once
// The conversations page offscreen over an AppState without services, on the fake clock, its chat
// store in a temporary data folder; the pictures it draws go to test-artifacts/.
#include "chat/conversations_page.h"
#include "chat_fixture.h"
#include "support/snapshot.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

namespace quirn::test {

class PageFixture : public ChatFixture {
protected:
    // The page goes before the store and the state it reads.
    void TearDown() override {
        host.reset();
        ChatFixture::TearDown();
    }
    chat::ConversationsPage& openPage(int width, int height = 760, bool covered = false) {
        loadedStore();
        host = std::make_unique<QWidget>();
        host->resize(width, height);
        chat::ConversationsPageArgs args;
        args.onMode = [this](AppMode m) { modes.push_back(m); };
        for (const char* label : {"What's due today?", "Open my syllabus", "Practise questions", "My goals"})
            args.chips.push_back({QString::fromUtf8(label), [this, label] { chipsTapped << QString::fromUtf8(label); },
                                  QByteArray(label) != "My goals"});
        args.onSettings = [this] { ++settingsOpened; };
        args.covered = covered;
        page = new chat::ConversationsPage(*state, *store, MockPalette::lightBase(), std::move(args), host.get());
        page->setGeometry(host->rect());
        host->show();
        pump();
        return *page;
    }
    void resizeTo(int width, int height = 760) {
        host->resize(width, height);
        page->setGeometry(host->rect());
        pump();
    }
    void pump() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void notify() {
        state->notifyListeners();
        pump();
    }
    QImage shot(const QString& name) { return snapshotWidget(*host, name); }

    std::unique_ptr<QWidget> host;
    chat::ConversationsPage* page = nullptr;
    std::vector<AppMode> modes;
    QStringList chipsTapped;
    int settingsOpened = 0;
};

} // namespace quirn::test
