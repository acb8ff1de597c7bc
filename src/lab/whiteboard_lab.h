// The whiteboard lab: a developer window that captures a live tutor lesson on a chosen topic
// (the simulated student answering), lists the stored recordings, replays one with a time slider,
// draws the validator's findings over the board and lists them, and exports one or all
// recordings as report and picture.
//
// A capture belongs to the application state and outlives the window. While one runs, Capture
// and the chips are off: a second capture would silently throw away the steps gathered so far.
// Failures of saving, loading and exporting are shown on the status line; nothing is lost.
#pragma once

#include "lab/lab_controller.h"
#include "lab/lesson_recording.h"
#include "lab/whiteboard_validator.h"
#include "theme/mock_palette.h"
#include "whiteboard/draw_cmd.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace quirn {
class AppState;
class GhostButton;
class HighlighterButton;
} // namespace quirn

namespace quirn::lab {

class AppStateLab;
class LabBoardView;
class LabIssuesList;
class LabChipFlow;

// The topics offered as chips, in order.
const QStringList& whiteboardLabTopics();
// A chip's label: the topic, cut to 34 characters and "…" when longer.
QString chipLabel(const QString& topic);
// "12.5s".
QString secondsLabel(double ms);
// The line an export leaves: "PAINT THREW: …", or "{n} load error(s), {m} issue(s)" / "clean".
QString exportSummary(const LabRunResult& result);

// Paints a frame command by command; a command whose painting throws is skipped.
void paintFrameSafely(QPainter& painter, const whiteboard::DrawCmds& frame, QSizeF size,
                      const FramePainter& paintOne = paintLabFrame);

class WhiteboardLab : public QWidget {
public:
    WhiteboardLab(PalettePtr palette, AppState& state, QWidget* parent = nullptr);
    ~WhiteboardLab() override;

    // --- what the window does (the buttons call these) ---------------------------------------
    QCoro::Task<void> refresh();
    QCoro::Task<void> select(LessonRecording recording);
    void scrub(double ms);
    QCoro::Task<void> startCapture(QString text);
    QCoro::Task<void> finishCapture();
    QCoro::Task<void> exportSelected();
    QCoro::Task<void> exportAll();
    QCoro::Task<void> deleteRecording(LessonRecording recording);

    // --- what it shows, for tests ------------------------------------------------------------
    bool busy() const { return busy_; }
    std::optional<QString> status() const { return status_; }
    const std::vector<LessonRecording>& recordings() const { return recordings_; }
    const std::optional<LessonRecording>& selected() const { return selected_; }
    double position() const { return position_; }
    double total() const { return total_; }
    const whiteboard::DrawCmds& frame() const { return frame_; }
    const std::optional<ValidationReport>& report() const { return report_; }
    QLineEdit* topicField() const { return topic_; }
    HighlighterButton* captureButton() const { return capture_; }
    HighlighterButton* finishButton() const { return finish_; }
    GhostButton* reloadButton() const { return reload_; }
    GhostButton* exportButton() const { return export_; }
    GhostButton* exportAllButton() const { return exportAll_; }
    QSlider* slider() const { return slider_; }
    QWidget* board() const;
    QWidget* recordingRow(int index) const;
    QList<QWidget*> chips() const;
    QString recordingLine() const;
    QString playerPrompt() const;
    QStringList issueLines() const;
    LabController& controller() { return *controller_; }
    // Replaces the painter of the board (tests show a command that throws).
    void setBoardPainter(FramePainter paintOne);

private:
    void setBusy(bool busy);
    void setStatus(std::optional<QString> status);
    void rebuildRecordings();
    void rebuildPlayer();
    void syncCaptureBar();
    void showFrame(whiteboard::DrawCmds frame);

    PalettePtr palette_;
    AppState& state_;
    AppStateLab& lab_;
    std::shared_ptr<LabController> controller_ = std::make_shared<LabController>();

    std::vector<LessonRecording> recordings_;
    std::optional<LessonRecording> selected_;
    double position_ = 0, total_ = 0;
    whiteboard::DrawCmds frame_;
    std::optional<ValidationReport> report_;
    bool busy_ = false;
    std::optional<QString> status_;

    QWidget* spinner_ = nullptr;
    QLineEdit* topic_ = nullptr;
    HighlighterButton* capture_ = nullptr;
    HighlighterButton* finish_ = nullptr;
    GhostButton* reload_ = nullptr;
    LabChipFlow* chips_ = nullptr;
    QLabel* recordingLine_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* recordingsHeading_ = nullptr;
    GhostButton* exportAll_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* noRecordings_ = nullptr;
    QWidget* player_ = nullptr;
    QLabel* playerPrompt_ = nullptr;
    QWidget* playerBody_ = nullptr;
    LabBoardView* board_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QLabel* totalLabel_ = nullptr;
    QSlider* slider_ = nullptr;
    GhostButton* export_ = nullptr;
    LabIssuesList* issues_ = nullptr;
    std::vector<QWidget*> rowWidgets_;
};

} // namespace quirn::lab
