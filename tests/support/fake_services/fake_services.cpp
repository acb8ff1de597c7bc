/*
 * Stands in for secure storage, video, recording, link opening and window control by keeping
 * everything in memory. Each fake notes what it was asked to do in plain fields, which a test
 * reads back, and some fields steer the outcome, such as the failure to return or whether a
 * microphone exists. Window state changes go one step further and are passed on to registered
 * listeners.
 */
#include "support/fake_services/fake_services.h"

#include <QtWidgets/QWidget>

#include <algorithm>

namespace quirn::test {

QCoro::Task<SecretResult> FakeSecureStorage::read(QString key) {
    // Checked before the entries are touched, so a failing call changes nothing. It is not cleared
    // here, so read, write and remove all keep failing until the field is reset.
    if (nextFailure) co_return SecretResult{*nextFailure, {}, QStringLiteral("fake failure")};
    const auto it = entries.constFind(key);
    if (it == entries.constEnd()) co_return SecretResult{SecretStatus::notFound, {}, {}};
    co_return SecretResult{SecretStatus::ok, *it, {}};
}

QCoro::Task<SecretResult> FakeSecureStorage::write(QString key, QByteArray value) {
    if (nextFailure) co_return SecretResult{*nextFailure, {}, QStringLiteral("fake failure")};
    entries.insert(key, value);
    co_return SecretResult{SecretStatus::ok, {}, {}};
}

QCoro::Task<SecretResult> FakeSecureStorage::remove(QString key) {
    if (nextFailure) co_return SecretResult{*nextFailure, {}, QStringLiteral("fake failure")};
    // Removing the same key twice gives ok and then notFound.
    co_return SecretResult{entries.remove(key) ? SecretStatus::ok : SecretStatus::notFound, {}, {}};
}

QWidget* FakeVideoOutput::createPlayer(const QUrl& url, QWidget* parent) {
    played << url;
    auto* view = new QWidget(parent);
    // The fixed object name lets a test find the view among the parent's children.
    view->setObjectName(QStringLiteral("fakeVideo"));
    return view;
}

bool FakeAudioRecording::start(ChunkCallback onChunk, QString* error) {
    // Counts attempts, including those refused for want of a microphone.
    ++starts;
    if (!microphone) {
        if (error) *error = QStringLiteral("no microphone");
        return false;
    }
    onChunk_ = std::move(onChunk);
    recording = true;
    return true;
}

void FakeAudioRecording::stop() {
    ++stops;
    recording = false;
    onChunk_ = nullptr;
}

void FakeAudioRecording::push(const QByteArray& pcm) {
    // Delivers the chunk synchronously, before push() returns; chunks pushed before start() or
    // after stop() are dropped.
    if (recording && onChunk_) onChunk_(pcm);
}

bool FakeUrlLauncher::open(const QUrl& url) {
    // A refused address is not recorded, so the opened list holds only those that passed the
    // check.
    if (!isLaunchable(url)) return false;
    opened.push_back(url);
    return true;
}

void FakeWindowManager::minimize() {
    calls << QStringLiteral("minimize");
    minimized = true;
}

void FakeWindowManager::maximize() {
    calls << QStringLiteral("maximize");
    // Shares the path of a change made by the system, so listeners hear of both alike. Only this
    // one leaves an entry in the call log.
    setMaximizedBySystem(true);
}

void FakeWindowManager::unmaximize() {
    calls << QStringLiteral("unmaximize");
    setMaximizedBySystem(false);
}

void FakeWindowManager::close() {
    calls << QStringLiteral("close");
    closed = true;
}

void FakeWindowManager::setFrameless(bool value) {
    calls << QStringLiteral("setFrameless %1").arg(value ? "true" : "false");
    frameless = value;
}

void FakeWindowManager::setSize(QSize size) {
    // The log keeps arguments as text: a size of 800 by 600 reads "setSize 800x600".
    calls << QStringLiteral("setSize %1x%2").arg(size.width()).arg(size.height());
    windowSize = size;
}

void FakeWindowManager::setMinimumSize(QSize size) {
    calls << QStringLiteral("setMinimumSize %1x%2").arg(size.width()).arg(size.height());
    minimumSize = size;
}

void FakeWindowManager::center() {
    calls << QStringLiteral("center");
}

void FakeWindowManager::setTitle(const QString& title) {
    calls << QStringLiteral("setTitle ") + title;
    windowTitle = title;
}

void FakeWindowManager::show() {
    calls << QStringLiteral("show");
    shown = true;
}

void FakeWindowManager::startDragging() {
    calls << QStringLiteral("startDragging");
}

void FakeWindowManager::addListener(WindowListener* listener) {
    // Adding a listener twice keeps one entry, so it is told once per change and one removal is
    // enough.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

void FakeWindowManager::removeListener(WindowListener* listener) {
    std::erase(listeners, listener);
}

void FakeWindowManager::setMaximizedBySystem(bool value) {
    // Listeners hear of changes only: a second maximize() in a row is logged but notifies nobody.
    if (maximized == value) return;
    maximized = value;
    // Iterates over a copy, because a listener may add or remove listeners while being notified,
    // which would invalidate the loop's iterators.
    const auto copy = listeners;
    for (WindowListener* listener : copy) {
        if (value)
            listener->onWindowMaximize();
        else
            listener->onWindowUnmaximize();
    }
}

} // namespace quirn::test
