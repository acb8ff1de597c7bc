#include "desk/coach/coach_controller.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace quirn {

CoachController::CoachController(std::vector<CadraQuestion> questions, std::shared_ptr<PaperAttempt> attempt)
    : questions_(std::move(questions)), attempt_(attempt ? std::move(attempt) : std::make_shared<PaperAttempt>()) {}

int CoachController::addListener(std::function<void()> listener) {
    listeners_.emplace_back(++nextListener_, std::move(listener));
    return nextListener_;
}

void CoachController::removeListener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void CoachController::notify() {
    const auto copy = listeners_; // a listener may remove itself
    for (const auto& [id, fn] : copy)
        if (fn) fn();
}

QuestionAttempt& CoachController::current() {
    return attempt_->attemptFor(question().id);
}

QString CoachController::progressLabel() const {
    return QStringLiteral("Question %1 of %2").arg(index_ + 1).arg(total());
}

bool CoachController::wasCorrect() {
    return current().correct.value_or(false);
}

std::optional<int> CoachController::correctIndex() const {
    if (correctIndex_) return correctIndex_;
    const auto& options = question().options;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].isCorrect) return int(i);
    return std::nullopt;
}

void CoachController::pick(int option) {
    if (phase_ != CoachPhase::committing) return;
    picked_ = option;
    notify();
}

void CoachController::setConfidence(AttemptConfidence confidence) {
    if (phase_ != CoachPhase::committing) return;
    confidence_ = confidence;
    notify();
}

void CoachController::commit(bool grade, std::optional<QString> text) {
    if (phase_ != CoachPhase::committing) return;
    QuestionAttempt& record = current();
    record.confidence = confidence_;
    const QString trimmed = text ? text->trimmed() : QString();
    if (!trimmed.isEmpty()) {
        record.text = trimmed;
    } else if (!picked_) {
        record.choice = -1;
    } else {
        record.choice = *picked_;
        const auto& options = question().options;
        if (grade && *picked_ >= 0 && *picked_ < int(options.size()))
            record.correct = options[std::size_t(*picked_)].isCorrect;
    }
    record.skipped = false;
    phase_ = CoachPhase::revealed;
    notify();
}

void CoachController::commitDontKnow() {
    picked_.reset();
    commit();
}

void CoachController::applyGrade(bool correct, int correctIndex) {
    QuestionAttempt& record = current();
    record.correct = correct;
    correctIndex_ = correctIndex >= 0 ? std::optional<int>(correctIndex) : std::nullopt;
    record.correctIndex = correctIndex_;
    notify();
}

bool CoachController::applyGradeTo(qint64 questionId, bool correct, int correctIndex) {
    if (questionId == question().id) {
        applyGrade(correct, correctIndex);
        return true;
    }
    const bool known = std::any_of(questions_.begin(), questions_.end(),
                                   [questionId](const CadraQuestion& q) { return q.id == questionId; });
    if (!known) return false;
    QuestionAttempt& record = attempt_->attemptFor(questionId);
    record.correct = correct;
    record.correctIndex = correctIndex >= 0 ? std::optional<int>(correctIndex) : std::nullopt;
    return true;
}

void CoachController::markDiscussed() {
    current().discussed = true;
    notify();
}

bool CoachController::markDiscussedFor(qint64 questionId) {
    if (questionId == question().id) {
        markDiscussed();
        return true;
    }
    const bool known = std::any_of(questions_.begin(), questions_.end(),
                                   [questionId](const CadraQuestion& q) { return q.id == questionId; });
    if (known) attempt_->attemptFor(questionId).discussed = true;
    return known;
}

void CoachController::markOutcome(QuestionOutcome) {
    current();
    notify();
}

bool CoachController::skip() {
    if (phase_ != CoachPhase::committing) return false;
    current().skipped = true;
    return next();
}

bool CoachController::next() {
    if (isLast()) return false;
    return goTo(index_ + 1);
}

bool CoachController::goTo(int i) {
    if (i < 0 || i >= total() || i == index_) return false;
    index_ = i;
    const QuestionAttempt* record = attempt_->existing(question().id);
    const bool committed = record && record->committed();
    picked_ = committed ? record->choice : std::nullopt;
    correctIndex_ = committed ? record->correctIndex : std::nullopt;
    confidence_ = record && record->confidence ? *record->confidence : AttemptConfidence::unsure;
    phase_ = committed ? CoachPhase::revealed : CoachPhase::committing;
    notify();
    return true;
}

CoachQuestionState CoachController::stateOf(const CadraQuestion& q) const {
    const QuestionAttempt* record = attempt_->existing(q.id);
    if (!record) return CoachQuestionState::unread;
    if (record->committed()) return CoachQuestionState::read;
    if (record->skipped) return CoachQuestionState::skipped;
    return CoachQuestionState::unread;
}

namespace {

// The preview's steps, with or without the formulas' dollar signs.
QString previewOf(const QString& text, bool keepFormulas) {
    static const QRegularExpression marker(QStringLiteral(R"(^\s*(?:question|q)\s*(?:no\.?\s*)?\d*\s*[:.\)]\s*)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression option(QStringLiteral(R"(^\s*\(?[a-d]\)\s)"));
    static const QRegularExpression dollars(QStringLiteral(R"(\$+)"));
    static const QRegularExpression spaces(QStringLiteral(R"(\s+)"));

    QString body = text;
    qsizetype lastEnd = -1;
    for (auto it = marker.globalMatch(text); it.hasNext();) lastEnd = it.next().capturedEnd();
    if (lastEnd >= 0) {
        body = text.mid(lastEnd);
    } else {
        QStringList kept;
        for (const QString& line : text.split(u'\n'))
            if (!option.match(line).hasMatch()) kept.append(line);
        const QString joined = kept.join(u'\n');
        if (!joined.trimmed().isEmpty()) body = joined;
    }
    // A card has one size of formula: a display formula is set inline there.
    body.replace(dollars, keepFormulas ? QStringLiteral("$") : QString());
    body = body.replace(spaces, QStringLiteral(" ")).trimmed();
    if (body.isEmpty()) return {};
    constexpr qsizetype kLimit = 120;
    if (body.size() <= kLimit) return body;
    const qsizetype space = body.lastIndexOf(u' ', kLimit);
    qsizetype cutAt = space >= 61 ? space : kLimit;
    if (keepFormulas && body.left(cutAt).count(u'$') % 2 == 1) {
        cutAt = body.lastIndexOf(u'$', cutAt - 1);
        if (cutAt <= 0) return previewOf(text, false); // one formula longer than a preview
    }
    QString cut = body.left(cutAt);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QChar(0x2026);
}

} // namespace

QString questionPreview(const QString& text) {
    return previewOf(text, false);
}

QString questionPreviewMarkup(const QString& text) {
    return previewOf(text, true);
}

} // namespace quirn
