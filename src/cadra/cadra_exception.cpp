/*
 * Builds the failure types of the client and turns a caught std::exception into text by its
 * runtime type, so a caller can catch by base reference and still tell the kinds apart.
 */
#include "cadra/cadra_exception.h"

namespace quirn {

// what_ is built through toText(), which reads the other two members. They must stay declared
// before it in the class, because members are initialised in declaration order.
CadraException::CadraException(int statusCode, QString error)
    : statusCode_(statusCode), error_(std::move(error)), what_(toText().toUtf8()) {}

QString CadraException::toText() const {
    return QStringLiteral("CadraException(%1: %2)").arg(statusCode_).arg(error_);
}

CadraFormatError::CadraFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}

CadraRefusal::CadraRefusal(const QString& message) : std::runtime_error(message.toStdString()) {}

QString cadraFailureText(const std::exception& error) {
    if (const auto* e = dynamic_cast<const CadraException*>(&error)) return e->toText();
    if (dynamic_cast<const CadraRefusal*>(&error))
        return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    if (dynamic_cast<const CadraFormatError*>(&error))
        return QStringLiteral("FormatException: ") + QString::fromUtf8(error.what());
    return QString::fromUtf8(error.what());
}

QString cadraErrorText(const std::exception& error) {
    if (const auto* e = dynamic_cast<const CadraException*>(&error)) return e->error();
    return cadraFailureText(error);
}

// Status 0 (no reply) gives false, so a network failure does not count as a dead credential.
bool cadraCredentialIsDead(const std::exception& error) {
    const auto* e = dynamic_cast<const CadraException*>(&error);
    return e && (e->statusCode() == 401 || e->statusCode() == 403);
}

} // namespace quirn
