#pragma once
// SyncOverlay, the "Devices & sync" window: whether the notebooks are backed up, the decisions sync
// needs (contested pages, notebook conflicts), notebooks this device cannot open or could not save,
// a nearly full backup, and the account's devices with a way to remove one or link another.
//
// No control of the application opens it (sync is kept switched off); it is built in full and shows
// the switched-off state when opened.
#include "bridge/records.h"
#include "sync/sync_client.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quirn {

class AppState;

// How a device label of a page decision reads: "this device" for this device's own label,
// "another device" for an empty one or for a second label equal to the first (both devices of a
// student usually carry the same label, and "Keep this device's" twice would tell nothing apart).
QString syncDeviceName(const QString& label, const QString& otherLabel, bool second);
// A quota figure in MB: one decimal up to 10 MB, none above.
QString syncMegabytes(qint64 bytes);
// The summary line under the title.
QString syncSummary(bool enabled, int wrongKeyCount, int pendingCount);

class SyncOverlay : public QWidget {
public:
    SyncOverlay(PalettePtr palette, AppState& state, std::function<void()> onLinkDevice, QWidget* parent = nullptr);
    ~SyncOverlay() override;

    // Loads again (catch-up, decisions and the device list, when sync is on).
    void load();
    // Every text the window shows, top to bottom (for tests and for reading it back).
    QStringList shownTexts() const;
    // Asks before removing a device; `confirm` stands in for the dialog's answer in tests.
    void revoke(const RemoteDevice& device, std::optional<bool> confirm = std::nullopt);

protected:
    void showEvent(QShowEvent*) override;

private:
    void rebuild();
    QWidget* card(const QString& title, const QString& text, bool accentBorder,
                  const std::vector<std::pair<QString, std::function<void()>>>& choices);
    QWidget* devicesSection();

    PalettePtr palette_;
    AppState& state_;
    std::function<void()> onLinkDevice_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    std::optional<std::vector<RemoteDevice>> devices_;
    QString error_;
    bool loading_ = true;
    bool opened_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
