#pragma once
// NativeBrioTransport: the thin object every tutor caller goes through to reach the native core's
// tutor session. Each operation makes one native call at once and returns; what the service says
// comes back later as events, drained by the application state. A native failure propagates.
//
// The trace descriptions below are built for every outgoing message so a developer console can
// show them; in normal running they are written nowhere (`setBrioTraceSink`).
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace quirn {

// Where trace lines go; unset (the default) drops them.
void setBrioTraceSink(std::function<void(const QString&)> sink);

// "brio://h:p voice=female lang=en auth=yes greet=true"
QString describeBrioConnect(const QString& address, const QString& voice, const QString& language, bool hasToken,
                            bool greet);
// The control text with its leading "type" member folded into a word: "dictation {"on":true}".
QString describeBrioControl(const QString& text);
// A context packet as size and members: "40b json prefs voice_gender=\"female\"".
QString describeBrioContext(const QByteArray& packet);

class NativeBrioTransport {
public:
    void connect(const QString& address, const std::optional<QString>& token, bool greet, const QString& language,
                 const QString& voice) const;
    void disconnect() const;
    void openMic() const;
    void closeMic() const;
    void sendControl(const QString& message) const;
    void sendText(const QString& text) const;
    void sendContext(const QByteArray& packet) const;
};

// The voice preferences packet: {"type":"prefs","voice_gender":<gender>} as UTF-8.
QByteArray voicePrefsPacket(const QString& gender);

} // namespace quirn
