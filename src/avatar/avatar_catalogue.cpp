/*
 * Collects the avatar descriptions that can be read and parsed, and keeps them for later calls.
 * load() walks the fixed ids, reads for example assets/avatars/a/avatar.json, and passes the text
 * to AvatarSpec::tryParse(). A parse failure is printed and a read failure skipped, so neither
 * stops the remaining ids.
 */
#include "avatar/avatar_catalogue.h"

#include "canvas/recognition/packaged_assets.h"
#include "log/log.h"

namespace quirn {

AvatarCatalogue::AvatarCatalogue(Reader reader) : reader_(std::move(reader)) {
    if (!reader_) reader_ = [](const QString& path) { return recognition::readPackagedAsset(path); };
}

AvatarCatalogue& AvatarCatalogue::shared() {
    static AvatarCatalogue catalogue;
    return catalogue;
}

QCoro::Task<std::vector<AvatarSpec>> AvatarCatalogue::load() {
    if (!specs_) {
        std::vector<AvatarSpec> specs;
        for (const char* id : kIds) {
            const QString folder = QString::fromLatin1(id);
            try {
                const QByteArray text =
                    reader_(QStringLiteral("assets/avatars/") + folder + QStringLiteral("/avatar.json"));
                QString error;
                if (auto spec = AvatarSpec::tryParse(folder, text, &error))
                    specs.push_back(std::move(*spec));
                else
                    debugPrint(QStringLiteral("[Avatar] left out ") + folder + QStringLiteral(": ") + error);
            } catch (const std::exception&) {
                // A missing folder is simply not offered.
            }
        }
        // Nothing in the loop suspends, so two calls cannot interleave their reads. An empty list
        // also counts as loaded and is not read again.
        specs_ = std::move(specs);
    }
    // A copy: QCoro's co_return moves from any lvalue it is given, which would empty the catalogue.
    std::vector<AvatarSpec> copy = *specs_;
    co_return copy;
}

} // namespace quirn
