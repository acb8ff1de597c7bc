#pragma once
// The camera: the list of video inputs now, preview and still capture with page capture.
#include <QtCore/QString>

#include <vector>

namespace quirn {

struct CameraInfo {
    QString id;          // stable id of the device, as the system names it
    QString description; // what the student sees
    bool isDefault = false;
};

class CameraService {
public:
    virtual ~CameraService() = default;
    // The cameras attached now; empty when there are none (or no camera back end).
    virtual std::vector<CameraInfo> cameras() const = 0;
};

} // namespace quirn
