/*
 * Loads a recording's chunks into one whiteboard engine and asks it for the board at a given time,
 * as a command list that can be validated, painted or encoded. Loading must finish before frames
 * are requested; until then they come back empty. An export runs the whole chain: load, take the
 * final frame, validate it, rasterize it and write the results. Chunk and painting failures are
 * collected into the result so that a report still comes out, whereas asset and file failures
 * leave as exceptions.
 */
#include "lab/lab_controller.h"

#include "log/log.h"
#include "platform/files.h"
#include "whiteboard/filum_painter.h"
#include "whiteboard/wbc_engine.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <nlohmann/json.hpp>

#include <span>

namespace quirn::lab {

using nlohmann::ordered_json;
using whiteboard::DrawCmds;

void paintLabFrame(QPainter& painter, const DrawCmds& frame, QSizeF size) {
    whiteboard::FilumPainter filum;
    filum.commands = whiteboard::makeDrawCmdList(frame);
    filum.boardWidth = 1024;
    filum.boardHeight = 768;
    // Requests for images are accepted and ignored, so a frame is painted with no image loading
    // started from here.
    filum.onNeedImage = [](const QString&) {};
    filum.inked = false;
    filum.leftInset = 0;
    filum.paint(painter, size);
}

LabController::LabController() : engine_(std::make_unique<whiteboard::WbcEngine>()) {}
// Defined here, where WbcEngine is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
LabController::~LabController() = default;

// The recording is taken by value because the coroutine suspends while assets load, and a
// reference could outlive the caller's object.
QCoro::Task<double> LabController::loadRecording(LessonRecording recording) {
    engine_->unload();
    // Cleared before the suspension below, so frames requested meanwhile are empty. If the assets
    // throw, it stays false.
    loaded_ = false;
    duration_ = 0;
    loadErrors_.clear();
    if (recording.chunkCount() == 0) {
        loadErrors_ << QString::fromUtf8(kNoChunksError);
        // A recording without chunks counts as loaded with length 0 and one error; its frames are
        // still empty because the engine holds nothing.
        loaded_ = true;
        co_return 0.0;
    }
    co_await engine_->loadFromAssets();
    const int count = int(recording.steps.size());
    for (int i = 0; i < count; ++i) {
        const QByteArray& wbc = recording.steps[size_t(i)].wbc;
        // Steps without bytecode are skipped but still counted, so an error for the third step
        // reads 3/5 even when the second was empty.
        if (wbc.isEmpty()) continue;
        try {
            engine_->loadChunkBytes(std::span(reinterpret_cast<const uint8_t*>(wbc.constData()), size_t(wbc.size())));
        } catch (const std::exception& e) {
            const QString text =
                QStringLiteral("step %1/%2: %3").arg(i + 1).arg(count).arg(QString::fromUtf8(e.what()));
            // A chunk that fails is noted and the loop goes on, so later chunks still load.
            loadErrors_ << text;
            debugPrint(QStringLiteral("[Lab] chunk load failed (%1) %2").arg(recording.id, text));
        }
    }
    duration_ = engine_->duration().value_or(0.0);
    // Written as a negation so that NaN, which fails every comparison, becomes 0 along with
    // negative values.
    if (!(duration_ > 0)) duration_ = 0;
    loaded_ = true;
    const double duration = duration_;
    co_return duration;
}

DrawCmds LabController::frameAtMs(double ms) {
    if (!loaded_ || !engine_->isLoaded()) return {};
    return engine_->frame(ms);
}

// A 12.5 s lesson gives 13500 ms; one without length gives 11000 ms.
double LabController::finalFrameMs() const {
    const double d = duration_ > 0 ? duration_ : 10.0;
    return d * 1000 + 1000;
}

DrawCmds LabController::finalFrame() {
    return frameAtMs(finalFrameMs());
}

RasterResult LabController::rasterize(const DrawCmds& frame, const FramePainter& paint) {
    QImage image(kLabPictureWidth, kLabPictureHeight, QImage::Format_ARGB32_Premultiplied);
    try {
        // A new QImage has undefined pixels, so the paper must be laid down before the frame.
        image.fill(QColor::fromRgba(kLabPaper));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        try {
            // The painter is a replaceable function that may throw anything, so the handlers here
            // also cover exceptions not derived from std::exception and turn each into a failure
            // text.
            paint(painter, frame, QSizeF(kLabPictureWidth, kLabPictureHeight));
        } catch (const std::exception& e) {
            return {std::nullopt, QString::fromUtf8(e.what())};
        } catch (...) {
            return {std::nullopt, QStringLiteral("painting failed")};
        }
        // Painting is ended before encoding, so the writer reads an image no painter is still
        // active on.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) return {std::nullopt, QStringLiteral("PNG encoding failed: ") + writer.errorString()};
        return {bytes, std::nullopt};
    } catch (const std::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

QCoro::Task<LabRunResult> LabController::runAndExport(LessonRecording recording, QString outDir) {
    // The recording is copied into the load, since its id and topic are needed afterwards.
    const double duration = co_await loadRecording(recording);
    const DrawCmds frame = finalFrame();
    LabRunResult result;
    result.recordingId = recording.id;
    result.topic = recording.topic;
    result.durationSec = duration;
    result.cmdCount = int(frame.size());
    result.report = kWhiteboardValidator.validate(frame);
    // Uses the member painter, not the default argument, so a replacement set on the controller
    // takes effect here.
    const RasterResult raster = rasterize(frame, painter);
    result.paintThrew = raster.failure.has_value();
    result.paintError = raster.failure;
    result.loadErrors = loadErrors_;
    // Without a directory the result is returned before the id check, so any id can be run without
    // writing files.
    if (outDir.isEmpty()) co_return result;
    // The id names the files: only the form this program makes, never a path.
    if (!isLabRecordingId(recording.id))
        throw RecordingFormatError("not a lab recording id: " + recording.id.toStdString());
    const QString base = outDir + u'/' + recording.id;
    // After a failed rasterization only the JSON is written, carrying the error text. The picture
    // goes first, so if writing it throws, no report is left beside a missing picture.
    if (raster.png) {
        co_await writeFileBytes(base + QStringLiteral(".png"), *raster.png);
        result.picturePath = base + QStringLiteral(".png");
    }
    co_await writeFileString(base + QStringLiteral(".json"), prettyJson(result.toJson()));
    co_return result;
}

// Load errors are kept and stay readable until the next load clears them.
void LabController::unload() {
    engine_->unload();
    loaded_ = false;
    duration_ = 0;
}

ordered_json LabRunResult::toJson() const {
    // ordered_json keeps insertion order, so the order of these statements is the key order in the
    // file. paintError and loadErrors appear only when there is something to report.
    ordered_json j = ordered_json::object();
    j["recordingId"] = recordingId.toStdString();
    j["topic"] = topic.toStdString();
    j["durationSec"] = double(durationSec);
    j["cmdCount"] = cmdCount;
    j["paintThrew"] = paintThrew;
    if (paintError) j["paintError"] = paintError->toStdString();
    if (!loadErrors.isEmpty()) {
        ordered_json list = ordered_json::array();
        for (const QString& e : loadErrors) list.push_back(e.toStdString());
        j["loadErrors"] = std::move(list);
    }
    j["report"] = report.toJson();
    return j;
}

QString prettyJson(const ordered_json& json) {
    return QString::fromStdString(json.dump(2));
}

} // namespace quirn::lab
