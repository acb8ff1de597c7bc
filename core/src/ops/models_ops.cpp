// Operations of the models module: downloadable model sets (core/src/models/).
#include "models/model_sets.h"
#include "ops/ops.h"

#include <filesystem>

namespace quirn::core {

namespace {

// Serves the model-set requests that arrive over the wire. Each handler decodes its arguments into
// locals, runs the matching models:: call through this wrapper and encodes the result, or a unit
// reply when there is none. A ModelError or a filesystem error leaves as an OpError with the same
// text; other exceptions pass through unchanged. Decoding stays outside the wrapper, so only the
// model call's own failures are translated.
template <class F> auto modelStep(F&& step) {
    try {
        return step();
    } catch (const models::ModelError& e) {
        throw OpError(e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        throw OpError(e.what());
    }
}

// 77: U64(Str) // version
Payload modelsApproxBytes(wire::Reader& in) {
    const std::string version = in.str();
    return encode<U64>(modelStep([&] { return models::approxBytes(version); }));
}

// 78: Str(Str) // version
Payload modelsBaseUrl(wire::Reader& in) {
    const std::string version = in.str();
    return encode<Str>(modelStep([&] { return models::baseUrl(version); }));
}

// 79: Unit(Str, Str) // folder, version
Payload modelsClear(wire::Reader& in) {
    // Separate statements fix the read order; as arguments of one call, the reads could run in
    // either order and swap folder and version.
    const std::string folder = in.str();
    const std::string version = in.str();
    modelStep([&] {
        models::clear(folder, version);
        return 0;
    });
    return unit();
}

// 82: Unit(Str, Str, Str, Str) // folder, file name, version, base URL
Payload modelsFetchFile(wire::Reader& in) {
    const std::string folder = in.str();
    const std::string name = in.str();
    const std::string version = in.str();
    const std::string base = in.str();
    modelStep([&] {
        models::fetchFile(folder, name, version, base);
        return 0;
    });
    // Reached only when the fetch did not throw, so a failure never answers with a unit reply.
    return unit();
}

// 86: List<Str>(Str, Str) // folder, version
Payload modelsMissing(wire::Reader& in) {
    const std::string folder = in.str();
    const std::string version = in.str();
    return encode<List<Str>>(modelStep([&] { return models::missing(folder, version); }));
}

} // namespace

void registerModelsOps(OpRegistry& r) {
    r.add(OpId::modelsApproxBytes, modelsApproxBytes);
    r.add(OpId::modelsBaseUrl, modelsBaseUrl);
    r.add(OpId::modelsClear, modelsClear);
    r.add(OpId::modelsFetchFile, modelsFetchFile);
    r.add(OpId::modelsMissing, modelsMissing);
}

} // namespace quirn::core
