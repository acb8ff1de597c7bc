/*
 * Reads a notification from its JSON object into plain fields; itemId stays empty when absent,
 * which keeps it distinct from an id of 0.
 */
#include "cadra/cadra_notification_models.h"

namespace quirn {

CadraNotification CadraNotification::read(const CadraJson& json) {
    JsonFields f(json, "CadraNotification");
    CadraNotification n;
    n.id = f.text("id");
    n.kind = f.text("kind");
    n.title = f.text("title");
    n.body = f.text("body");
    n.time = f.text("time");
    n.itemId = f.optInteger("itemId");
    n.action = f.text("action");
    return n;
}

} // namespace quirn
