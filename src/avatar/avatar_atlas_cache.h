#pragma once
// AvatarAtlasCache: decoded sprite sheets by asset path, the least recently used dropped beyond
// `limit`. Loads of one path while its decode runs share that decode. Every image handed out is a
// QImage sharing the cache's pixels, so an evicted sheet stays valid for whoever still shows it.
// Decodes run on the UI thread's loop, one turn after they are asked for. UI thread only.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

namespace quirn {

class AvatarAtlasCache {
public:
    // Reads an asset's bytes; throws when it cannot.
    using Reader = std::function<QByteArray(const QString& path)>;

    explicit AvatarAtlasCache(int limit = 3, Reader reader = {});
    ~AvatarAtlasCache();
    AvatarAtlasCache(const AvatarAtlasCache&) = delete;
    AvatarAtlasCache& operator=(const AvatarAtlasCache&) = delete;

    // The held image (now the most recently used), or none.
    std::optional<QImage> peek(const QString& path);
    // The image, decoding it first when needed; none when the sheet cannot be read or decoded, or
    // the cache was disposed meanwhile.
    QCoro::Task<std::optional<QImage>> load(QString path);
    void dispose();

    int limit() const { return limit_; }
    int size() const { return int(images_.size()); }
    bool holds(const QString& path) const;
    bool loading(const QString& path) const { return inFlight_.count(path) > 0; }
    int decodes() const { return decodes_; }

private:
    struct Decode;
    void startDecode(const QString& path, const std::shared_ptr<Decode>& decode);
    void evict();

    int limit_;
    Reader reader_;
    std::list<std::pair<QString, QImage>> images_; // least recently used first
    std::map<QString, std::shared_ptr<Decode>> inFlight_;
    bool disposed_ = false;
    int decodes_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
