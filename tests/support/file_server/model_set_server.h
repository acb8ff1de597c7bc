#pragma once
// The packaged model sets (assets/models/sets) served over loopback HTTP, as the model host would
// serve them, with QUIRN_MODELS_URL pointing at the server while it lives; optionally with one
// file's bytes spoilt.
#include "support/file_server/file_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <string>
#include <vector>

namespace quirn::test {

class ModelSetServer {
public:
    explicit ModelSetServer(const QString& spoil = {})
        : server_((qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/sets")).toStdString()) {
        if (!spoil.isEmpty()) server_.spoil(spoil.toStdString());
        qputenv("QUIRN_MODELS_URL", QByteArray::fromStdString(server_.url()));
    }
    ~ModelSetServer() { qunsetenv("QUIRN_MODELS_URL"); }

    // The paths asked for so far ("<version>/<name>").
    std::vector<std::string> requested() const { return server_.requested(); }

private:
    FileServer server_;
};

} // namespace quirn::test
