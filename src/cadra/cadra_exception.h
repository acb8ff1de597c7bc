#pragma once
// The failures of the learning-service client, and how a failure turns into the texts that the
// desk windows show and the console lines that members print.
//
// CadraException: the service answered with a status outside 200..299, or no answer came
// (status 0). CadraFormatError: a reply or a lesson document did not have the shape its model
// reads; it is never re-sent. CadraRefusal: a member's own refusal ("sign in to manage goals").
#include <QtCore/QString>

#include <exception>
#include <stdexcept>

namespace quirn {

class CadraException : public std::exception {
public:
    CadraException(int statusCode, QString error);
    int statusCode() const { return statusCode_; }
    const QString& error() const { return error_; }
    // "CadraException({statusCode}: {error})".
    QString toText() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    int statusCode_;
    QString error_;
    QByteArray what_;
};

class CadraFormatError : public std::runtime_error {
public:
    explicit CadraFormatError(const QString& message);
};

class CadraRefusal : public std::runtime_error {
public:
    explicit CadraRefusal(const QString& message);
};

// The failure's text form, as console lines name it: a CadraException's toText(), "Exception: "
// before a refusal, "FormatException: " before a format error, else what().
QString cadraFailureText(const std::exception& error);
// The error text a member stores for its window: a CadraException's error, else the text form.
QString cadraErrorText(const std::exception& error);
// True for a CadraException of 401 or 403: the credential is dead.
bool cadraCredentialIsDead(const std::exception& error);

} // namespace quirn
