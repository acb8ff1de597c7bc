#pragma once
#include "platform/services/media_libraries_service.h"

namespace quirn::host {

// Looks for libmpv at start and keeps it loaded for the run. Lessons drive the player through
// it later; until then only its presence and client API version are reported.
class MpvLibraries final : public MediaLibrariesService {
public:
    MpvLibraries();

    bool available() const override { return available_; }
    QString version() const override { return version_; }
    QString problem() const override { return problem_; }

private:
    bool available_ = false;
    QString version_;
    QString problem_;
};

} // namespace quirn::host
