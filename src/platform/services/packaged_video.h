#pragma once
// The packaged lesson videos: files the build draws into data/assets/video (tools/videogen). A
// lesson may name one with a file URL (the built-in sample does); nothing else on the machine
// plays. The application asks for the address, and the host checks it again before its player
// may read a local file.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace quirn {

// The folders holding "assets/", in the order packaged files are looked for: QUIRN_ASSETS_DIR,
// "<program folder>/data", "$QUIRN_BUILD_DIR/data".
inline QStringList packagedDataRoots() {
    QStringList roots;
    if (const QString env = qEnvironmentVariable("QUIRN_ASSETS_DIR"); !env.isEmpty()) roots << env;
    if (QCoreApplication::instance()) roots << QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    if (const QString build = qEnvironmentVariable("QUIRN_BUILD_DIR"); !build.isEmpty())
        roots << build + QStringLiteral("/data");
    return roots;
}

// The file URL of the packaged video `name` ("first_law.mp4"), or an empty URL when no folder has it.
inline QUrl packagedVideoUrl(const QString& name) {
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) return {};
    for (const QString& root : packagedDataRoots()) {
        const QFileInfo file(QDir(root).filePath(QStringLiteral("assets/video/") + name));
        if (file.isFile()) return QUrl::fromLocalFile(file.canonicalFilePath());
    }
    return {};
}

// The local file a packaged video URL names, once every link is resolved: a file URL without a
// host whose file lies inside a root's "assets/video" folder. None for anything else.
inline std::optional<QString> packagedVideoFile(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) return std::nullopt;
    const QFileInfo file(url.toLocalFile());
    if (!file.isFile()) return std::nullopt;
    const QString path = file.canonicalFilePath();
    if (path.isEmpty()) return std::nullopt;
    for (const QString& root : packagedDataRoots()) {
        const QString folder = QFileInfo(QDir(root).filePath(QStringLiteral("assets/video"))).canonicalFilePath();
        if (!folder.isEmpty() && path.startsWith(folder + u'/')) return path;
    }
    return std::nullopt;
}

} // namespace quirn
