/*
 * Answers the canvas by passing its calls on to the parts of AppState, keeping for itself the
 * touch switch and two caches for the tutor's marks. Ink edits go straight to strokes(), while
 * page loads, page actions and flag changes are coroutines started here and left to run, their
 * failures caught by the helpers at the top. Tutor marks become strokes on request: a mark is
 * matched by its anchor to a recognised row, placed on its phrase there, and the result is kept
 * under a key built from marks and rows.
 */
#include "state/app_state_canvas.h"

#include "canvas/recognition/mark_rect.h"
#include "capture/models/page_context_payload.h"
#include "log/log.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_flags.h"
#include "state/app_state_ink_reveal.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_recognition.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"

#include <algorithm>
#include <exception>

namespace quirn {

namespace {
// Holds pages by reference across the wait, so that object must outlive a load still in progress.
QCoro::Task<void> showLogged(AppStatePages& pages, int page) {
    try {
        auto loading = pages.loadPage(page);
        co_await loading;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Storage"), QStringLiteral("could not load the page"), e);
    }
}
// Page actions run on their own; a store failure leaves memory as it was and is logged.
QCoro::Task<void> pageActionLogged(QCoro::Task<void> action, QString what) {
    // The action is already running when it gets here; an exception it raised is rethrown at the
    // co_await, which is why the await sits inside the try.
    try {
        co_await action;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Storage"), what, e);
    }
}
// A refused or failed flag change is logged; a refusal's reason stays on AppStateFlags as its notice.
template <typename T> QCoro::Task<void> flagChangeLogged(QCoro::Task<T> change) {
    try {
        co_await change;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Storage"), QStringLiteral("could not store the page's links"), e);
    }
}
} // namespace

// The setting is read once, here, so a later change of the default does not move the toggle. The
// state's settings must exist before this object is built.
AppStateCanvas::AppStateCanvas(AppState& state) : state_(state), drawWithTouch_(state.settings().touchDrawDefault) {}

int AppStateCanvas::pageCount() const {
    return state_.pageCount;
}
int AppStateCanvas::currentPage() const {
    return state_.currentPage;
}
StrokeList AppStateCanvas::strokes(int page) const {
    // Reads go through inkReveal(), while the edits below go to strokes(), so the canvas gets the
    // list the reveal gives for the page.
    return state_.inkReveal().revealedStrokes(page);
}
BrushConfig AppStateCanvas::brush() const {
    return state_.strokes().brush();
}
void AppStateCanvas::setBrush(const BrushConfig& brush) {
    state_.strokes().setBrush(brush);
}
void AppStateCanvas::setDrawWithTouch(bool on) {
    drawWithTouch_ = on;
    state_.notifyListeners();
}
void AppStateCanvas::commitStroke(int page, StrokePtr stroke) {
    state_.strokes().addCommittedStroke(page, std::move(stroke));
}
void AppStateCanvas::eraseWith(int page, std::span<const SP> eraserPath) {
    state_.strokes().eraseWith(page, eraserPath);
}
std::optional<SnapHint> AppStateCanvas::takeSnapHint() {
    return state_.strokes().takeSnapHint();
}
void AppStateCanvas::revertSnap() {
    state_.strokes().revertSnap();
}
void AppStateCanvas::showPage(int page) {
    // The handle is dropped when this returns. A QCoro task starts at once and is not cancelled by
    // losing its handle, so the load carries on and the caller does not wait for it.
    auto running = showLogged(state_.pages(), page);
}
void AppStateCanvas::undo() {
    state_.strokes().undo();
}
void AppStateCanvas::redo() {
    state_.strokes().redo();
}
bool AppStateCanvas::canUndo() const {
    return state_.strokes().canUndo();
}
bool AppStateCanvas::canRedo() const {
    return state_.strokes().canRedo();
}
QString AppStateCanvas::notebookName() const {
    // With no open notebook the name and the id come back as empty strings, so callers have no
    // null case to handle.
    const auto& nb = state_.library().currentNotebook;
    return nb ? nb->name : QString();
}
QString AppStateCanvas::notebookId() const {
    const auto& nb = state_.library().currentNotebook;
    return nb ? nb->id : QString();
}
SaveState AppStateCanvas::saveState() const {
    // Failure is tested first: while a write failure's text is set, the canvas shows failed even
    // if another save is running.
    if (!state_.strokes().writeFailure().isEmpty()) return SaveState::failed;
    return state_.saving() ? SaveState::saving : SaveState::saved;
}
bool AppStateCanvas::tutorConnected() const {
    return state_.brio().brioConnected;
}

QString AppStateCanvas::saveFailure() const {
    return state_.strokes().writeFailure();
}

std::optional<CanvasInkModel::RecognitionOverlay> AppStateCanvas::recognitionOverlay(int page) const {
    const AppStateRecognition& r = state_.recognition();
    // No overlay is given when debugging is off, when the page has no entry, or when its row list
    // is empty.
    if (!r.recognitionDebug()) return std::nullopt;
    auto rows = r.recognisedRows().find(page);
    if (rows == r.recognisedRows().end() || rows->second.isEmpty()) return std::nullopt;
    RecognitionOverlay overlay;
    for (const native::RecognitionDto& row : rows->second)
        overlay.rows.push_back({row.kind, row.left, row.top, row.width, row.height, row.text});
    // Rows can be present without a version; the overlay is still returned then, with its label
    // left unset.
    if (auto v = r.recognisedVersions().find(page); v != r.recognisedVersions().end()) overlay.modelLabel = v->second;
    return overlay;
}

StrokeList AppStateCanvas::tutorMarkStrokes(int page) const {
    // The closing "r" ends the page number: page 1 gives "p1r", which does not match an anchor
    // starting with "p12r".
    const QString prefix = QStringLiteral("p%1r").arg(page);
    QString marksKey;
    std::vector<const TutorMark*> marks;
    for (const TutorMark& m : state_.brioEvents().tutorMarks) {
        if (!m.anchor.startsWith(prefix)) continue;
        // These pointers lead into tutorMarks, so that list must not change before this call has
        // finished with them.
        marks.push_back(&m);
        if (!marksKey.isEmpty()) marksKey += QLatin1Char(';');
        marksKey += m.anchor + QLatin1Char('/') + tutorMarkKindName(m.mark) + QLatin1Char('/') + m.phrase;
    }
    if (marks.empty()) {
        // Forgetting both entries means that the same marks, if they come back later, cause the
        // rows to be read again.
        markStrokes_.erase(page);
        rowsReadFor_.erase(page);
        return nullptr;
    }
    // marksKey cannot be empty here, so a page without an entry differs from it and gets its first
    // read. The key is stored before the read starts, so repeated calls with the same marks do not
    // start another.
    if (rowsReadFor_[page] != marksKey) {
        rowsReadFor_[page] = marksKey;
        auto reading = state_.recognition().ensureRecognisedRows(page);
    }
    const auto& all = state_.recognition().recognisedRows();
    const auto rows = all.find(page);
    // The read above may still be running. Nothing is cached on this path, so a later call looks
    // for the rows again.
    if (rows == all.end() || rows->second.isEmpty()) return nullptr;
    // The row count and the address of the row data stand for the rows, whose contents are not
    // compared; five rows on page 2 give "2|5|", the address, "|" and the marks. marksKey is
    // appended after the arg() calls, so a phrase containing "%1" is not taken for a placeholder.
    const QString key =
        QStringLiteral("%1|%2|%3|").arg(page).arg(rows->second.size()).arg(quintptr(rows->second.constData())) +
        marksKey;
    if (auto kept = markStrokes_.find(page); kept != markStrokes_.end() && kept->second.key == key)
        return kept->second.strokes;
    std::vector<StrokePtr> strokes;
    for (const TutorMark* m : marks) {
        const auto row = std::find_if(rows->second.begin(), rows->second.end(),
                                      [&](const native::RecognitionDto& r) { return rowIdFor(r, page) == m->anchor; });
        // A mark whose row is not found, or whose phrase gets no rectangle below, is skipped and
        // the remaining marks are still drawn.
        if (row == rows->second.end()) continue;
        const std::optional<InkRect> rect = recognition::rectForMark(*row, m->phrase);
        if (!rect) continue;
        const bool highlight = m->mark == TutorMarkKind::highlight;
        for (std::vector<SP>& points :
             strokesForMark(m->mark, QRectF(QPointF(rect->left, rect->top), QPointF(rect->right, rect->bottom))))
            strokes.push_back(CommittedStroke::make(std::move(points),
                                                    highlight ? kTutorHighlightColor : kTutorPenColor,
                                                    highlight ? BrushTool::highlighter : BrushTool::pen, 1.0));
    }
    StrokeList list = makeStrokeList(std::move(strokes));
    // An empty result is stored too, so marks that could not be placed are not searched for again
    // until the key changes.
    markStrokes_[page] = {key, list};
    return list;
}

quint64 AppStateCanvas::tutorMarksSerial() const {
    // The marks themselves, and the rows that place them, make the stamp.
    QString key;
    // Marks and rows of all pages go in, so a change on one page alters the stamp for the others
    // as well.
    for (const TutorMark& m : state_.brioEvents().tutorMarks)
        key += m.anchor + QLatin1Char('/') + tutorMarkKindName(m.mark) + QLatin1Char('/') + m.phrase + QLatin1Char(';');
    if (key.isEmpty()) return 0;
    for (const auto& [page, rows] : state_.recognition().recognisedRows())
        key += QStringLiteral("|%1:%2").arg(page).arg(quintptr(rows.constData()));
    // Setting the lowest bit keeps the stamp from being 0, which is reserved for no marks: a hash
    // of 6 becomes 7.
    return qHash(key) | 1;
}

void AppStateCanvas::addStrokes(int page, std::vector<StrokePtr> strokes) {
    state_.strokes().addStrokes(page, std::move(strokes));
}
void AppStateCanvas::removeStrokesAt(int page, std::span<const int> indices) {
    state_.strokes().removeStrokesAt(page, indices);
}
void AppStateCanvas::moveStrokesAt(int page, std::span<const int> indices, double dx, double dy) {
    state_.strokes().moveStrokesAt(page, indices, dx, dy);
}
void AppStateCanvas::addPage() {
    // Returns without waiting for the action, so pageCount() may still give the old number
    // straight after the call. The three page actions below work the same way.
    auto running = pageActionLogged(state_.pages().addPage(), QStringLiteral("could not add a page"));
}
void AppStateCanvas::duplicatePage(int page) {
    auto running = pageActionLogged(state_.pages().duplicatePage(page), QStringLiteral("could not duplicate the page"));
}
void AppStateCanvas::deletePage(int page) {
    auto running = pageActionLogged(state_.pages().deletePage(page), QStringLiteral("could not delete the page"));
}
void AppStateCanvas::reorderPage(int from, int to) {
    auto running = pageActionLogged(state_.pages().reorderPage(from, to), QStringLiteral("could not move the page"));
}

std::vector<PageFlag> AppStateCanvas::currentPageFlags() const {
    return state_.flags().currentPageFlags();
}
void AppStateCanvas::addPageFlag(PageFlag flag) {
    auto adding = state_.flags().addPageFlag(std::move(flag));
    // QCoro tasks can be moved but not copied, so the named task is handed over with std::move.
    auto running = flagChangeLogged(std::move(adding));
}
void AppStateCanvas::removePageFlag(int index) {
    auto removing = state_.flags().removePageFlag(index);
    auto running = flagChangeLogged(std::move(removing));
}

} // namespace quirn
