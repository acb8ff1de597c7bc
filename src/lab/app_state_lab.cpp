/*
 * Records the whiteboard steps of a live tutor lesson, stores recordings as JSON files and lets a
 * simulated student answer the tutor meanwhile. Tutor events come in through hooks that the
 * constructor installs and the destructor clears; steps gather in labSteps from beginLabRecording
 * until finishLabRecording writes them out. Coroutines here may resume after the object is gone or
 * after another recording has begun, so those that touch members after a wait first check a copy
 * of alive_, and student answers also compare generation_.
 */
#include "lab/app_state_lab.h"

#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "tutor/brio_prompt.h"

#include <QtCore/QFileInfo>

#include <algorithm>

namespace quirn::lab {

// The new object takes the state as its QObject parent, so the state owns it and later calls find
// it among the children.
AppStateLab& AppStateLab::of(AppState& state) {
    // By its C++ type: without a meta-object of its own, findChild would take any child QObject.
    for (QObject* child : state.children())
        if (auto* existing = dynamic_cast<AppStateLab*>(child)) return *existing;
    return *new AppStateLab(state);
}

AppStateLab::AppStateLab(AppState& state) : QObject(&state), state_(state) {
    AppStateBrioEvents& events = state_.brioEvents();
    events.labRecordStep = [this](const native::BrioWbStep& step) {
        // The hook stays installed between recordings, so a step that comes outside one has to be
        // dropped here.
        if (!labRecording()) return;
        WbStepRec rec;
        rec.step = int(step.step);
        rec.total = int(step.total);
        rec.snippet = step.snippet;
        rec.voiceover = step.voiceover;
        rec.durationMs = step.durationMs;
        rec.wbc = step.wbc;
        labSteps.push_back(std::move(rec));
        state_.notifyListeners();
    };
    // Nobody awaits these tasks: a QCoro coroutine starts at once and runs on after its handle is
    // dropped, so both functions check for themselves whether this object still exists.
    events.labStudentAnswerPrompt = [this] { auto answering = labStudentAnswerPrompt(); };
    events.labStudentReplyTo = [this](const QString& transcript) { auto replying = labStudentReplyTo(transcript); };
}

// Waiting coroutines share the flag through their own pointer and can read it after this object is
// gone. The hooks capture this, so they must not outlive it.
AppStateLab::~AppStateLab() {
    *alive_ = false;
    AppStateBrioEvents& events = state_.brioEvents();
    events.labRecording = false;
    events.labRecordStep = nullptr;
    events.labStudentAnswerPrompt = nullptr;
    events.labStudentReplyTo = nullptr;
}

bool AppStateLab::labRecording() const {
    return state_.brioEvents().labRecording;
}

void AppStateLab::setRecording(bool on) {
    state_.brioEvents().labRecording = on;
}

QString AppStateLab::labDir() const {
    if (state_.dataDir().isEmpty()) return {};
    return state_.dataDir() + QStringLiteral("/lab");
}

QString AppStateLab::labRecordingsDir() const {
    const QString dir = labDir();
    return dir.isEmpty() ? dir : dir + QStringLiteral("/recordings");
}

QString AppStateLab::labOutDir() const {
    const QString dir = labDir();
    return dir.isEmpty() ? dir : dir + QStringLiteral("/out");
}

QCoro::Task<bool> AppStateLab::captureLesson(QString topic) {
    auto alive = alive_;
    AppStateBrio& brio = state_.brio();
    // A fresh session for the lesson. The connect that follows does not count on the old one, and
    // the old one's end, answered later, does not end its wait: no pause is needed between them.
    if (brio.brioConnected) brio.brioDisconnect();
    auto connecting = brio.brioConnectAwait(false);
    const bool ok = co_await connecting;
    if (!*alive || !ok) co_return false;
    state_.filum().stopFilum();
    // Recording starts before the topic is sent: the step hook ignores whatever arrives while the
    // flag is off, and the lesson's first step could be lost.
    beginLabRecording(topic);
    brio.brioSendText(topic);
    co_return true;
}

void AppStateLab::dropStudent() {
    // Out of the member first: disposing ends pending requests, whose awaiters resume meanwhile.
    std::unique_ptr<LabStudent> student = std::move(labStudent);
    if (student) student->dispose();
}

void AppStateLab::beginLabRecording(const QString& topic) {
    labTopic = topic;
    labSteps.clear();
    labReplies = 0;
    labStudentBusy = false;
    // Raised before the old student is disposed: its waiting requests resume during that call and
    // must already find another generation, or their answers could go into the new lesson.
    ++generation_;
    dropStudent();
    // Without a key labStudent stays null; the tutor's turns then get no reply, and prompts with
    // choices fall to labAutoAnswerPrompt.
    if (const std::optional<QString> key = geminiApiKey()) {
        if (makeStudent)
            labStudent = makeStudent(*key);
        else
            labStudent = std::make_unique<LabStudent>(*key, sharedClient);
    }
    setRecording(true);
    state_.notifyListeners();
}

QCoro::Task<std::optional<LessonRecording>> AppStateLab::finishLabRecording() {
    auto alive = alive_;
    // Closed before the save is awaited, so steps and student answers that arrive during the write
    // are dropped.
    setRecording(false);
    ++generation_;
    if (labSteps.empty()) {
        state_.notifyListeners();
        co_return std::nullopt;
    }
    LessonRecording recording;
    recording.id = QStringLiteral("lesson_") + QString::number(Clock::instance().wallMs());
    recording.topic = labTopic;
    recording.createdAtMs = Clock::instance().wallMs();
    // Copied, not moved: after a failed save the recording goes on with labSteps as they were.
    recording.steps = labSteps;
    try {
        auto saving = saveLabRecording(recording);
        co_await saving;
    } catch (...) {
        // The lesson exists only in memory now: keep it recording so Finish can try again.
        if (*alive) {
            setRecording(true);
            ++generation_;
            state_.notifyListeners();
        }
        throw;
    }
    if (!*alive) co_return recording;
    labSteps.clear();
    labTopic.clear();
    dropStudent();
    state_.notifyListeners();
    co_return recording;
}

QCoro::Task<void> AppStateLab::saveLabRecording(LessonRecording recording) {
    const QString dir = labRecordingsDir();
    if (dir.isEmpty()) co_return;
    if (!isLabRecordingId(recording.id))
        throw RecordingFormatError("not a lab recording id: " + recording.id.toStdString());
    co_await writeFileString(dir + u'/' + recording.id + QStringLiteral(".json"), recording.toJsonString());
}

QCoro::Task<std::vector<LessonRecording>> AppStateLab::loadLabRecordings() {
    std::vector<LessonRecording> out;
    const QString dir = labRecordingsDir();
    if (dir.isEmpty()) co_return out;
    const QStringList files = co_await listDirFiles(dir);
    for (const QString& path : files) {
        const std::optional<QString> text = co_await readFileString(path);
        if (!text) continue;
        std::optional<LessonRecording> rec = LessonRecording::tryParse(*text);
        if (!rec || !isLabRecordingId(rec->id)) continue;
        // Lets deleteLabRecording remove the very file that was read, even when its name differs
        // from the id inside it.
        rec->sourcePath = path;
        out.push_back(std::move(*rec));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const LessonRecording& a, const LessonRecording& b) { return a.createdAtMs > b.createdAtMs; });
    co_return out;
}

// The parent folder must match exactly. With /d/lab/recordings as the folder, a source of
// /d/lab/recordings/a.json is deleted, while /d/lab/recordings/old/a.json is left alone; a
// rejected source does not fall back to the id.
QCoro::Task<void> AppStateLab::deleteLabRecording(LessonRecording recording) {
    const QString dir = labRecordingsDir();
    if (dir.isEmpty()) co_return;
    QString path;
    // Only a file inside the recordings folder: a source path from elsewhere is not ours to remove.
    if (!recording.sourcePath.isEmpty() &&
        QFileInfo(recording.sourcePath).absolutePath() == QFileInfo(dir).absoluteFilePath())
        path = recording.sourcePath;
    else if (recording.sourcePath.isEmpty() && isLabRecordingId(recording.id))
        path = dir + u'/' + recording.id + QStringLiteral(".json");
    if (path.isEmpty()) co_return;
    co_await deleteFile(path);
}

// --- the simulated student ---------------------------------------------------------------------------

int AppStateLab::explainChoiceIndex(const BrioPrompt& prompt) {
    auto containsAny = [](const QString& choice, std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (choice.contains(QLatin1String(w), Qt::CaseInsensitive)) return true;
        return false;
    };
    for (int i = 0; i < prompt.choices.size(); ++i)
        if (containsAny(prompt.choices[i], {"explain", "show me", "just"})) return i;
    // No choice offers a plain explanation, so take one other than the first that offers joint
    // work. "Work through it together" at index 0 of two gives 1; "Step by step" at index 1 gives
    // 0. A lone choice gives 0.
    for (int i = 0; i < prompt.choices.size(); ++i)
        if (containsAny(prompt.choices[i], {"together", "step", "work through"}))
            return i == 0 && prompt.choices.size() >= 2 ? 1 : 0;
    return 0;
}

void AppStateLab::labAutoAnswerPrompt() {
    const std::optional<BrioPrompt>& prompt = state_.brioEvents().brioPrompt;
    if (!prompt || prompt->choices.isEmpty()) return;
    state_.brio().answerPrompt(explainChoiceIndex(*prompt));
}

QCoro::Task<void> AppStateLab::labStudentAnswerPrompt() {
    auto alive = alive_;
    // A copy, since the live prompt can be replaced or withdrawn while the student's answer is
    // awaited.
    const std::optional<BrioPrompt> prompt = state_.brioEvents().brioPrompt;
    if (!prompt) co_return;
    if (prompt->promptId == QLatin1String("learning_style") || prompt->kind == QLatin1String("setting")) {
        state_.brio().answerPrompt(explainChoiceIndex(*prompt));
        co_return;
    }
    if (!labStudent || !labStudent->hasKey()) {
        labAutoAnswerPrompt();
        co_return;
    }
    const QString id = prompt->promptId;
    const quint64 generation = generation_;
    auto stillAsked = [this, alive, id, generation] {
        if (!*alive || !labRecording() || generation_ != generation) return false;
        const std::optional<BrioPrompt>& now = state_.brioEvents().brioPrompt;
        return now && now->promptId == id;
    };
    int index = 0;
    bool failed = false;
    try {
        auto choosing = labStudent->chooseOption(prompt->choices, prompt->question, labTopic);
        index = co_await choosing;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[LabStudent] error: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    // Checked for the fallback too: labAutoAnswerPrompt answers whichever prompt is current, and
    // by now that could be a different one.
    if (!stillAsked()) co_return;
    if (failed)
        labAutoAnswerPrompt();
    else
        state_.brio().answerPrompt(index);
}

QCoro::Task<void> AppStateLab::labStudentReplyTo(QString tutorText) {
    auto alive = alive_;
    if (!labRecording() || !labStudent || !labStudent->hasKey() || labStudentBusy || labReplies >= kMaxStudentReplies ||
        tutorText.trimmed().isEmpty())
        co_return;
    // Set before the wait, so a tutor turn that arrives meanwhile is skipped, not queued.
    labStudentBusy = true;
    const quint64 generation = generation_;
    QString reply;
    try {
        auto replying = labStudent->reply(tutorText, labTopic);
        reply = co_await replying;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[LabStudent] error: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive) co_return;
    if (labRecording() && generation_ == generation && !reply.isEmpty()) {
        // Counted before the send, so a reply that fails to go out still uses up one of
        // kMaxStudentReplies.
        ++labReplies;
        try {
            state_.brio().brioSendText(reply);
        } catch (const std::exception&) {
            // A failed send loses only this one reply.
        }
    }
    labStudentBusy = false;
}

} // namespace quirn::lab
