// AppStateCadra: the lesson target and lesson loading, the narrated track, the board, editions
// and completion; desk notifications and the study journal.
#include "state/app_state_cadra.h"

#include "platform/preferences.h"
#include "state/app_state.h"

namespace quirn {

// --- lessons ---------------------------------------------------------------------------------------

void AppStateCadra::setLessonTarget(qint64 itemId) {
    // Picking an item for the desk drops any library course, so lessonCourseId falls back to
    // resolveCourseId. Nothing is fetched here; loadLesson does that.
    lessonTargetCourseId.reset();
    lessonTargetItemId = itemId;
    // Targeting the lesson already shown keeps its text. With lesson 5 shown, choosing 7 clears
    // the text but leaves lessonItemId at 5; going back to 5 still reloads, because loadLesson
    // also wants a text or an error before it skips.
    if (lessonItemId != itemId) {
        lessonMarkdown.reset();
        lessonContent.reset();
        lessonError.reset();
    }
}

// The course is stored with the item because it need not be the one resolveCourseId gives.
// lessonItemId is cleared as well, so the old lesson no longer counts as open, even when the item
// id is the same.
void AppStateCadra::setEncyclopediaLessonTarget(qint64 courseId, qint64 itemId) {
    lessonTargetCourseId = courseId;
    lessonTargetItemId = itemId;
    lessonItemId.reset();
    lessonMarkdown.reset();
    lessonContent.reset();
    lessonError.reset();
}

// An explicit target course wins over the resolved one. Loading, the track, the board and
// completion all ask here, so they address the same course for a lesson.
QCoro::Task<std::optional<qint64>> AppStateCadra::lessonCourseId() {
    if (lessonTargetCourseId) co_return lessonTargetCourseId;
    co_return co_await resolveCourseId();
}

namespace {

constexpr const char* kLessonSignIn = "Sign in with Google to open lessons.";

// No course resolved. For a student who is not signed in that is because of it (the course list
// and the profile need the sign-in), so they are asked to sign in rather than told there is no
// course; a signed-in student hears why no course fits.
QCoro::Task<void> refuseWithoutCourse(AppStateCadra& cadra) {
    // Both outcomes throw, so this never returns normally, and callers may dereference their
    // course right after awaiting it.
    const bool authorised = co_await cadra.ensureCadraAuth();
    if (!authorised) throw CadraRefusal(QString::fromLatin1(kLessonSignIn));
    throw CadraRefusal(cadra.noCourseReason());
}

} // namespace

QCoro::Task<void> AppStateCadra::loadLesson(std::optional<qint64> itemId, bool force) {
    // One lesson load runs at a time. A call made meanwhile returns at once, whatever its item and
    // even when forced.
    if (lessonLoading) co_return;
    // An error counts as an answer too. An unset itemId equals an unset lessonItemId, so a first
    // load that failed without an item is not repeated unless forced.
    if (!force && itemId == lessonItemId && (lessonMarkdown || lessonError)) co_return;
    lessonLoading = true;
    lessonError.reset();
    lessonCompleted = false;
    state_.notifyListeners();
    try {
        const std::optional<qint64> course = co_await lessonCourseId();
        if (!course) co_await refuseWithoutCourse(*this);
        std::optional<qint64> item = itemId;
        // Without an item the lesson is the first topic of the first subject that has one: with
        // subjects of 0 and 4 topics, the second subject's first topic. The unforced syllabus load
        // reuses a syllabus already held.
        if (!item) {
            co_await loadSyllabus(false);
            if (syllabus)
                for (const CadraSubject& s : syllabus->subjects)
                    if (!s.topics.empty()) {
                        item = s.topics.front().id;
                        break;
                    }
            if (!item) throw CadraRefusal(QStringLiteral("no lesson available yet"));
        }
        const bool authorised = co_await ensureCadraAuth();
        if (!authorised) throw CadraRefusal(QString::fromLatin1(kLessonSignIn));
        const CadraLessonItem lesson = co_await client().getCurriculumItem(*course, *item);
        // Convert before storing anything, so a document that does not convert leaves the
        // earlier lesson whole instead of a new title over the old text.
        QString markdown = lesson.toMarkdown();
        // Stores the resolved item, not the argument, which may be empty. The track, board,
        // edition and completion methods read their item from here.
        lessonItemId = item;
        lessonTitle = lesson.title;
        lessonMarkdown = std::move(markdown);
        lessonContent = lesson.content;
        // The hook may be unset, and calling an empty std::function throws, which would turn a
        // loaded lesson into an error.
        if (loadLessonMarks) loadLessonMarks(*item);
        logJournal(QStringLiteral("topic_start"), QStringLiteral("curriculum_item"), *item);
    } catch (const std::exception& error) {
        lessonError = cadraErrorText(error);
        failed("lesson load", error);
    }
    // Reached after success and failure alike; a flag left set would make the guard at the top
    // turn away later loads.
    lessonLoading = false;
    state_.notifyListeners();
}

QCoro::Task<void> AppStateCadra::loadLessonTrack(std::optional<qint64> itemId) {
    if (lessonTrackLoading) co_return;
    const std::optional<qint64> item = itemId ? itemId : lessonItemId;
    if (!item) {
        state_.notifyListeners();
        co_return;
    }
    // A track is reused only for the item it belongs to. A failed load leaves no track, so the
    // next call asks again without needing a force argument.
    if (lessonTrack && lessonTrack->curriculumItemId == *item) co_return;
    lessonTrackLoading = true;
    state_.notifyListeners();
    try {
        const std::optional<qint64> course = co_await lessonCourseId();
        if (!course) co_await refuseWithoutCourse(*this);
        const bool authorised = co_await ensureCadraAuth();
        if (!authorised) throw CadraRefusal(QString::fromLatin1(kLessonSignIn));
        lessonTrack = co_await client().getLessonTrack(*course, *item);
    } catch (const std::exception& error) {
        // Drops the earlier track, which may belong to another lesson. There is no error field for
        // the track, so windows see only its absence.
        lessonTrack.reset();
        failed("lesson track load", error);
    }
    lessonTrackLoading = false;
    state_.notifyListeners();
}

// The board goes to the caller and is not stored: no loading flag, no error field, no
// notification. A missing item or course, a refused sign-in and a failed request all give nullopt.
QCoro::Task<std::optional<CadraLessonBoard>> AppStateCadra::fetchLessonBoard(std::optional<qint64> itemId,
                                                                             std::optional<QString> voice) {
    const std::optional<qint64> item = itemId ? itemId : lessonItemId;
    if (!item) co_return std::nullopt;
    try {
        const std::optional<qint64> course = co_await lessonCourseId();
        if (!course) co_return std::nullopt;
        const bool authorised = co_await ensureCadraAuth();
        if (!authorised) co_return std::nullopt;
        // A voice passed in beats the remembered lessonVoice. The await sits inside the try, so a
        // failing request ends in the catch below.
        co_return co_await client().getLessonBoard(*course, *item, voice ? voice : lessonVoice);
    } catch (const std::exception& error) {
        line(QStringLiteral("[Cadra] lesson board unavailable: ") + cadraFailureText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AppStateCadra::openLessonEdition(QString language) {
    if (!lessonItemId) co_return false;
    try {
        const std::optional<CadraEdition> edition = co_await client().getItemEdition(*lessonItemId, language);
        if (!edition) co_return false;
        // The target must be set before loading: the edition can belong to another course, and
        // loadLesson gets its course through lessonCourseId.
        setEncyclopediaLessonTarget(edition->courseId, edition->itemId);
        co_await loadLesson(edition->itemId, true);
        // loadLesson catches its own failures, so the outcome is read from lessonError.
        co_return !lessonError;
    } catch (const std::exception& error) {
        line(QStringLiteral("[Cadra] edition switch failed: ") + cadraFailureText(error));
    }
    co_return false;
}

QCoro::Task<bool> AppStateCadra::markLessonComplete() {
    if (!lessonItemId) co_return false;
    try {
        // Copied before the first await, since another lesson may be opened while this is
        // suspended; the mark must go to the lesson that was open at the call.
        const qint64 item = *lessonItemId;
        const std::optional<qint64> course = co_await lessonCourseId();
        if (!course) co_return false;
        const bool authorised = co_await ensureCadraAuth();
        if (!authorised) co_return false;
        co_await client().completeItem(*course, item);
        // Set and announced before the reloads, so the window shows the mark without waiting for
        // them.
        lessonCompleted = true;
        state_.notifyListeners();
        // Forced, because the syllabus held in memory dates from before the mark. The dashboards
        // below are refreshed only if they were loaded already.
        co_await loadSyllabus(true);
        if (studyDashboard) co_await loadStudyDashboard(true);
        // The desk's list of today's tasks reads the goals' dashboards: they carry the mark too.
        if (goalDashboardsLoaded) co_await loadGoalDashboards(true);
        co_return true;
    } catch (const std::exception& error) {
        line(QStringLiteral("[Cadra] mark complete failed: ") + cadraFailureText(error));
    }
    co_return false;
}

// --- notifications ---------------------------------------------------------------------------------

namespace {
// These keys name the stored lists. Changing one leaves the old list unread, so seen notifications
// count as new or dismissed ones return.
constexpr const char* kSeenKey = "notif_seen";
constexpr const char* kDismissedKey = "notif_dismissed";

// Keeps the newest `cap` ids: the sets only grow, so a long-lived install would otherwise carry
// every id it ever saw.
void capIds(QStringList& ids, int cap) {
    // New ids are appended, so the oldest sit in front: with 503 ids and a cap of 500, the first 3
    // go.
    if (ids.size() > cap) ids.erase(ids.begin(), ids.begin() + (ids.size() - cap));
}
} // namespace

void AppStateCadra::loadNotifState() {
    // Reads the store once; afterwards the lists in memory lead. Methods that change a list call
    // this first, or a dismissal before the first load would overwrite the stored ids with a
    // single one.
    if (notificationStateLoaded) return;
    notificationStateLoaded = true;
    PreferenceStore* prefs = state_.prefs();
    seenNotificationIds = prefs ? prefs->getStringList(QLatin1String(kSeenKey)).value_or(QStringList()) : QStringList();
    dismissedNotificationIds =
        prefs ? prefs->getStringList(QLatin1String(kDismissedKey)).value_or(QStringList()) : QStringList();
    // Duplicates go before the cap is applied, so repeats do not use up places among the 500.
    seenNotificationIds.removeDuplicates();
    dismissedNotificationIds.removeDuplicates();
    capIds(seenNotificationIds, kMaxRememberedIds);
    capIds(dismissedNotificationIds, kMaxRememberedIds);
}

void AppStateCadra::storeIds(const char* key, const QStringList& ids) {
    if (PreferenceStore* prefs = state_.prefs()) prefs->setStringList(QLatin1String(key), ids);
}

std::vector<CadraNotification> AppStateCadra::generalNotifications() const {
    const int n = undoneTodoCount ? undoneTodoCount() : 0;
    if (n < 1) return {};
    CadraNotification nudge;
    // The id is the same whatever the count, so a seen or dismissed mark carries over to later
    // loads.
    nudge.id = QStringLiteral("todos");
    nudge.kind = QStringLiteral("nudge");
    nudge.title = QStringLiteral("Today's plan");
    nudge.body = QStringLiteral("%1 %2 still on your checklist.")
                     .arg(n)
                     .arg(n == 1 ? QStringLiteral("thing") : QStringLiteral("things"));
    nudge.action = QStringLiteral("todos");
    return {nudge};
}

QCoro::Task<void> AppStateCadra::loadNotifications(bool force) {
    if (notificationsLoading) co_return;
    if (!force && (notificationsLoaded || notificationsError)) co_return;
    notificationsLoading = true;
    notificationsError.reset();
    state_.notifyListeners();
    const bool authorised = co_await ensureCadraAuth();
    // A refusal empties the list and sets an error. That error stops later unforced calls, so a
    // forced load is needed after signing in.
    if (!authorised) {
        notifications.clear();
        notificationsError = QStringLiteral("sign in for reminders");
        notificationsLoaded = false;
        notificationsLoading = false;
        state_.notifyListeners();
        co_return;
    }
    try {
        // Must come before the filter below, which reads the dismissed ids.
        loadNotifState();
        std::vector<CadraNotification> list = generalNotifications();
        // In notes mode no course is looked up, and the list holds at most the local nudge.
        if (!isNotesMode()) {
            const std::optional<qint64> course = co_await resolveCourseId();
            if (course) {
                const std::vector<CadraNotification> remote = co_await client().getNotifications(*course);
                list.insert(list.end(), remote.begin(), remote.end());
            }
        }
        std::vector<CadraNotification> shown;
        for (CadraNotification& n : list)
            if (!dismissedNotificationIds.contains(n.id)) shown.push_back(std::move(n));
        notifications = std::move(shown);
        notificationsLoaded = true;
    } catch (const std::exception& error) {
        // The previous list stays in place beside the error; only a refused sign-in clears it.
        notificationsError = cadraErrorText(error);
        failed("notifications load", error);
    }
    notificationsLoading = false;
    state_.notifyListeners();
}

void AppStateCadra::markNotificationsSeen() {
    loadNotifState();
    bool added = false;
    for (const CadraNotification& n : notifications)
        if (!seenNotificationIds.contains(n.id)) {
            seenNotificationIds << n.id;
            added = true;
        }
    // With nothing new there is no write to the store and no notification.
    if (!added) return;
    capIds(seenNotificationIds, kMaxRememberedIds);
    storeIds(kSeenKey, seenNotificationIds);
    state_.notifyListeners();
}

void AppStateCadra::dismissNotification(const QString& id) {
    loadNotifState();
    if (!dismissedNotificationIds.contains(id)) dismissedNotificationIds << id;
    capIds(dismissedNotificationIds, kMaxRememberedIds);
    storeIds(kDismissedKey, dismissedNotificationIds);
    // Removes it from the current list at once; the stored id keeps it out of the next load.
    std::erase_if(notifications, [&](const CadraNotification& n) { return n.id == id; });
    state_.notifyListeners();
}

// Does not load the stored ids itself: loadNotifications reads them before it fills the list
// counted here.
int AppStateCadra::unreadNotifications() const {
    int n = 0;
    for (const CadraNotification& note : notifications)
        if (!seenNotificationIds.contains(note.id)) ++n;
    return std::clamp(n, 0, 99);
}

void AppStateCadra::logJournal(QString eventType, QString refType, std::optional<qint64> refId) {
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine frame, while captures would die with the closure when logJournal returns,
    // before a suspended send resumes.
    auto task = [](AppStateCadra* self, QString type, QString ref, std::optional<qint64> id) -> QCoro::Task<void> {
        try {
            const bool authorised = co_await self->ensureCadraAuth();
            if (!authorised) co_return;
            co_await self->client().logEvent(type, ref, id);
        } catch (...) {
        }
    };
    auto running = task(this, std::move(eventType), std::move(refType), refId);
    (void)running;
}

} // namespace quirn
