#pragma once
// PairingOverlay, the window in which the student links devices. Two modes, fixed when built:
// - join ("Link this device"), on a device without the master key: this device's six-digit code,
//   its safety words and the time left while the controller waits for the key; once a key arrives,
//   the sending device's words to compare, and the key is taken only when the student says they
//   match;
// - approve ("Link a device"), on a device that holds the master key: the code typed from the other
//   device, its safety words to compare, then "Link device".
//
// Closing the window, whichever way, stops the wait and withdraws the code on the service.
#include "sync/pairing_controller.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace quirn {

class TimerHandle;

// Time left as m:ss.
QString pairingTimeLeft(qint64 ms);
// The student's reading of a pairing failure.
QString pairingReadable(const std::exception_ptr& failure);

class PairingOverlay : public QWidget {
public:
    PairingOverlay(PalettePtr palette, PairingController& controller, bool approveMode, QString label,
                   std::function<void()> onClose, QWidget* parent = nullptr);
    ~PairingOverlay() override;

    QLineEdit* codeField() const { return field_; }
    void requestCode();
    void lookUp();
    void approve();
    void confirmWords(bool match);
    void leave();
    QStringList shownTexts() const;
    bool expired() const { return handshake_ && leftMs_ <= 0; }

private:
    void rebuild();
    void startCountdown();
    void tickCountdown();

    PalettePtr palette_;
    PairingController& controller_;
    bool approveMode_;
    QString label_;
    std::function<void()> onClose_;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* field_ = nullptr;
    QString typed_;
    std::optional<PairingHandshake> handshake_;
    std::optional<PairingApproval> approval_;
    QString ownWords_;
    QString error_;
    bool busy_ = false;
    bool approved_ = false;
    bool linked_ = false; // join mode: the key was taken
    std::unique_ptr<TimerHandle> countdown_;
    qint64 leftMs_ = 0;
    QMetaObject::Connection changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
