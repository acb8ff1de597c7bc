#include "capture/models/photo_orientation.h"

#include "platform/on_pool.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <stdexcept>
#include <string>
#include <variant>

namespace quirn {

QByteArray bakeOrientationSync(const QByteArray& jpeg) {
    QBuffer in;
    in.setData(jpeg);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "jpeg");
    reader.setAutoTransform(true);
    const QImageIOHandler::Transformations turn = reader.transformation();
    const QImage image = reader.read();
    if (image.isNull()) throw std::runtime_error("not a JPEG photo: " + reader.errorString().toStdString());
    if (turn == QImageIOHandler::TransformationNone) return jpeg;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kStillJpegQuality);
    if (!writer.write(image))
        throw std::runtime_error("could not encode the photo: " + writer.errorString().toStdString());
    return out;
}

QCoro::Task<QByteArray> bakeOrientation(QByteArray jpeg) {
    using Outcome = std::variant<QByteArray, std::string>;
    auto work = onPool([jpeg]() -> Outcome {
        try {
            return bakeOrientationSync(jpeg);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    Outcome outcome = co_await work;
    if (auto* error = std::get_if<std::string>(&outcome)) throw std::runtime_error(*error);
    co_return std::get<QByteArray>(std::move(outcome));
}

} // namespace quirn
