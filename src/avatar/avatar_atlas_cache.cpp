/*
 * Turns asset paths into decoded images and keeps the latest used ones in a list ordered by use.
 * load() answers from that list or joins a Decode in inFlight_, whose timer callback reads,
 * decodes, stores and evicts before it resumes the waiting coroutines. Waiters carry no image
 * themselves: each looks in the list again after resuming. The shared alive_ flag tells callbacks
 * and coroutines whether the cache object still exists.
 */
#include "avatar/avatar_atlas_cache.h"

#include "canvas/recognition/packaged_assets.h"
#include "log/log.h"
#include "platform/clock.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <coroutine>
#include <stdexcept>
#include <vector>

namespace quirn {

// One decode in flight: the coroutines waiting for it resume when it ends.
struct AvatarAtlasCache::Decode {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::unique_ptr<TimerHandle> timer;

    void finish() {
        done = true;
        // The handles move to a local list first because resume() runs the waiting code right
        // here, and that code must not alter the list being walked.
        auto waiting = std::move(waiters);
        for (auto h : waiting) h.resume();
    }
    struct Awaiter {
        Decode* decode; // held by the cache's map or the waiting coroutine's shared_ptr
        bool await_ready() const noexcept { return decode->done; }
        void await_suspend(std::coroutine_handle<> h) { decode->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
};

AvatarAtlasCache::AvatarAtlasCache(int limit, Reader reader) : limit_(limit), reader_(std::move(reader)) {
    if (!reader_) reader_ = [](const QString& path) { return recognition::readPackagedAsset(path); };
}

// The flag falls before dispose() resumes the waiters, so load() returns none without touching a
// cache that is being destroyed.
AvatarAtlasCache::~AvatarAtlasCache() {
    *alive_ = false;
    dispose();
}

bool AvatarAtlasCache::holds(const QString& path) const {
    for (const auto& [p, image] : images_)
        if (p == path) return true;
    return false;
}

std::optional<QImage> AvatarAtlasCache::peek(const QString& path) {
    for (auto it = images_.begin(); it != images_.end(); ++it) {
        if (it->first != path) continue;
        // splice() relinks the node at the back, the most recently used end, without copying the
        // image.
        images_.splice(images_.end(), images_, it);
        return images_.back().second;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> AvatarAtlasCache::load(QString path) {
    if (auto hit = peek(path)) co_return hit;
    std::shared_ptr<Decode> decode;
    if (auto it = inFlight_.find(path); it != inFlight_.end()) {
        decode = it->second;
    } else {
        decode = std::make_shared<Decode>();
        inFlight_[path] = decode;
        startDecode(path, decode);
    }
    // Copied into the coroutine before it suspends: afterwards `this` may be gone, so the flag has
    // to be read before any member.
    std::shared_ptr<bool> alive = alive_;
    co_await Decode::Awaiter{decode.get()};
    if (!*alive) co_return std::nullopt;
    co_return peek(path);
}

void AvatarAtlasCache::startDecode(const QString& path, const std::shared_ptr<Decode>& decode) {
    // The decode owns the timer and the timer owns this callback; a shared pointer in the capture
    // would close a cycle.
    std::weak_ptr<Decode> weak = decode;
    decode->timer = Clock::instance().after(0, [this, path, weak, alive = std::weak_ptr<bool>(alive_)] {
        auto d = weak.lock();
        if (!d) return;
        const auto locked = alive.lock();
        if (locked && *locked) {
            ++decodes_;
            try {
                QByteArray bytes = reader_(path);
                QBuffer buffer(&bytes);
                QImageReader reader(&buffer);
                QImage image = reader.read(); // the first frame
                if (image.isNull()) throw std::runtime_error(reader.errorString().toStdString());
                if (!disposed_) {
                    images_.emplace_back(path, std::move(image));
                    evict();
                }
            } catch (const std::exception& e) {
                debugPrint(QStringLiteral("[Avatar] could not decode ") + path + QStringLiteral(": ") +
                           QString::fromUtf8(e.what()));
            }
            // Erased after success and failure alike, and before finish(), so a resumed waiter
            // that asks again can start a new decode. `d` keeps this one alive until then.
            inFlight_.erase(path);
        }
        d->finish();
    });
}

void AvatarAtlasCache::evict() {
    while (int(images_.size()) > limit_) images_.pop_front();
}

void AvatarAtlasCache::dispose() {
    disposed_ = true;
    // Emptied before the waiters resume, so their second peek() finds nothing.
    images_.clear();
    // Loads still waiting end with none.
    auto flying = std::move(inFlight_);
    for (auto& [path, decode] : flying) {
        decode->timer.reset();
        decode->finish();
    }
}

} // namespace quirn
