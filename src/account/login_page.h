#pragma once
// LoginPage: the first screen of a fresh install. A carousel of seven feature slides, each over a
// full-window animation, and two ways in: "Sign in with Google" and "Continue as Guest". The page
// never navigates by itself: once the student is through it calls `onEnter` (once), and its host
// replaces it. It draws in its own fixed light colours, not the desk palette.
//
// Everything that waits (fades, the sign-in) checks afterwards that the page still exists.
#include "account/login_carousel.h"
#include "platform/clock.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace quirn {

class AppState;
class FrameTicker;
class LottieFrames;
class ManualSignInBox;

class LoginPage : public QWidget {
    Q_OBJECT
public:
    LoginPage(AppState& state, std::function<void()> onEnter, QWidget* parent = nullptr,
              Clock& clock = Clock::instance());
    ~LoginPage() override;

    static constexpr int kEdge = 32;
    static constexpr int kTextTop = 48;
    static constexpr int kDotsBottom = 100;
    static constexpr int kLogoHeight = 52;
    static inline const QString kFailed = QStringLiteral("Sign-in failed. Please try again.");

    // The slide text's column: at most 620 wide from a 720-wide window on, else the width less 64.
    static int textColumnWidth(int windowWidth);
    // Where a slide's animation of `animation` size stands in a window: scaled to cover it, drawn
    // at 80 % of that about the centre, and, for every slide but the first, a tenth of the height up.
    static QRectF animationRect(QSize window, QSize animation, int slideIndex);

    LoginCarousel& carousel() { return carousel_; }
    bool busy() const { return busy_; }
    const QString& errorText() const { return error_; }
    QAbstractButton* googleButton() const { return google_; }
    QAbstractButton* guestButton() const { return guest_; }
    // What the page says above the address to open by hand; empty while it offers none.
    QString manualAddressMessage() const;
    // How long a sign-in waits for its browser before the page offers the address anyway.
    static constexpr int kManualAddressAfterMs = 8000;
    // The dot of slide i, in page coordinates; a tap there jumps to it.
    QRectF dotRect(int i) const;
    // The current slide's animation could be read.
    bool animationLoaded() const { return frames_ != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void onGoogle();
    void onGuest();
    void enter();
    void loadSlide();
    void tick();
    void placeChildren();
    void finishSignIn(bool ok);
    void showManualAddressIfNeeded();
    friend struct LoginPageSignIn;

    AppState& state_;
    std::function<void()> onEnter_;
    Clock& clock_;
    LoginCarousel carousel_;
    std::unique_ptr<FrameTicker> ticker_;
    ManualSignInBox* manual_ = nullptr;
    qint64 busySinceMs_ = 0;
    std::unique_ptr<LottieFrames> frames_;
    qint64 slideStartMs_ = 0;
    qint64 dotsChangedMs_ = -1000;
    int previousIndex_ = 0; // the dot that shrinks while the current one grows
    int shownIndex_ = 0;
    int shownFrame_ = -1;
    QImage frameImage_;
    QImage logo_;
    bool busy_ = false;
    bool entered_ = false;
    QString error_;
    QAbstractButton* google_ = nullptr;
    QAbstractButton* guest_ = nullptr;
    QWidget* link_ = nullptr;
};

} // namespace quirn
