/*
 * Passes the tutor connection's calls on to the native bridge and, for connects, control messages
 * and context packets, first writes a one-line description to an optional trace sink. The describe
 * functions only build text and send nothing, and they shorten long values so that a line stays
 * readable. Without a sink the descriptions are still built but go nowhere. voicePrefsPacket
 * builds a small JSON packet and leaves the sending to its caller.
 */
#include "tutor/brio_transport.h"

#include "bridge/api/brio_api.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

namespace quirn {
namespace {

using json = nlohmann::ordered_json;

std::function<void(const QString&)>& traceSink() {
    // A local static exists from its first use, so the sink can be set at any point of startup.
    // The reference returned lets the setter replace it.
    static std::function<void(const QString&)> sink;
    return sink;
}

void trace(const QString& line) {
    if (traceSink()) traceSink()(line);
}

// The value of the first "type" member that holds a plain quoted string, found without parsing, so
// a description never fails on text that is not JSON.
std::optional<QString> typeField(const QString& text) {
    // The match may lie at any depth, and the captured value ends at the next quote, even an
    // escaped one.
    static const QRegularExpression re(QStringLiteral(R"re("type"\s*:\s*"([^"]*)")re"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

QString fieldValue(const std::string& key, const json& value) {
    if (value.is_string()) {
        const QString s = QString::fromStdString(value.get<std::string>());
        // An image is shown by its length alone, since its text would swamp the line.
        if (key == "image") return QString::number(s.size()) + QStringLiteral("ch -> see .png");
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    if (value.is_array()) {
        const auto n = value.size();
        return QString::number(n) + QStringLiteral(" item") + (n == 1 ? QString() : QStringLiteral("s"));
    }
    if (value.is_object()) return QString::number(value.size()) + QStringLiteral(" keys");
    if (value.is_null()) return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

} // namespace

void setBrioTraceSink(std::function<void(const QString&)> sink) {
    traceSink() = std::move(sink);
}

QString describeBrioConnect(const QString& address, const QString& voice, const QString& language, bool hasToken,
                            bool greet) {
    return address + QStringLiteral(" voice=") + voice + QStringLiteral(" lang=") + language +
           QStringLiteral(" auth=") + (hasToken ? QStringLiteral("yes") : QStringLiteral("none")) +
           QStringLiteral(" greet=") + (greet ? QStringLiteral("true") : QStringLiteral("false"));
}

// Moves the type to the front and cuts it out of the object: {"type":"mark","id":"a"} becomes mark
// {"id":"a"}, and {"type":"ping"} becomes ping. When the type is not the first member, the text
// follows unshortened.
QString describeBrioControl(const QString& text) {
    const std::optional<QString> type = typeField(text);
    if (!type) return text;
    // The type is escaped because it comes from the message and may hold characters that mean
    // something in a pattern.
    const QRegularExpression leading(QStringLiteral(R"re(\{\s*"type"\s*:\s*")re") + QRegularExpression::escape(*type) +
                                     QStringLiteral(R"re("\s*,?\s*)re"));
    QString rest = text;
    const auto m = leading.match(rest);
    if (m.hasMatch()) rest.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("{"));
    if (rest == QLatin1String("{}")) return *type;
    return *type + QLatin1Char(' ') + rest;
}

// The size always leads. A packet {"type":"prefs","voice_gender":"f"} gives 35b json prefs
// voice_gender="f".
QString describeBrioContext(const QByteArray& packet) {
    const QString n = QString::number(packet.size());
    if (packet.isEmpty()) return QStringLiteral("0b");
    if (packet.front() != '{') return n + QStringLiteral("b binary");
    // The last argument lets the parser skip comments. The ordered JSON type keeps the members in
    // the packet's own order.
    json j = json::parse(packet.toStdString(), nullptr, false, true);
    if (j.is_discarded() || !j.is_object()) {
        // Not valid UTF-8 (or not JSON) as it stands: try once more with the bad bytes replaced.
        const std::string repaired = QString::fromUtf8(packet).toStdString();
        j = json::parse(repaired, nullptr, false, true);
    }
    if (j.is_discarded() || !j.is_object()) return n + QStringLiteral("b json unparsed");
    QStringList parts;
    if (const auto t = j.find("type"); t != j.end() && t->is_string())
        parts << QString::fromStdString(t->get<std::string>());
    for (auto it = j.begin(); it != j.end(); ++it) {
        // A string type already stands at the front without its name; a type of another kind is
        // not shown.
        if (it.key() == "type") continue;
        parts << QString::fromStdString(it.key()) + QLatin1Char('=') + fieldValue(it.key(), it.value());
    }
    return n + QStringLiteral("b json ") + parts.join(QLatin1Char(' '));
}

void NativeBrioTransport::connect(const QString& address, const std::optional<QString>& token, bool greet,
                                  const QString& language, const QString& voice) const {
    // The parameters come in another order here than in connect. Address, voice and language are
    // all strings, so swapping them would still compile.
    trace(describeBrioConnect(address, voice, language, token.has_value(), greet));
    native::brioConnect(address, voice, language, token, greet);
}

void NativeBrioTransport::disconnect() const {
    native::brioDisconnect();
}

void NativeBrioTransport::openMic() const {
    native::brioOpenMic();
}

void NativeBrioTransport::closeMic() const {
    native::brioCloseMic();
}

void NativeBrioTransport::sendControl(const QString& message) const {
    trace(describeBrioControl(message));
    native::brioSendControl(message);
}

// Unlike control and context messages, plain text is sent without a trace line.
void NativeBrioTransport::sendText(const QString& text) const {
    native::brioSendText(text);
}

void NativeBrioTransport::sendContext(const QByteArray& packet) const {
    trace(describeBrioContext(packet));
    native::brioSendContext(packet);
}

QByteArray voicePrefsPacket(const QString& gender) {
    // The JSON library escapes the value, so quotes in it cannot break the packet.
    const json j = {{"type", "prefs"}, {"voice_gender", gender.toStdString()}};
    return QByteArray::fromStdString(j.dump());
}

} // namespace quirn
