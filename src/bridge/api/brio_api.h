#pragma once
// Free wrappers of the tutor transport operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 52, synchronous. Declares no error text.
void brioCloseMic();

// 53, synchronous. Declares no error text.
void brioConnect(const QString& server, const QString& voice, const QString& language,
                 const std::optional<QString>& token, bool greet);

// 54, synchronous. Declares no error text.
void brioDisconnect();

// 55, synchronous. Declares no error text.
void brioInit();

// 56, synchronous. Declares no error text.
void brioOpenMic();

// 57, synchronous. Declares no error text.
std::optional<BrioEventDto> brioPollEvent();

// 58, synchronous. Declares no error text.
void brioSendAudioChunk(const QByteArray& pcm16Chunk);

// 59, synchronous. Declares no error text.
void brioSendContext(const QByteArray& packet);

// 60, synchronous. Declares no error text.
void brioSendControl(const QString& message);

// 61, synchronous. Declares no error text.
void brioSendText(const QString& text);

// 62, synchronous. Declares no error text.
QString brioTakeShaping(quint32 step);

} // namespace quirn::native
