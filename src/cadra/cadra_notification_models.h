#pragma once
// Desk notifications (the service's and the local checklist nudge) and the turns of a stored
// tutor session. Reading rules: json_fields.h.
#include "cadra/json_fields.h"

#include <QtCore/QString>

#include <optional>

namespace quirn {

struct CadraNotification {
    QString id, kind, title, body, time;
    std::optional<qint64> itemId;
    QString action;
    static CadraNotification read(const CadraJson& json);
};

struct CadraTutorTurn {
    QString role, text;
};

} // namespace quirn
