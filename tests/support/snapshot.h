#pragma once
// Saves what a view or painter drew as a PNG under build/test-artifacts/ for a person to open,
// and compares pictures against reference PNGs with a tolerance.
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace quirn::test {

// Folder for pictures made by tests (QUIRN_ARTIFACTS_DIR, else ./test-artifacts); created on use.
QString artifactsDir();

// Writes `image` to <artifacts>/<name>.png and answers the path.
QString saveArtifact(const QImage& image, const QString& name);

// Renders `widget` (laid out at its current size) and saves it; answers the picture.
QImage snapshotWidget(QWidget& widget, const QString& name, qreal devicePixelRatio = 1.0);

// Share of pixels whose channels differ by more than `channelTolerance` (0..1).
double differingFraction(const QImage& a, const QImage& b, int channelTolerance = 8);

// Path of a file in the source tree (QUIRN_SOURCE_DIR).
QString sourcePath(const QString& relative);

} // namespace quirn::test
