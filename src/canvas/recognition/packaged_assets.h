#pragma once
// The application's packaged files ("assets/models/..."), read as bytes. The build copies them to
// build/data/assets; QUIRN_ASSETS_DIR names another folder holding "assets/".
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace quirn::recognition {

// The folders looked in, in order: QUIRN_ASSETS_DIR, "<app folder>/data", "./data", ".".
// Throws std::runtime_error naming the asset when no folder has it or it cannot be read.
QByteArray readPackagedAsset(const QString& relativePath);

} // namespace quirn::recognition
