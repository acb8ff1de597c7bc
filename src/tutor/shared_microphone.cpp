/*
 * Lends one recording device to several clients through a core that names the current owner. A
 * client's start passes its own device id on, starts the device and makes itself the owner; chunks
 * and stops then count only for that owner. Clients hold the core weakly, so once the
 * SharedMicrophone is gone they answer as if there were no microphone.
 */
#include "tutor/shared_microphone.h"

namespace quirn {

struct SharedMicrophone::Core {
    AudioRecordingService* device = nullptr;
    const void* owner = nullptr; // the client whose recording runs on the device
};

class SharedMicrophone::Client final : public AudioRecordingService {
public:
    explicit Client(std::weak_ptr<Core> core) : core_(std::move(core)) {}
    // Does nothing to the device when another client has taken it over, so destroying a replaced
    // client leaves the current recording running.
    ~Client() override { stop(); }

    bool start(ChunkCallback onChunk, QString* error) override {
        const std::shared_ptr<Core> core = core_.lock();
        if (!core || !core->device) {
            if (error) *error = QStringLiteral("no microphone");
            return false;
        }
        core->device->setInputDevice(deviceId_);
        // The device tells only the client that owns it now; a replaced client hears nothing more.
        std::weak_ptr<Core> weak = core;
        const void* self = this;
        const bool started = core->device->start(
            [weak, self, onChunk = std::move(onChunk)](const QByteArray& pcm) {
                const std::shared_ptr<Core> c = weak.lock();
                if (c && c->owner == self && onChunk) onChunk(pcm);
            },
            error);
        // A failed start leaves no owner, even if another client was recording before: that client
        // then reports no recording and its later stop does nothing.
        core->owner = started ? self : nullptr;
        return started;
    }

    void stop() override {
        const std::shared_ptr<Core> core = core_.lock();
        if (!core || core->owner != this) return;
        // Cleared before the device stops, so a chunk delivered during the stop fails the owner
        // test and is dropped.
        core->owner = nullptr;
        if (core->device) core->device->stop();
    }

    bool isRecording() const override {
        const std::shared_ptr<Core> core = core_.lock();
        return core && core->device && core->owner == this && core->device->isRecording();
    }
    bool hasMicrophone() const override {
        const std::shared_ptr<Core> core = core_.lock();
        return core && core->device && core->device->hasMicrophone();
    }
    bool hasPermission() const override {
        const std::shared_ptr<Core> core = core_.lock();
        return core && core->device && core->device->hasPermission();
    }
    std::vector<AudioInputDevice> inputDevices() const override {
        const std::shared_ptr<Core> core = core_.lock();
        return core && core->device ? core->device->inputDevices() : std::vector<AudioInputDevice>{};
    }
    // Kept per client and handed to the device at this client's start.
    void setInputDevice(const QString& id) override { deviceId_ = id; }

private:
    std::weak_ptr<Core> core_;
    QString deviceId_;
};

SharedMicrophone::SharedMicrophone(AudioRecordingService* device) : core_(std::make_shared<Core>()) {
    core_->device = device;
}

SharedMicrophone::~SharedMicrophone() {
    // Nobody is left to hear a recording that still runs.
    if (core_->owner && core_->device) core_->device->stop();
    core_->owner = nullptr;
}

std::unique_ptr<AudioRecordingService> SharedMicrophone::client() {
    return std::make_unique<Client>(core_);
}

} // namespace quirn
