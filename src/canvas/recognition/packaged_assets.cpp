/*
 * Reads a packaged file by trying a list of root folders in order and returning the bytes from the
 * first that has it.
 */
#include "canvas/recognition/packaged_assets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <stdexcept>

namespace quirn::recognition {

QByteArray readPackagedAsset(const QString& relativePath) {
    // Asset names are ours, never the student's; still refuse anything that climbs out.
    if (relativePath.contains(QLatin1String("..")) || QDir::isAbsolutePath(relativePath))
        throw std::runtime_error("bad asset name " + relativePath.toStdString());
    QStringList roots;
    if (const QString env = qEnvironmentVariable("QUIRN_ASSETS_DIR"); !env.isEmpty()) roots << env;
    // applicationDirPath needs a live application object, so this root is left out when there is
    // none.
    if (QCoreApplication::instance()) roots << QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    if (const QString build = qEnvironmentVariable("QUIRN_BUILD_DIR"); !build.isEmpty())
        roots << build + QStringLiteral("/data");
    // Both are relative to the working directory, so they depend on where the program was started.
    roots << QStringLiteral("data") << QStringLiteral(".");
    for (const QString& root : roots) {
        QFile file(QDir(root).filePath(relativePath));
        if (!file.exists()) continue;
        // A file that exists but can't be opened ends the search; later roots are not tried.
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.fileName().toStdString());
        return file.readAll();
    }
    throw std::runtime_error("asset not found: " + relativePath.toStdString());
}

} // namespace quirn::recognition
