/*
 * Draws widgets into images, stores them as PNG files and measures how far two images differ.
 * snapshotWidget saves through saveArtifact, which asks artifactsDir for the folder on each call,
 * so a changed environment variable takes effect at once.
 */
#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QLayout>

#include <cstdlib>

namespace quirn::test {

QString artifactsDir() {
    QString dir = qEnvironmentVariable("QUIRN_ARTIFACTS_DIR");
    if (dir.isEmpty()) dir = QDir::currentPath() + "/test-artifacts";
    QDir().mkpath(dir);
    return dir;
}

QString saveArtifact(const QImage& image, const QString& name) {
    const QString path = artifactsDir() + "/" + name + ".png";
    // The name may contain subfolders, as in "board/start", which must exist before the image is
    // saved.
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path, "PNG");
    return path;
}

QImage snapshotWidget(QWidget& widget, const QString& name, qreal devicePixelRatio) {
    widget.ensurePolished();
    // A widget that was never shown may not have been laid out yet, so its layout is applied
    // before drawing.
    if (auto* layout = widget.layout()) layout->activate();
    // The size is in device pixels: a 200 x 100 widget at ratio 2 gives a 400 x 200 image. A new
    // QImage holds uninitialised memory, hence the fill below.
    QImage image(widget.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    widget.render(&image);
    saveArtifact(image, name);
    return image;
}

double differingFraction(const QImage& a, const QImage& b, int channelTolerance) {
    if (a.size() != b.size()) return 1.0;
    // Both become 32-bit ARGB so that each row can be read as QRgb values.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const QRgb u = p[col], v = q[col];
            // A pixel counts once however many channels differ, and a difference equal to the
            // tolerance passes: with 8, a gap of 8 is ignored and 9 counts.
            if (std::abs(qRed(u) - qRed(v)) > channelTolerance || std::abs(qGreen(u) - qGreen(v)) > channelTolerance ||
                std::abs(qBlue(u) - qBlue(v)) > channelTolerance || std::abs(qAlpha(u) - qAlpha(v)) > channelTolerance)
                ++differing;
        }
    }
    const qint64 total = qint64(x.width()) * x.height();
    return total ? double(differing) / double(total) : 0.0;
}

QString sourcePath(const QString& relative) {
    QString root = qEnvironmentVariable("QUIRN_SOURCE_DIR");
    if (root.isEmpty()) root = QStringLiteral(QUIRN_TEST_SOURCE_DIR);
    return root + "/" + relative;
}

} // namespace quirn::test
