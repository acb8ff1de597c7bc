#pragma once
// One microphone, several clients. The tutor's turn and the wake-word listener record from the same
// device, whose start replaces whatever is recording. Left alone, a stop the listener queued before
// the tutor opened its turn would end the tutor's capture. Each client here has a recording of its
// own: starting takes the device over, and a client's stop ends the device's recording only while
// that recording is the client's own.
#include "platform/services/audio_recording_service.h"

#include <memory>

namespace quirn {

class SharedMicrophone {
public:
    // `device` is borrowed and may be null (every start then fails as with no microphone).
    explicit SharedMicrophone(AudioRecordingService* device);
    ~SharedMicrophone();
    SharedMicrophone(const SharedMicrophone&) = delete;
    SharedMicrophone& operator=(const SharedMicrophone&) = delete;

    // A new client. Clients may outlive this object; they then behave as without a microphone.
    std::unique_ptr<AudioRecordingService> client();

private:
    struct Core;
    class Client;
    std::shared_ptr<Core> core_;
};

} // namespace quirn
