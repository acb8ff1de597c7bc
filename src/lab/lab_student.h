// The simulated student of the whiteboard lab: while a lesson is recorded nobody sits at the
// tutor, so this asks a hosted language model which option to pick and what to say back, keeping
// the lesson moving.
//
// The service's base address comes from QUIRN_LM_URL (default its public address); plain http is
// allowed only on loopback, so the key never crosses a network in the clear. The key rides in the
// request's query, so every text this class logs has it masked.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <QtCore/QPointer>

#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace quirn::lab {

inline constexpr char kLabStudentModel[] = "gemini-2.5-flash-lite";
inline constexpr qint64 kLabStudentLimitMs = 20'000;

// QUIRN_LM_URL when set and non-empty, else the service's public address.
QString labStudentBaseUrl();
// `text` with every occurrence of `key` replaced by "***".
QString maskSecret(QString text, const QString& key);

class LabStudent {
public:
    // `client` is used when given and stays its owner's; without one the student makes its own.
    LabStudent(QString apiKey, QNetworkAccessManager* client = nullptr, QString baseUrl = labStudentBaseUrl(),
               qint64 limitMs = kLabStudentLimitMs);
    ~LabStudent();
    LabStudent(const LabStudent&) = delete;
    LabStudent& operator=(const LabStudent&) = delete;

    bool hasKey() const { return !apiKey_.isEmpty(); }

    // The index of the option the student picks; 0 without a key, without choices, or when the
    // answer names no valid option.
    QCoro::Task<int> chooseOption(QStringList choices, QString question, QString topic);
    // One sentence as the student, or empty.
    QCoro::Task<QString> reply(QString tutorText, QString topic);
    // One request; none on any failure (logged, key masked).
    QCoro::Task<std::optional<QString>> generate(QString prompt);
    // Closes the client the student made itself; a client it was given is left alone.
    void dispose();

    static QString choicePrompt(const QStringList& choices, const QString& question, const QString& topic);
    static QString replyPrompt(const QString& tutorText, const QString& topic);
    // The first run of decimal digits as an index below `count`; else 0.
    static int optionIndexIn(const QString& answer, int count);

private:
    QString apiKey_;
    QString baseUrl_;
    qint64 limitMs_;
    QNetworkAccessManager* client_ = nullptr;
    QNetworkAccessManager* ownClient_ = nullptr;
    std::vector<QPointer<QNetworkReply>> inFlight_;
};

} // namespace quirn::lab
