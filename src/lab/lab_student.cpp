/*
 * Asks a hosted language model to act as a student. chooseOption() and reply() build a prompt,
 * pass it to generate() and turn its optional text into a plain value, so a failed request shows
 * up as 0 or an empty string. generate() checks the address, posts one JSON body, waits under a
 * time limit and digs the text out of the answer. The replies still out are kept in a list,
 * through which dispose() can abort them while their coroutines are suspended.
 */
#include "lab/lab_student.h"

#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace quirn::lab {

namespace {

using nlohmann::ordered_json;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Why a base address is refused, or empty when it may be used.
QString refusalOf(const QString& base) {
    const QUrl url(base);
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("the language-model address is not a URL");
    if (url.scheme() == QLatin1String("https")) return {};
    if (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host())) return {};
    return QStringLiteral("the language-model address must be https (plain http only on loopback)");
}

// Log lines of this class go through here, since error texts and response bodies may repeat the
// request's address together with its key.
void debugLine(const QString& text, const QString& key) {
    debugPrint(QStringLiteral("[LabStudent] ") + maskSecret(text, key));
}

} // namespace

// A value of nothing but spaces counts as unset.
QString labStudentBaseUrl() {
    const std::optional<QString> env = envVar(QStringLiteral("QUIRN_LM_URL"));
    if (env && !env->trimmed().isEmpty()) return env->trimmed();
    return QStringLiteral("https://generativelanguage.googleapis.com");
}

// An empty key returns early, because replacing an empty string would put "***" between all the
// characters.
QString maskSecret(QString text, const QString& key) {
    if (key.isEmpty()) return text;
    text.replace(key, QStringLiteral("***"));
    // The key may appear percent-encoded in a URL's text.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
    // For a key "a+b" the query holds "a%2Bb", which the first replacement does not find. Without
    // special characters both forms are equal and one pass is enough.
    if (encoded != key) text.replace(encoded, QStringLiteral("***"));
    return text;
}

// ownClient_ is set only when no client was given; dispose() reads from it whether there is a
// client to delete.
LabStudent::LabStudent(QString apiKey, QNetworkAccessManager* client, QString baseUrl, qint64 limitMs)
    : apiKey_(std::move(apiKey)), baseUrl_(std::move(baseUrl)), limitMs_(limitMs), client_(client) {
    if (!client_) {
        ownClient_ = new QNetworkAccessManager();
        client_ = ownClient_;
    }
}

LabStudent::~LabStudent() {
    dispose();
}

// A second call finds an empty list and null pointers and does nothing, so the destructor may
// follow an explicit dispose().
void LabStudent::dispose() {
    // Requests still out end now (as failures), so that nobody waits on a student that is gone.
    std::vector<QPointer<QNetworkReply>> pending;
    // The list is emptied first: abort() emits finished() at once, which can resume waiting code
    // while the loop runs, and that code must not change the vector being walked.
    pending.swap(inFlight_);
    for (const QPointer<QNetworkReply>& reply : pending)
        if (reply && !reply->isFinished()) reply->abort();
    if (ownClient_) {
        // Later: a request of this student may still be finishing inside the client.
        ownClient_->deleteLater();
        ownClient_ = nullptr;
    }
    // A null client_ is the mark of a disposed student; generate() then fails before it sends
    // anything.
    client_ = nullptr;
}

QString LabStudent::choicePrompt(const QStringList& choices, const QString& question, const QString& topic) {
    QStringList lines;
    // Numbers start at 0, so the model's answer is directly the index that optionIndexIn()
    // expects. The choice is filled in last, so a "%1" inside its text stays as it is.
    for (int i = 0; i < choices.size(); ++i) lines << QStringLiteral("%1: %2").arg(i).arg(choices[i]);
    return QStringLiteral("You are a curious student in a 1:1 lesson about \"") + topic + QStringLiteral("\".\n") +
           QStringLiteral("Your tutor asks: \"") + question + QStringLiteral("\"\n") + QStringLiteral("Options:\n") +
           lines.join(u'\n') + QStringLiteral("\n\nReply with ONLY the number of the option you choose.");
}

// Steers the student away from accepting drawing work: nobody could draw for it, so it hands the
// pen back and the lesson goes on.
QString LabStudent::replyPrompt(const QString& tutorText, const QString& topic) {
    return QStringLiteral("You are a concise student learning about \"") + topic +
           QStringLiteral("\" from a tutor who teaches by drawing on a whiteboard. You want the tutor to DRAW the "
                          "explanation, not to make you do the work.\n") +
           QStringLiteral("The tutor just said: \"") + tutorText + QStringLiteral("\"\n\n") +
           QStringLiteral("Reply in ONE short, natural sentence as the student. If asked a question, answer briefly "
                          "and correctly. If the tutor asks YOU to draw or wait, ask them to please draw it on the "
                          "whiteboard instead and continue. No preamble, just the sentence.");
}

int LabStudent::optionIndexIn(const QString& answer, int count) {
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch m = digits.match(answer);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const int index = m.captured(0).toInt(&ok);
    if (!ok || index < 0 || index >= count) return 0;
    return index;
}

// The arguments are taken by value because they must live in the coroutine's frame across the
// wait.
QCoro::Task<int> LabStudent::chooseOption(QStringList choices, QString question, QString topic) {
    if (!hasKey() || choices.isEmpty()) co_return 0;
    const int count = int(choices.size());
    auto pending = generate(choicePrompt(choices, question, topic));
    const std::optional<QString> answer = co_await pending;
    co_return answer ? optionIndexIn(*answer, count) : 0;
}

// Without a key no request is made; the answer is trimmed, as models often end it with a line
// break.
QCoro::Task<QString> LabStudent::reply(QString tutorText, QString topic) {
    if (!hasKey()) co_return QString();
    auto pending = generate(replyPrompt(tutorText, topic));
    const std::optional<QString> answer = co_await pending;
    co_return answer ? answer->trimmed() : QString();
}

QCoro::Task<std::optional<QString>> LabStudent::generate(QString prompt) {
    // Nothing of `this` is touched after the first suspension: the student may be disposed and
    // destroyed while its request is out.
    const QString key = apiKey_;
    // Copied with the key, since the timeout message needs it after the wait.
    const qint64 limitMs = limitMs_;
    if (!client_) {
        debugLine(QStringLiteral("error: the student was disposed"), key);
        co_return std::nullopt;
    }
    // Checked before the address is built, so a refused base never gets the key attached.
    if (const QString refused = refusalOf(baseUrl_); !refused.isEmpty()) {
        debugLine(QStringLiteral("error: ") + refused, key);
        co_return std::nullopt;
    }
    QString base = baseUrl_;
    while (base.endsWith(u'/')) base.chop(1);
    QUrl url(base + QStringLiteral("/v1beta/models/") + QLatin1String(kLabStudentModel) +
             QStringLiteral(":generateContent"));
    // The key is encoded by hand so that an "&" or "+" in it cannot split or change the query;
    // StrictMode then takes the text as already encoded.
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(key)), QUrl::StrictMode);

    ordered_json body = ordered_json::object();
    ordered_json part = ordered_json::object();
    part["text"] = prompt.toStdString();
    ordered_json content = ordered_json::object();
    content["parts"] = ordered_json::array();
    content["parts"].push_back(std::move(part));
    body["contents"] = ordered_json::array();
    body["contents"].push_back(std::move(content));
    body["generationConfig"] = ordered_json::object();
    body["generationConfig"]["temperature"] = 0.6;
    body["generationConfig"]["maxOutputTokens"] = 80;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = client_->post(request, QByteArray::fromStdString(body.dump()));
    // Finished or deleted replies are dropped at each new request, which keeps the list from
    // growing over a long lesson.
    std::erase_if(inFlight_, [](const QPointer<QNetworkReply>& r) { return r.isNull() || r->isFinished(); });
    inFlight_.push_back(reply);

    // The whole exchange is bounded; aborting is queued, as the reply must not finish inside the
    // timer's own callback.
    auto timedOut = std::make_shared<bool>(false);
    // A limit of 0 or less sets no timer, and the wait is then unbounded here.
    std::unique_ptr<TimerHandle> limit;
    if (limitMs > 0)
        limit = Clock::instance().after(limitMs, [reply, timedOut] {
            *timedOut = true;
            if (reply) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // hang.
    if (reply && !reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
    limit.reset();
    // The QPointer turns null if the reply was deleted during the wait.
    if (!reply) {
        debugLine(QStringLiteral("error: the request was dropped"), key);
        co_return std::nullopt;
    }
    reply->deleteLater();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The flag is tested on its own because a reply can time out after its headers came, with a
    // valid status but half a body. An invalid status means that no HTTP response arrived.
    if (*timedOut || !statusAttribute.isValid()) {
        const QString why = *timedOut ? QStringLiteral("timed out after %1 ms").arg(limitMs) : reply->errorString();
        debugLine(QStringLiteral("error: ") + why, key);
        co_return std::nullopt;
    }
    const int status = statusAttribute.toInt();
    const QByteArray bytes = reply->readAll();
    if (status != 200) {
        debugLine(QStringLiteral("%1: %2").arg(status).arg(QString::fromUtf8(bytes)), key);
        co_return std::nullopt;
    }
    try {
        // Bad JSON, a missing key and an empty array all throw here and end in the one catch
        // below.
        const ordered_json json = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
        const ordered_json& part = json.at("candidates").at(0).at("content").at("parts").at(0);
        const ordered_json& text = part.at("text");
        // A value that is not a string is passed on as its JSON text, so a bare 2 becomes "2" and
        // still works as an option number.
        co_return text.is_string() ? QString::fromStdString(text.get<std::string>())
                                   : QString::fromStdString(text.dump());
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("error: ") + QString::fromUtf8(e.what()), key);
        co_return std::nullopt;
    }
}

} // namespace quirn::lab
