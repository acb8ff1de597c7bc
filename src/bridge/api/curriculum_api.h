#pragma once
// Free wrappers of the curriculum operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

#include <limits>

namespace quirn::native {

// 22, asynchronous. Builds a course for a goal from pasted text (both options absent) or a file ("" as text).
QCoro::Task<CurriculumResultDto> brioBuildCurriculum(const std::optional<QByteArray>& fileBytes,
                                                     const std::optional<QString>& mimeType, const QString& goalName,
                                                     const QString& sourceText);

// 23, asynchronous. Reshapes a course by a free-text instruction.
QCoro::Task<CurriculumResultDto> brioRefineCurriculum(quint64 courseId, const QString& instruction);

// A course id (or any u64 the application reads as signed) as a signed 64-bit value: values from
// 2^63 up are clamped to the largest one.
inline qint64 clampToInt64(quint64 value) {
    return value > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(value);
}

} // namespace quirn::native
