/*
 * Chooses the recorder device for the system's default source and words the reason for the debug
 * line. With no devices or no default name the device stays unset; a monitor or a name the
 * recorder doesn't list falls back to the first listed device; otherwise the device whose id
 * equals the name is taken.
 */
#include "tutor/capture_device.h"

namespace quirn {
namespace {

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString labelled(const AudioInputDevice& d) {
    return quoted(d.label) + QStringLiteral(" (") + d.id + QLatin1Char(')');
}

} // namespace

bool isMonitorSource(const QString& name) {
    return name.endsWith(QLatin1String(".monitor"));
}

CaptureSelection pickCaptureDevice(const std::optional<QString>& name, const std::vector<AudioInputDevice>& devices) {
    if (devices.empty())
        return {std::nullopt, QStringLiteral("no input devices listed — leaving the choice to the platform")};
    if (!name || name->isEmpty())
        return {std::nullopt,
                QStringLiteral("default input unknown — leaving the choice to the platform (%1 input(s) available)")
                    .arg(devices.size())};
    const AudioInputDevice& first = devices.front();
    // Tested before the id search, so a monitor is passed over even when the recorder lists it
    // under that very id.
    if (isMonitorSource(*name))
        return {first, QStringLiteral("default input ") + quoted(*name) +
                           QStringLiteral(" is a monitor of an output — recording ") + labelled(first) +
                           QStringLiteral(" instead")};
    for (const AudioInputDevice& d : devices)
        if (d.id == *name) return {d, QStringLiteral("pinned to the system default ") + labelled(d)};
    return {first, QStringLiteral("default input ") + quoted(*name) +
                       QStringLiteral(" is not one the recorder can open — recording ") + labelled(first) +
                       QStringLiteral(" instead")};
}

} // namespace quirn
