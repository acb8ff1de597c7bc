#include "cadra/cadra_client.h"

#include "log/log.h"
#include "platform/network_reply.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace quirn {

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString formEncode(const QString& text) {
    static const QByteArray hex = "0123456789ABCDEF";
    QString out;
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '*') {
            out += QLatin1Char(char(c));
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

QString idPath(const char* format, qint64 a) {
    return QString::fromLatin1(format).arg(a);
}
QString idPath(const char* format, qint64 a, qint64 b) {
    return QString::fromLatin1(format).arg(a).arg(b);
}

// A reply that must be a list, or an object holding the list under `key` (when key is given).
template <typename Read> auto readList(const QByteArray& bytes, Read read, bool strict, const char* key = nullptr) {
    const CadraJson json = parseCadraJson(bytes);
    const CadraJson* list = &json;
    CadraJson holder;
    if (key && json.is_object()) {
        holder = CadraJson::object();
        holder["items"] = json.contains(key) ? json[key] : CadraJson();
        list = &holder;
    } else if (!json.is_array()) {
        throw CadraFormatError(QStringLiteral("the reply is not a JSON list"));
    } else {
        holder = CadraJson::object();
        holder["items"] = json;
        list = &holder;
    }
    JsonFields f(*list, "reply");
    return strict ? f.strict("items", read) : f.lenient("items", read);
}

CadraJson declaredObject(const CadraDeclared& declared) {
    CadraJson out = CadraJson::object();
    for (const auto& [topic, level] : declared) out[std::to_string(topic)] = level;
    CadraJson body = CadraJson::object();
    body["declared"] = std::move(out);
    return body;
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

} // namespace

CadraClient::CadraClient(Hooks hooks, QString baseUrl)
    : hooks_(std::move(hooks)), baseUrl_(std::move(baseUrl)), http_(std::make_unique<QNetworkAccessManager>()) {
    const QUrl url(baseUrl_);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        refusedReason_ = QStringLiteral("the learning-service address is not an http(s) URL");
    else if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host()))
        refusedReason_ = QStringLiteral("plain http is allowed only on loopback");
    http_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

CadraClient::~CadraClient() = default;

QString CadraClient::baseUrlFromEnvironment() {
    const QString env = qEnvironmentVariable("QUIRN_CADRA_API");
    return env.isEmpty() ? QStringLiteral("https://api.quirn.app") : env;
}

QString CadraClient::mergedQuery(const QString& ownQuery, const CadraQuery& query) {
    CadraQuery pairs;
    const QUrlQuery own(ownQuery);
    for (const auto& [k, v] : own.queryItems(QUrl::FullyDecoded)) pairs.emplace_back(k, v);
    for (const auto& [k, v] : query) {
        bool replaced = false;
        for (auto& pair : pairs)
            if (pair.first == k) {
                pair.second = v;
                replaced = true;
                break;
            }
        if (!replaced) pairs.emplace_back(k, v);
    }
    QString out;
    for (const auto& [k, v] : pairs) {
        if (!out.isEmpty()) out += QLatin1Char('&');
        out += formEncode(k) + QLatin1Char('=') + formEncode(v);
    }
    return out;
}

CadraJson CadraClient::answerList(const CadraAnswers& answers) {
    CadraJson list = CadraJson::array();
    for (const auto& [id, choice] : answers) list.push_back(CadraJson{{"questionId", id}, {"choice", choice}});
    return list;
}

CadraJsonText CadraClient::attemptBody(const CadraAnswers& answers, const CadraJsonText& annotations) {
    // The annotations are written out here, straight into the body, and nowhere else: a paper's
    // ink is a few hundred kilobytes, and each buffer of that size made and freed per save costs
    // more than the writing.
    static constexpr char head[] = R"({"answers":)", middle[] = R"(,"annotations":)";
    const std::string list = answerList(answers).dump();
    QByteArray text;
    text.reserve(qsizetype(sizeof head + list.size() + sizeof middle) + annotations.size() + 1);
    text += head;
    text.append(list.data(), qsizetype(list.size()));
    text += middle;
    annotations.appendTo(text);
    text += '}';
    return CadraJsonText::fromBytes(std::move(text));
}

QCoro::Task<QByteArray> CadraClient::sendOnce(QByteArray method, QString path, std::optional<CadraJsonText> body,
                                              CadraQuery query, qint64 timeoutOverrideMs) {
    QUrl url(baseUrl_ + QStringLiteral("/api/v1") + path);
    if (!query.empty()) url.setQuery(mergedQuery(url.query(QUrl::FullyEncoded), query), QUrl::StrictMode);
    const QString logPath = url.path();

    if (!refusedReason_.isEmpty()) {
        Log::w(QStringLiteral("Cadra"),
               QStringLiteral("✗ %1 %2 network error").arg(QString::fromLatin1(method), logPath), refusedReason_);
        throw CadraException(0, QStringLiteral("network error: ") + refusedReason_);
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Client", "quirn");
    if (hooks_.token)
        if (const std::optional<QString> token = hooks_.token(); token && !token->isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    if (hooks_.deviceId)
        if (const std::optional<QString> device = hooks_.deviceId(); device && !device->isEmpty()) {
            request.setRawHeader("X-Device-Id", device->toUtf8());
            const QString platform = hooks_.platform ? hooks_.platform() : QString();
            if (!platform.isEmpty()) request.setRawHeader("X-Device-Platform", platform.toUtf8());
        }
    QByteArray bytes;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        bytes = body->bytes();
    }

    QNetworkReply* reply = nullptr;
    if (method == "GET" && !body)
        reply = http_->get(request);
    else if (body || method == "POST" || method == "PUT" || method == "PATCH")
        reply = http_->sendCustomRequest(request, method, bytes);
    else
        reply = http_->sendCustomRequest(request, method);

    auto finishing = finishedWithin(reply, timeoutOverrideMs >= 0 ? timeoutOverrideMs : timeoutMs_);
    const bool timedOut = co_await finishing;

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString methodText = QString::fromLatin1(method);
    // Errors below 100 are the connection's own (refused, closed, timed out): a reply cut short
    // after its status line is no reply either.
    const bool transportFailed = reply->error() > QNetworkReply::NoError && reply->error() < 100;
    if (timedOut || !statusAttribute.isValid() || transportFailed) {
        const QString failure = timedOut ? QStringLiteral("timed out") : reply->errorString();
        Log::w(QStringLiteral("Cadra"), QStringLiteral("✗ %1 %2 network error").arg(methodText, logPath), failure);
        throw CadraException(0, QStringLiteral("network error: ") + failure);
    }
    const int status = statusAttribute.toInt();
    const QByteArray replyBytes = reply->readAll();
    if (status >= 200 && status <= 299) co_return replyBytes;

    QString error = QStringLiteral("HTTP %1").arg(status);
    try {
        const CadraJson json = CadraJson::parse(replyBytes.constData(), replyBytes.constData() + replyBytes.size());
        if (json.is_object()) {
            const auto it = json.find("error");
            if (it != json.end() && !it->is_null())
                error = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                        : QString::fromStdString(it->dump());
        }
    } catch (const std::exception&) {
    }
    Log::w(QStringLiteral("Cadra"), QStringLiteral("✗ %1 %2 %3: %4").arg(status).arg(methodText, logPath, error));
    throw CadraException(status, error);
}

QCoro::Task<QByteArray> CadraClient::send(QByteArray method, QString path, std::optional<CadraJsonText> body,
                                          CadraQuery query, qint64 timeoutMs) {
    std::optional<CadraException> first;
    try {
        co_return co_await sendOnce(method, path, body, query, timeoutMs);
    } catch (const CadraException& error) {
        first = error;
    }
    const std::optional<QString> token = hooks_.token ? hooks_.token() : std::nullopt;
    if (first->statusCode() != 401 || !token || token->isEmpty() || path == QLatin1String("/auth/google")) throw *first;
    Log::d(QStringLiteral("Cadra"), QStringLiteral("token rejected on %1 — re-authenticating").arg(path));
    bool renewed = false;
    if (hooks_.reauthenticate) {
        try {
            renewed = co_await hooks_.reauthenticate();
        } catch (const std::exception&) {
            renewed = false;
        }
    }
    if (!renewed) throw *first;
    co_return co_await sendOnce(method, path, body, query, timeoutMs);
}

// --- sign-in ---------------------------------------------------------------------------------------

QCoro::Task<QString> CadraClient::signInWithGoogle(QString idToken) {
    CadraJson body = CadraJson::object();
    body["idToken"] = utf8(idToken);
    const QByteArray bytes = co_await send("POST", QStringLiteral("/auth/google"), body);
    co_return readCadraObject(bytes, [](const CadraJson& json) {
        JsonFields f(json, "sign-in reply");
        const std::optional<QString> token = f.optText("token");
        if (!token) f.fail("token", "a text");
        return *token;
    });
}

// --- profile, courses, goals, dashboards -----------------------------------------------------------

QCoro::Task<CadraMe> CadraClient::me(qint64 timeoutMs) {
    co_return readCadraObject(co_await send("GET", QStringLiteral("/users/me"), std::nullopt, {}, timeoutMs),
                              CadraMe::read);
}

QCoro::Task<void> CadraClient::updateProfile(QString goal, QString name, QString standard) {
    CadraJson body = CadraJson::object();
    body["role"] = "STUDENT";
    if (!name.isEmpty()) body["name"] = utf8(name);
    body["goal"] = utf8(goal);
    body["standard"] = utf8(standard);
    co_await send("PUT", QStringLiteral("/users/profile"), body);
}

QCoro::Task<std::vector<CadraCourse>> CadraClient::listCourses() {
    co_return readList(co_await send("GET", QStringLiteral("/courses")), CadraCourse::read, true, "courses");
}

QCoro::Task<std::vector<CadraGoal>> CadraClient::getGoals() {
    co_return readList(co_await send("GET", QStringLiteral("/goals")), CadraGoal::read, true);
}

QCoro::Task<CadraGoal> CadraClient::addGoal(QString goal, std::optional<QString> examDate) {
    CadraJson body = CadraJson::object();
    body["goal"] = utf8(goal);
    if (examDate) body["examDate"] = utf8(*examDate);
    co_return readCadraObject(co_await send("POST", QStringLiteral("/goals"), body), CadraGoal::read);
}

QCoro::Task<CadraGoal> CadraClient::updateGoal(qint64 goalId, CadraGoalPatch patch) {
    CadraJson body = CadraJson::object();
    if (patch.examDate) body["examDate"] = utf8(*patch.examDate);
    if (patch.isPrimary) body["isPrimary"] = *patch.isPrimary;
    if (patch.courseId) body["courseId"] = *patch.courseId;
    if (patch.weekdayMins) body["weekdayMins"] = *patch.weekdayMins;
    if (patch.weekendMins) body["weekendMins"] = *patch.weekendMins;
    if (patch.blackouts) {
        CadraJson days = CadraJson::array();
        for (const QString& d : *patch.blackouts) days.push_back(utf8(d));
        body["blackouts"] = days;
    }
    co_return readCadraObject(co_await send("PATCH", idPath("/goals/%1", goalId), body), CadraGoal::read);
}

QCoro::Task<void> CadraClient::deleteGoal(qint64 goalId) {
    co_await send("DELETE", idPath("/goals/%1", goalId));
}

QCoro::Task<CadraStudyDashboard> CadraClient::getStudyDashboard(qint64 courseId) {
    co_return readCadraObject(co_await send("GET", idPath("/courses/%1/dashboard", courseId)),
                              CadraStudyDashboard::read);
}

// --- plans and progress ----------------------------------------------------------------------------

QCoro::Task<CadraStudyPlan> CadraClient::previewPlan(qint64 goalId, CadraDeclared declared) {
    co_return readCadraObject(co_await send("POST", idPath("/goals/%1/plan/preview", goalId), declaredObject(declared)),
                              CadraStudyPlan::read);
}

QCoro::Task<CadraStudyPlan> CadraClient::createPlan(qint64 goalId, CadraDeclared declared) {
    co_return readCadraObject(co_await send("POST", idPath("/goals/%1/plan", goalId), declaredObject(declared)),
                              CadraStudyPlan::read);
}

QCoro::Task<CadraToday> CadraClient::getToday(qint64 goalId, std::optional<qint64> budgetMins) {
    CadraQuery query;
    if (budgetMins) query.emplace_back(QStringLiteral("budgetMins"), QString::number(*budgetMins));
    co_return readCadraObject(co_await send("GET", idPath("/goals/%1/plan/today", goalId), std::nullopt, query),
                              CadraToday::read);
}

QCoro::Task<void> CadraClient::closeDay(qint64 goalId, qint64 effort, QString slipped, QString stuck) {
    CadraJson body = CadraJson::object();
    body["stuck"] = utf8(stuck);
    body["slipped"] = utf8(slipped);
    body["effort"] = effort;
    co_await send("POST", idPath("/goals/%1/plan/close", goalId), body);
}

QCoro::Task<CadraPace> CadraClient::getPace(qint64 goalId) {
    co_return readCadraObject(co_await send("GET", idPath("/goals/%1/pace", goalId)), CadraPace::read);
}

QCoro::Task<std::vector<CadraMastery>> CadraClient::getMastery(qint64 goalId) {
    const QByteArray bytes = co_await send("GET", idPath("/goals/%1/mastery", goalId));
    if (parseCadraJson(bytes).is_null()) co_return std::vector<CadraMastery>{};
    co_return readList(bytes, CadraMastery::read, false);
}

QCoro::Task<CadraWeekReview> CadraClient::getWeekReview(qint64 goalId, std::optional<QString> weekOf) {
    QString path = idPath("/goals/%1/plan/week-review", goalId);
    if (weekOf && !weekOf->isEmpty()) path += QStringLiteral("?weekOf=") + *weekOf;
    co_return readCadraObject(co_await send("GET", path), CadraWeekReview::read);
}

QCoro::Task<CadraRevision> CadraClient::proposeRevision(qint64 goalId, QString instruction) {
    CadraJson body = CadraJson::object();
    body["instruction"] = utf8(instruction);
    co_return readCadraObject(co_await send("POST", idPath("/goals/%1/plan/revise", goalId), body),
                              CadraRevision::read);
}

QCoro::Task<void> CadraClient::applyRevision(qint64 goalId, qint64 revisionId) {
    co_await send("POST", idPath("/goals/%1/plan/revisions/%2/apply", goalId, revisionId));
}

QCoro::Task<void> CadraClient::declineRevision(qint64 goalId, qint64 revisionId) {
    co_await send("DELETE", idPath("/goals/%1/plan/revisions/%2", goalId, revisionId));
}

// --- syllabus, library, search ---------------------------------------------------------------------

QCoro::Task<CadraSyllabus> CadraClient::getSyllabus(qint64 courseId) {
    co_return readCadraObject(co_await send("GET", idPath("/courses/%1/syllabus", courseId)), CadraSyllabus::read);
}

QCoro::Task<std::vector<CadraPublicCourse>> CadraClient::listPublicCourses() {
    co_return readList(co_await send("GET", QStringLiteral("/encyclopedia/courses")), CadraPublicCourse::read, true);
}

QCoro::Task<CadraPublicCourseDetail> CadraClient::getPublicCourse(qint64 courseId) {
    co_return readCadraObject(co_await send("GET", idPath("/encyclopedia/courses/%1", courseId)),
                              CadraPublicCourseDetail::read);
}

QCoro::Task<std::vector<CadraEncyclopediaResult>> CadraClient::searchEncyclopedia(QString query) {
    CadraQuery q;
    q.emplace_back(QStringLiteral("q"), query);
    q.emplace_back(QStringLiteral("limit"), QStringLiteral("20"));
    co_return readList(co_await send("GET", QStringLiteral("/encyclopedia"), std::nullopt, q),
                       CadraEncyclopediaResult::read, true);
}

// --- questions, papers, attempts, placement check --------------------------------------------------

QCoro::Task<CadraQuestionsPage> CadraClient::getQuestions(int limit, QString subject, QString topic) {
    CadraQuery q;
    q.emplace_back(QStringLiteral("page"), QStringLiteral("1"));
    q.emplace_back(QStringLiteral("limit"), QString::number(limit));
    if (!subject.isEmpty()) q.emplace_back(QStringLiteral("subject"), subject);
    if (!topic.isEmpty()) q.emplace_back(QStringLiteral("topic"), topic);
    co_return readCadraObject(co_await send("GET", QStringLiteral("/questions"), std::nullopt, q),
                              CadraQuestionsPage::read);
}

QCoro::Task<CadraGradeResult> CadraClient::gradeQuestions(CadraAnswers answers, std::optional<QString> subject) {
    CadraJson body = CadraJson::object();
    body["answers"] = answerList(answers);
    if (subject) body["subject"] = utf8(*subject);
    co_return readCadraObject(co_await send("POST", QStringLiteral("/questions/grade"), body), CadraGradeResult::read);
}

QCoro::Task<std::vector<CadraQuestion>> CadraClient::getDueReviews() {
    CadraQuery q;
    q.emplace_back(QStringLiteral("limit"), QStringLiteral("20"));
    const QByteArray bytes = co_await send("GET", QStringLiteral("/practice/due"), std::nullopt, q);
    co_return readCadraObject(bytes, [](const CadraJson& json) {
        return JsonFields(json, "due reviews").strict("questions", CadraQuestion::read);
    });
}

QCoro::Task<void> CadraClient::recordReview(qint64 questionId, QString outcome, std::optional<QString> confidence,
                                            std::optional<bool> correct) {
    CadraJson body = CadraJson::object();
    body["questionId"] = questionId;
    body["outcome"] = utf8(outcome);
    if (confidence) body["confidence"] = utf8(*confidence);
    if (correct) body["correct"] = *correct;
    co_await send("POST", QStringLiteral("/practice/review"), body);
}

QCoro::Task<std::vector<CadraPaper>> CadraClient::listPapers(QString exam, QString subject,
                                                             std::optional<qint64> year) {
    CadraQuery q;
    if (!exam.isEmpty()) q.emplace_back(QStringLiteral("exam"), exam);
    if (!subject.isEmpty()) q.emplace_back(QStringLiteral("subject"), subject);
    if (year) q.emplace_back(QStringLiteral("year"), QString::number(*year));
    co_return readList(co_await send("GET", QStringLiteral("/papers"), std::nullopt, q), CadraPaper::read, true,
                       "papers");
}

QCoro::Task<CadraPaper> CadraClient::getPaper(qint64 paperId) {
    co_return readCadraObject(co_await send("GET", idPath("/papers/%1", paperId)), CadraPaper::read);
}

QCoro::Task<std::vector<CadraAttemptSummary>> CadraClient::listAttempts(qint64 paperId) {
    co_return readList(co_await send("GET", idPath("/papers/%1/attempts", paperId)), CadraAttemptSummary::read, true);
}

QCoro::Task<CadraAttempt> CadraClient::createAttempt(qint64 paperId) {
    co_return readCadraObject(co_await send("POST", idPath("/papers/%1/attempts", paperId)), CadraAttempt::read);
}

QCoro::Task<CadraAttempt> CadraClient::getAttempt(qint64 attemptId) {
    co_return readCadraObject(co_await send("GET", idPath("/paper-attempts/%1", attemptId)), CadraAttempt::read);
}

QCoro::Task<void> CadraClient::saveAttempt(qint64 attemptId, CadraAnswers answers, CadraJsonText annotations) {
    co_await send("PUT", idPath("/paper-attempts/%1", attemptId), attemptBody(answers, annotations));
}

QCoro::Task<CadraAttempt> CadraClient::submitAttempt(qint64 attemptId, CadraAnswers answers,
                                                     CadraJsonText annotations) {
    co_return readCadraObject(
        co_await send("POST", idPath("/paper-attempts/%1/submit", attemptId), attemptBody(answers, annotations)),
        CadraAttempt::read);
}

QCoro::Task<void> CadraClient::deleteAttempt(qint64 attemptId) {
    co_await send("DELETE", idPath("/paper-attempts/%1", attemptId));
}

QCoro::Task<std::vector<CadraQuestion>> CadraClient::getPreliminaryAssessment(qint64 courseId) {
    co_return readList(co_await send("GET", idPath("/courses/%1/preliminary-assessment", courseId)),
                       CadraQuestion::read, true);
}

QCoro::Task<std::vector<CadraAssessmentAttempt>> CadraClient::getAssessmentHistory(qint64 courseId) {
    co_return readList(co_await send("GET", idPath("/courses/%1/preliminary-assessment/history", courseId)),
                       CadraAssessmentAttempt::read, true);
}

QCoro::Task<CadraAssessmentResult> CadraClient::submitAssessment(qint64 courseId, CadraAnswers answers) {
    CadraJson body = CadraJson::object();
    body["answers"] = answerList(answers);
    co_return readCadraObject(co_await send("POST", idPath("/courses/%1/preliminary-assessment", courseId), body),
                              CadraAssessmentResult::read);
}

// --- lessons ---------------------------------------------------------------------------------------

QCoro::Task<CadraLessonItem> CadraClient::getCurriculumItem(qint64 courseId, qint64 itemId) {
    co_return readCadraObject(co_await send("GET", idPath("/courses/%1/items/%2", courseId, itemId)),
                              CadraLessonItem::read);
}

QCoro::Task<CadraLesson> CadraClient::getLessonTrack(qint64 courseId, qint64 itemId) {
    co_return readCadraObject(co_await send("GET", idPath("/courses/%1/items/%2/lesson", courseId, itemId)),
                              CadraLesson::read);
}

QCoro::Task<CadraLessonBoard> CadraClient::getLessonBoard(qint64 courseId, qint64 itemId,
                                                          std::optional<QString> voice) {
    CadraQuery q;
    if (voice && !voice->isEmpty()) q.emplace_back(QStringLiteral("voice"), *voice);
    co_return readCadraObject(
        co_await send("GET", idPath("/courses/%1/items/%2/board", courseId, itemId), std::nullopt, q),
        CadraLessonBoard::read);
}

QCoro::Task<std::optional<CadraEdition>> CadraClient::getItemEdition(qint64 itemId, QString language) {
    QByteArray bytes;
    try {
        CadraQuery q;
        q.emplace_back(QStringLiteral("lang"), language);
        bytes = co_await send("GET", idPath("/encyclopedia/items/%1/edition", itemId), std::nullopt, q);
    } catch (const CadraException&) {
        co_return std::nullopt;
    }
    co_return readCadraObject(bytes, CadraEdition::read);
}

QCoro::Task<void> CadraClient::completeItem(qint64 courseId, qint64 itemId) {
    co_await send("POST", idPath("/courses/%1/items/%2/complete", courseId, itemId));
}

// --- notifications, journal, tutor history ---------------------------------------------------------

QCoro::Task<std::vector<CadraNotification>> CadraClient::getNotifications(qint64 courseId) {
    co_return readCadraObject(
        co_await send("GET", idPath("/courses/%1/notifications", courseId)), [](const CadraJson& json) {
            return JsonFields(json, "notifications").strict("notifications", CadraNotification::read);
        });
}

QCoro::Task<void> CadraClient::logEvent(QString eventType, QString refType, std::optional<qint64> refId) {
    CadraJson body = CadraJson::object();
    body["eventType"] = utf8(eventType);
    body["refType"] = utf8(refType);
    if (refId) body["refId"] = *refId;
    co_await send("POST", QStringLiteral("/journal/events"), body);
}

QCoro::Task<std::vector<CadraTutorTurn>> CadraClient::getTutorSessionHistory(QString sessionId) {
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
    const QByteArray bytes = co_await send("GET", QStringLiteral("/tutor/sessions/") + segment);
    co_return readCadraObject(bytes, [](const CadraJson& json) {
        std::vector<CadraTutorTurn> turns;
        CadraJson history;
        const auto it = json.find("history");
        if (it != json.end() && it->is_array()) {
            history = *it;
        } else if (it != json.end() && it->is_string()) {
            history = parseCadraJson(QByteArray::fromStdString(it->get<std::string>()));
            if (!history.is_array()) return turns;
        } else {
            return turns;
        }
        for (const CadraJson& item : history) {
            if (!item.is_object()) continue;
            auto textOf = [&item](const char* key) {
                const auto v = item.find(key);
                return v != item.end() && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
            };
            turns.push_back({textOf("role"), textOf("text")});
        }
        return turns;
    });
}

} // namespace quirn
