/*
 * Formats a recognised word for printing and gives readers a prepare that does nothing.
 */
#include "canvas/recognition/recogniser.h"

namespace quirn::recognition {

QString RecognisedWord::toString() const {
    return QLatin1Char('"') + text + QStringLiteral("\" @ ") + box.toString();
}

QCoro::Task<void> Recogniser::prepare() {
    co_return;
}

} // namespace quirn::recognition
