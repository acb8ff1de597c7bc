// Replays a stored lesson recording without the tutor: its chunks go into a whiteboard engine of
// the controller's own, which answers the board at any moment of the lesson; a frame renders to a
// 1536 x 1152 PNG (the board at 1.5 times over paper), and an export writes the final frame's
// validation report and its picture beside each other, named by the recording's id.
//
// One operation at a time: load, frames and export share the one engine. UI thread only.
#pragma once

#include "lab/lesson_recording.h"
#include "lab/whiteboard_validator.h"
#include "whiteboard/draw_cmd.h"

#include <QtCore/QByteArray>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace quirn::whiteboard {
class WbcEngine;
}

namespace quirn::lab {

inline constexpr int kLabPictureWidth = 1536;
inline constexpr int kLabPictureHeight = 1152;
inline constexpr unsigned kLabPaper = 0xFFF1EBDD;
inline constexpr char kNoChunksError[] =
    "recording has no bytecode chunks (captured before the migration) — re-capture to replay";

struct LabRunResult {
    QString recordingId;
    QString topic;
    double durationSec = 0;
    int cmdCount = 0;
    bool paintThrew = false;
    std::optional<QString> paintError;
    QStringList loadErrors;
    ValidationReport report;
    std::optional<QString> picturePath; // not part of the report

    nlohmann::ordered_json toJson() const;
};

struct RasterResult {
    std::optional<QByteArray> png;
    std::optional<QString> failure;
};

// Paints a frame on a canvas of the given size (the lab's FilumPainter by default). Replaceable so
// that a failing painter can be shown.
using FramePainter = std::function<void(QPainter& painter, const whiteboard::DrawCmds& frame, QSizeF size)>;
void paintLabFrame(QPainter& painter, const whiteboard::DrawCmds& frame, QSizeF size);

class LabController {
public:
    LabController();
    ~LabController();
    LabController(const LabController&) = delete;
    LabController& operator=(const LabController&) = delete;

    // The lesson's length in seconds (0 without chunks); bundles that cannot load throw.
    QCoro::Task<double> loadRecording(LessonRecording recording);
    whiteboard::DrawCmds frameAtMs(double ms);
    // One second past the end (10 s taken for a lesson without length).
    whiteboard::DrawCmds finalFrame();
    double finalFrameMs() const;
    static RasterResult rasterize(const whiteboard::DrawCmds& frame, const FramePainter& paint = paintLabFrame);
    // Writes `<outDir>/<id>.png` and `<outDir>/<id>.json` unless `outDir` is empty; write failures
    // throw.
    QCoro::Task<LabRunResult> runAndExport(LessonRecording recording, QString outDir);
    void unload();

    double duration() const { return duration_; }
    bool loaded() const { return loaded_; }
    const QStringList& loadErrors() const { return loadErrors_; }
    // Used by exports; tests replace it with a painter that throws.
    FramePainter painter = paintLabFrame;

private:
    std::unique_ptr<whiteboard::WbcEngine> engine_;
    double duration_ = 0;
    bool loaded_ = false;
    QStringList loadErrors_;
};

// Two-space indented JSON text.
QString prettyJson(const nlohmann::ordered_json& json);

} // namespace quirn::lab
