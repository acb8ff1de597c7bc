#pragma once
// AvatarCatalogue: the avatars the application ships, folders "a" to "g" under assets/avatars/,
// each read from its "avatar.json". An avatar whose description is missing or unreadable is left
// out without a word to the student. The shared catalogue reads once per run.
#include "avatar/avatar_spec.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quirn {

class AvatarCatalogue {
public:
    static constexpr const char* kIds[] = {"a", "b", "c", "d", "e", "f", "g"};
    using Reader = std::function<QByteArray(const QString& path)>; // throws when it cannot read

    explicit AvatarCatalogue(Reader reader = {});
    // The specs that parse, in the order of the ids; read at the first call, kept afterwards.
    QCoro::Task<std::vector<AvatarSpec>> load();
    const std::optional<std::vector<AvatarSpec>>& loaded() const { return specs_; }

    // The application's one catalogue.
    static AvatarCatalogue& shared();

private:
    Reader reader_;
    std::optional<std::vector<AvatarSpec>> specs_;
};

} // namespace quirn
