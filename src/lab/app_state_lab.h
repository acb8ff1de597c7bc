// AppStateLab: the whiteboard lab's recording of live tutor lessons, held by the application state
// for the whole run (a recording outlives the lab window). It starts a capture (connects the
// tutor, clears the live board, sends the topic), gathers every whiteboard step the tutor sends
// while recording, saves, lists and deletes recordings, and drives the simulated student that
// answers the tutor's prompts and turns.
//
// The tutor's event handling reaches it through the lab hooks of AppStateBrioEvents, installed
// when this object is made; `labRecording` lives there, since it gates those hooks.
//
// The lab's folders exist only once the data folder is known: before that they are empty and
// nothing is read or written, so nothing can land at the filesystem root. UI thread only.
#pragma once

#include "lab/lab_student.h"
#include "lab/lesson_recording.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quirn {
class AppState;
struct BrioPrompt;
} // namespace quirn

namespace quirn::lab {

inline constexpr int kMaxStudentReplies = 12;

class AppStateLab : public QObject {
public:
    // The one of this state, made on first use and kept with it.
    static AppStateLab& of(AppState& state);
    explicit AppStateLab(AppState& state);
    ~AppStateLab() override;

    // --- recording state ------------------------------------------------------------------------
    bool labRecording() const;
    QString labTitle() const { return labTopic; }
    QString labTopic;
    std::vector<WbStepRec> labSteps;
    std::unique_ptr<LabStudent> labStudent;
    bool labStudentBusy = false;
    int labReplies = 0;
    int labStudentTurns() const { return labReplies; }

    // --- folders (empty while the data folder is unknown) ----------------------------------------
    QString labDir() const;
    QString labRecordingsDir() const;
    QString labOutDir() const;

    // --- lifecycle ----------------------------------------------------------------------------------
    // Connects the tutor (reconnecting when connected) and starts a recording; false when the tutor
    // cannot be reached, and then nothing changes.
    QCoro::Task<bool> captureLesson(QString topic);
    void beginLabRecording(const QString& topic);
    // Ends the recording; with steps, saves it and gives it. When the save fails the recording runs
    // again with its steps, so Finish can be retried, and the failure reaches the caller.
    QCoro::Task<std::optional<LessonRecording>> finishLabRecording();
    // Writes `<labRecordingsDir>/<id>.json`; nothing without a data folder. Throws FileError, or
    // RecordingFormatError for an id this program does not make.
    QCoro::Task<void> saveLabRecording(LessonRecording recording);
    // Newest first; unreadable files and ids of another form are left out.
    QCoro::Task<std::vector<LessonRecording>> loadLabRecordings();
    // Removes the file the recording was read from (else `<id>.json` for a well-formed id).
    QCoro::Task<void> deleteLabRecording(LessonRecording recording);

    // --- the simulated student ----------------------------------------------------------------------
    QCoro::Task<void> labStudentAnswerPrompt();
    void labAutoAnswerPrompt();
    static int explainChoiceIndex(const BrioPrompt& prompt);
    QCoro::Task<void> labStudentReplyTo(QString tutorText);

    // Makes the student of a new recording from the key (tests point it at a fake service). By
    // default: a LabStudent on `sharedClient` when set, else on a client of its own.
    std::function<std::unique_ptr<LabStudent>(const QString& key)> makeStudent;
    QNetworkAccessManager* sharedClient = nullptr;

private:
    void setRecording(bool on);
    void dropStudent();

    AppState& state_;
    // Bumped whenever a recording starts or ends: a student's late answer of an earlier one is dropped.
    quint64 generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn::lab
