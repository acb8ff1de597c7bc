/*
 * Shows the sign-in page: a painted background with the carousel's animation, text and dots, and
 * real child widgets for the buttons, the address box and the link. A frame ticker calls tick(),
 * which asks for repaints while something moves; the carousel's slideChanged loads the next
 * animation and starts the dots' transition. The Google button starts a coroutine that lives
 * outside the page and reports to finishSignIn(). Guest entry and a successful sign-in both end in
 * enter(), which passes control on once. The timing comes from one injected clock.
 */
#include "account/login_page.h"

#include "account/lottie_archive.h"
#include "account/lottie_frames.h"
#include "canvas/recognition/packaged_assets.h"
#include "log/log.h"
#include "platform/frame_ticker.h"
#include "state/app_state.h"

#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

// The page's own light colours.
const QColor kGradientTop(0xFF, 0xF6, 0xF2, 0xFF);
const QColor kGradientBottom(0xEE, 0xEA, 0xFB);
const QColor kTitle(0x24, 0x1F, 0x3A);
const QColor kBody(0x4A, 0x44, 0x60);
const QColor kDotCurrent(0x6B, 0x5B, 0xD2);
const QColor kDotOther(0xD5, 0xCC, 0xF5);
const QColor kGuestText(0x7A, 0x6F, 0xA8);
const QColor kGuestHover(0xEE, 0xE9, 0xFB);
const QColor kLink(0x8C, 0x86, 0xA3);
const QColor kLinkHover(0x4A, 0x44, 0x60);
const QColor kError(0xC6, 0x28, 0x28);
const QColor kGoogleBlue(0x42, 0x85, 0xF4);
const QColor kFocusRing(0x6B, 0x5B, 0xD2);
constexpr int kHoverMs = 150;
constexpr int kDotMs = 250;
constexpr int kDotGap = 8;
// Diameter of an ordinary dot, and the width the current slide's dot stretches to.
constexpr double kDotSize = 7, kDotPill = 20;
const char* const kMakerSite = "https://quirn.app";

// Sized in pixels, not points, so that the text keeps step with the page's fixed pixel distances
// whatever the screen's DPI.
QFont pixelFont(int px, int weight) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Blends alpha along with the colour channels; t outside 0 to 1 gives one of the two ends.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A hover highlight that eases in and out over 150 ms on the page's clock.
class HoverEase {
public:
    explicit HoverEase(Clock& clock) : clock_(clock) {}
    void set(bool on) {
        // A repeated call with the same state must not restart an ease that is already under way.
        if (on == on_) return;
        // Taken before the fields change, since value() is computed from them. A pointer that
        // leaves after 75 ms starts back from 0.5, and the way to 0 again takes the full 150 ms.
        const double now = value();
        on_ = on;
        from_ = now;
        startMs_ = clock_.monotonicMs();
    }
    double value() const {
        const double t = std::clamp(double(clock_.monotonicMs() - startMs_) / kHoverMs, 0.0, 1.0);
        return from_ + ((on_ ? 1.0 : 0.0) - from_) * t;
    }
    bool moving() const { return clock_.monotonicMs() - startMs_ < kHoverMs; }

private:
    Clock& clock_;
    bool on_ = false;
    double from_ = 0;
    // One full ease in the past, so that a clock starting at 0 finds the highlight at rest and not
    // moving.
    qint64 startMs_ = -kHoverMs;
};

// The G mark, on an 18 x 18 area.
void paintGoogleG(QPainter& p, const QRectF& box) {
    const QPointF c = box.center();
    const double r = box.width() / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    p.setClipPath(disc);
    p.setBrush(kGoogleBlue);
    // The blue disc is the ground; it stays visible in the quarter that the three wedges leave
    // free.
    p.drawEllipse(c, r, r);
    // Angles run clockwise from the positive x axis on screen; Qt's run the other way.
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const struct {
        QColor colour;
        int from;
    } wedges[] = {{QColor(0xEA, 0x43, 0x35), -60}, {QColor(0xFB, 0xBC, 0x05), 30}, {QColor(0x34, 0xA8, 0x53), 120}};
    for (const auto& w : wedges) {
        p.setBrush(w.colour);
        // Qt counts sixteenths of a degree, so a wedge from 30 starts at -480 and its span of
        // -1440 is a quarter turn clockwise.
        p.drawPie(circle, -w.from * 16, -90 * 16);
    }
    p.setBrush(Qt::white);
    // On the 18 pixel mark r is 9, so the hole's radius is 4.95 and a ring about 4 pixels wide
    // remains.
    p.drawEllipse(c, 0.55 * r, 0.55 * r);
    p.drawRect(QRectF(c.x(), c.y() - 0.14 * r, r - 1, 0.28 * r));
    p.restore();
}

// Enter and Return press a focused button, as Space already does.
void pressOnEnter(QAbstractButton& button, QKeyEvent* e) {
    // The accepted flag is the answer to the caller: when it is cleared, the buttons below pass
    // the key on to QAbstractButton, which handles Space.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && button.isEnabled()) {
        button.click();
        e->accept();
    } else {
        e->ignore();
    }
}

class GoogleButton : public QAbstractButton {
public:
    GoogleButton(Clock& clock, QWidget* parent) : QAbstractButton(parent), clock_(clock), hover_(clock) {
        setObjectName(QStringLiteral("googleSignIn"));
        setAccessibleName(QStringLiteral("Sign in with Google"));
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves, which gives the ease its
        // first frame; the page's tick() asks for the others.
        setAttribute(Qt::WA_Hover);
        setBusy(false);
    }
    // Disabling the button is what keeps a second click from starting another sign-in. The new
    // text is used by paintEvent(), while the accessible name set in the constructor stays the
    // same.
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        busy ? unsetCursor() : setCursor(Qt::PointingHandCursor);
        setText(busy ? QString::fromUtf8("Signing in\u2026") : QStringLiteral("Sign in with Google"));
        update();
    }
    // Busy counts as moving without end, because the spinner's angle comes from the clock and
    // advances only when the button is painted again.
    bool animating() const { return busy_ || hover_.moving(); }
    QSize sizeHint() const override { return {260, 48}; }

protected:
    void enterEvent(QEnterEvent*) override { hover_.set(true); }
    void leaveEvent(QEvent*) override { hover_.set(false); }
    void keyPressEvent(QKeyEvent* e) override {
        pressOnEnter(*this, e);
        if (!e->isAccepted()) QAbstractButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card is inset to leave room for its shadow inside the widget: 5 pixels below, where
        // the lower layer reaches 4 past the card, and 3 at each side.
        const QRectF card = QRectF(rect()).adjusted(3, 2, -3, -5);
        // A soft shadow: two faint offset layers under the card.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 30, 80, 18));
        p.drawRoundedRect(card.translated(0, 3), 10, 10);
        p.setBrush(QColor(40, 30, 80, 12));
        p.drawRoundedRect(card.adjusted(-1, 0, 1, 4), 11, 11);
        p.setBrush(mix(Qt::white, QColor(0xF1, 0xF1, 0xF4), hover_.value()));
        p.setPen(hasFocus() ? QPen(kFocusRing, 2) : QPen(QColor(0xE2, 0xDF, 0xEA), 1));
        p.drawRoundedRect(card, 10, 10);
        const QFont font = pixelFont(15, 600);
        const QFontMetricsF fm(font);
        const double textW = fm.horizontalAdvance(text());
        // Mark, gap and text are centred as one group: with a text 150 wide the group is 180, so
        // the mark starts 90 left of the centre.
        const double x0 = card.center().x() - (18 + 12 + textW) / 2;
        const QRectF mark(x0, card.center().y() - 9, 18, 18);
        if (busy_) {
            p.setPen(QPen(kGoogleBlue, 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // One turn a second: 250 ms into it the start is 90 degrees. The minus sign below
            // makes it run clockwise, and the 270 degree arc leaves a quarter open.
            const int start = int((clock_.monotonicMs() % 1000) * 360 / 1000);
            p.drawArc(mark.adjusted(1, 1, -1, -1), -start * 16, 270 * 16);
        } else {
            paintGoogleG(p, mark);
        }
        p.setFont(font);
        p.setPen(QColor(0x3C, 0x40, 0x43));
        p.drawText(QRectF(mark.right() + 12, card.top(), textW + 2, card.height()), Qt::AlignVCenter, text());
    }

private:
    Clock& clock_;
    HoverEase hover_;
    bool busy_ = false;
};

class GuestButton : public QAbstractButton {
public:
    GuestButton(Clock& clock, QWidget* parent) : QAbstractButton(parent), hover_(clock) {
        setObjectName(QStringLiteral("continueAsGuest"));
        setText(QStringLiteral("Continue as Guest"));
        setAccessibleName(text());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    bool animating() const { return hover_.moving(); }
    QSize sizeHint() const override {
        // Must agree with the distances in paintEvent(). A text 130 wide gives a button of 176:
        // the text runs from 12 to 142, and the arrow, centred 20 from the right edge, from 151 to
        // 161.
        return {int(QFontMetricsF(pixelFont(14, 600)).horizontalAdvance(text())) + 24 + 14 + 8, 38};
    }

protected:
    void enterEvent(QEnterEvent*) override { hover_.set(true); }
    void leaveEvent(QEvent*) override { hover_.set(false); }
    void keyPressEvent(QKeyEvent* e) override {
        pressOnEnter(*this, e);
        if (!e->isAccepted()) QAbstractButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = kGuestHover;
        // The ease drives the alpha, so at rest the button has no fill and the page's gradient
        // shows through.
        fill.setAlphaF(float(hover_.value()));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        if (hasFocus()) {
            p.setPen(QPen(kFocusRing, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
        p.setFont(pixelFont(14, 600));
        p.setPen(kGuestText);
        const QRectF textBox(12, 0, width() - 12 - 14 - 14, height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
        // The small forward arrow.
        const QPointF a(width() - 20, height() / 2.0);
        p.setPen(QPen(kGuestText, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(a + QPointF(-5, 0), a + QPointF(5, 0));
        p.drawLine(a + QPointF(1, -4), a + QPointF(5, 0));
        p.drawLine(a + QPointF(1, 4), a + QPointF(5, 0));
    }

private:
    HoverEase hover_;
};

// "© <the maker's address>": darker and underlined under the pointer; a tap opens the site.
class MakerLink : public QWidget {
public:
    explicit MakerLink(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("makerLink"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        text_ = QString::fromUtf8("\u00A9 quirn.app");
        // Measured once, here: the page only moves the link, and underlining does not change the
        // text's width.
        resize(int(QFontMetricsF(pixelFont(12, 400)).horizontalAdvance(text_)) + 2, 18);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        hovered_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovered_ = false;
        update();
    }
    // The widget that took the press also gets the release, even outside its bounds; the test lets
    // the user slide off the link to call the click off.
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A failure to open the site is nothing the student needs to hear about.
        if (rect().contains(e->position().toPoint())) QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerSite)));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = pixelFont(12, 400);
        f.setUnderline(hovered_);
        p.setFont(f);
        p.setPen(hovered_ ? kLinkHover : kLink);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
    bool hovered_ = false;
};

} // namespace

// For a sign-in whose browser did not open: what happened, and the address to open by hand,
// selectable, with a button that copies it.
class ManualSignInBox : public QWidget {
public:
    explicit ManualSignInBox(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("manualSignIn"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(6);
        message_ = new QLabel(this);
        message_->setWordWrap(true);
        message_->setFont(pixelFont(12, 500));
        message_->setStyleSheet(QStringLiteral("color: #4A4460;"));
        column->addWidget(message_);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        address_ = new QLineEdit(this);
        address_->setObjectName(QStringLiteral("manualSignInAddress"));
        address_->setReadOnly(true);
        address_->setFont(pixelFont(12, 400));
        address_->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: #241F3A; border: 1px solid "
                                               "#D5CCF5; border-radius: 6px; padding: 3px 6px; }"
                                               "QLineEdit:focus { border: 2px solid #6B5BD2; }"));
        row->addWidget(address_, 1);
        copy_ = new QPushButton(QStringLiteral("Copy"), this);
        copy_->setObjectName(QStringLiteral("manualSignInCopy"));
        copy_->setCursor(Qt::PointingHandCursor);
        copy_->setStyleSheet(QStringLiteral("QPushButton { background: #EEE9FB; color: #4A4460; border: none; "
                                            "border-radius: 6px; padding: 4px 10px; font-weight: 600; }"
                                            "QPushButton:focus { border: 2px solid #6B5BD2; }"));
        QObject::connect(copy_, &QPushButton::clicked, this, [this] {
            if (QClipboard* board = QGuiApplication::clipboard()) board->setText(address_->text());
            copy_->setText(QStringLiteral("Copied"));
        });
        row->addWidget(copy_);
        column->addLayout(row);
        // An explicit hide keeps the box from appearing together with the page, and makes
        // isHidden() true, which the page's layout and painting go by.
        hide();
    }
    // Called again on each tick while the address is on offer, so a repeated call must leave the
    // box as the user has it.
    void show(const QString& address, bool browserFailed) {
        message_->setText(browserFailed ? QStringLiteral("Quirn couldn’t open a web browser. Open this address in "
                                                         "one to sign in, and come back here:")
                                        : QStringLiteral("No browser yet? Open this address to sign in:"));
        // Only a new address resets the field and the button; otherwise the user's selection and
        // the word "Copied" would be lost at the next tick.
        if (address_->text() != address) {
            address_->setText(address);
            // Setting the text leaves the cursor at its end, which would scroll a long address so
            // that its beginning is out of sight.
            address_->setCursorPosition(0);
            copy_->setText(QStringLiteral("Copy"));
        }
        QWidget::show();
    }
    const QString message() const { return message_->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xD5, 0xCC, 0xF5), 1));
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    QLabel* message_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* copy_ = nullptr;
};

// The page's Google sign-in, outside the page so that it can outlive it.
struct LoginPageSignIn {
    // Takes its arguments by value, so they live in the coroutine's own frame across the wait. The
    // page may be destroyed meanwhile, which its QPointer reveals; the state is a plain pointer
    // and has to outlive the sign-in.
    static QCoro::Task<void> run(QPointer<LoginPage> page, AppState* state) {
        auto signingIn = state->signInWithGoogle();
        const bool ok = co_await signingIn;
        if (page) page->finishSignIn(ok);
    }
};

LoginPage::LoginPage(AppState& state, std::function<void()> onEnter, QWidget* parent, Clock& clock)
    : QWidget(parent), state_(state), onEnter_(std::move(onEnter)), clock_(clock), carousel_(clock) {
    setObjectName(QStringLiteral("loginPage"));
    setMouseTracking(true);
    auto* google = new GoogleButton(clock, this);
    google_ = google;
    connect(google_, &QAbstractButton::clicked, this, &LoginPage::onGoogle);
    guest_ = new GuestButton(clock, this);
    connect(guest_, &QAbstractButton::clicked, this, &LoginPage::onGuest);
    manual_ = new ManualSignInBox(this);
    // Keyboard use: the page hands its focus to the Google button, Tab goes on to the guest one.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(google_);
    setTabOrder(google_, guest_);
    link_ = new MakerLink(this);
    connect(&carousel_, &LoginCarousel::slideChanged, this, [this](int index) {
        // The carousel's index has already moved on when the signal arrives, so the slide being
        // left is known only from shownIndex_. Dots shrink and fade from that one.
        previousIndex_ = shownIndex_;
        shownIndex_ = index;
        dotsChangedMs_ = clock_.monotonicMs();
        loadSlide();
        update();
    });
    try {
        // Reading the asset may throw; the page then works without a logo, and paintEvent() leaves
        // out a null image.
        logo_ = QImage::fromData(recognition::readPackagedAsset(QStringLiteral("assets/brand/logo_text.png")));
        if (!logo_.isNull()) logo_ = logo_.scaledToHeight(kLogoHeight, Qt::SmoothTransformation);
    } catch (const std::exception& error) {
        Log::w(QStringLiteral("Login"), QStringLiteral("logo missing"), error);
    }
    // The carousel sends no signal for the slide it starts on, so the first animation is loaded by
    // hand.
    loadSlide();
    // Started after the children exist, because tick() reaches into both buttons and the address
    // box.
    ticker_ = std::make_unique<FrameTicker>([this] { tick(); }, clock_);
    ticker_->start();
    // A browser that could not be started is told at once, not at the next frame.
    connect(&state_, &AppState::changed, this, [this] { showManualAddressIfNeeded(); });
}

LoginPage::~LoginPage() = default;

int LoginPage::textColumnWidth(int windowWidth) {
    const int wide = windowWidth - 2 * kEdge;
    // From 720 pixels up the column is capped at 620, which keeps the lines short beside the
    // animation; a narrower window gives it all the width between the edges.
    return windowWidth >= 720 ? std::min(620, wide) : wide;
}

QRectF LoginPage::animationRect(QSize window, QSize animation, int slideIndex) {
    if (animation.isEmpty() || window.isEmpty()) return {};
    const double cover =
        std::max(double(window.width()) / animation.width(), double(window.height()) / animation.height());
    // Four fifths of the scale that would cover the window. For a 1000x800 window and a 500x500
    // animation, cover is 2 and the scale 1.6, so the box is 800x800. On slide 0 it is centred; on
    // the others it sits 80 higher, at (100, -80), and the part above the window is cut off.
    const double scale = cover * 0.8;
    const QSizeF size(animation.width() * scale, animation.height() * scale);
    QPointF centre(window.width() / 2.0, window.height() / 2.0);
    if (slideIndex != 0) centre.ry() -= window.height() / 10.0;
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void LoginPage::loadSlide() {
    // Dropped before loading, so that a failure leaves no animation instead of the previous
    // slide's.
    frames_.reset();
    // No frame has this number, so the next paint is sure to render one.
    shownFrame_ = -1;
    slideStartMs_ = clock_.monotonicMs();
    const QString asset = QString::fromLatin1(carousel_.slide().asset);
    try {
        const QByteArray json = readLottieArchive(recognition::readPackagedAsset(asset));
        frames_ = LottieFrames::fromJson(json, asset);
        // An unreadable animation takes the same path as a missing asset: logged and skipped.
        if (!frames_) throw std::runtime_error("the animation could not be read");
    } catch (const std::exception& error) {
        // The slide goes on without its animation; text, dots and buttons are unaffected.
        Log::w(QStringLiteral("Login"), QStringLiteral("slide animation unavailable: ") + asset, error);
    }
}

void LoginPage::tick() {
    if (!isVisible()) return;
    bool repaint = carousel_.fading() || clock_.monotonicMs() - dotsChangedMs_ <= kDotMs;
    // Compared with the frame last painted, so the page repaints at the animation's own rate, not
    // at the ticker's.
    if (frames_) repaint = repaint || frames_->frameAt(clock_.monotonicMs() - slideStartMs_) != shownFrame_;
    if (repaint) update();
    if (static_cast<GoogleButton*>(google_)->animating()) google_->update();
    if (static_cast<GuestButton*>(guest_)->animating()) guest_->update();
    // The waiting time runs out without any signal, so it has to be checked here.
    showManualAddressIfNeeded();
}

void LoginPage::showManualAddressIfNeeded() {
    // The address is offered at once when no browser could be started, and after a while of
    // waiting when one may have started without ever showing.
    const std::optional<QString>& address = state_.signInAddress();
    // Needs a running sign-in and a known address; then either a failed browser or a long enough
    // wait will do.
    const bool due = busy_ && address &&
                     (state_.signInBrowserFailed() || clock_.monotonicMs() - busySinceMs_ >= kManualAddressAfterMs);
    if (due) {
        const bool wasHidden = manual_->isHidden();
        manual_->show(*address, state_.signInBrowserFailed());
        // Placed only now because the box's height depends on the message it was just given, and
        // on its first appearance only, not at each tick. The repaint moves the logo and the error
        // text above the box.
        if (wasHidden) {
            placeChildren();
            update();
        }
    } else if (!manual_->isHidden()) {
        manual_->hide();
        update();
    }
}

QString LoginPage::manualAddressMessage() const {
    return manual_->isHidden() ? QString() : manual_->message();
}

// Used both for painting and for hit testing, so a click is matched against the dot as it looks at
// that moment, half-way through a change too.
QRectF LoginPage::dotRect(int i) const {
    const double t = std::clamp(double(clock_.monotonicMs() - dotsChangedMs_) / kDotMs, 0.0, 1.0);
    const int current = carousel_.index();
    const int previous = previousIndex_;
    auto widthOf = [&](int k) {
        const double target = k == current ? kDotPill : kDotSize;
        const double from = k == previous ? kDotPill : kDotSize;
        return from + (target - from) * t;
    };
    // One wide dot and six small ones make 62, the six gaps 48: 110 in all. In a change the old
    // dot loses what the new one gains (20 to 7, 7 to 20), so the sum holds and the row as a whole
    // stands still.
    double total = (LoginCarousel::kSlideCount - 1) * kDotGap;
    for (int k = 0; k < LoginCarousel::kSlideCount; ++k) total += widthOf(k);
    double x = (width() - total) / 2;
    for (int k = 0; k < i; ++k) x += widthOf(k) + kDotGap;
    return QRectF(x, height() - kDotsBottom - kDotSize, widthOf(i), kDotSize);
}

// Paints from back to front: gradient, animation, wash, text, dots, then error and logo. The
// carousel's opacity applies to the animation and the text alone, and is set back to 1 after each,
// or the layers that follow would fade too.
void LoginPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = rect();
    QLinearGradient back(all.topLeft(), all.bottomRight());
    back.setColorAt(0, kGradientTop);
    back.setColorAt(1, kGradientBottom);
    p.fillRect(all, back);

    const double opacity = carousel_.opacity();
    if (frames_) {
        const QRectF box = animationRect(size(), frames_->size(), carousel_.index());
        const QSize pixels = box.size().toSize();
        if (!pixels.isEmpty()) {
            if (frameImage_.size() != pixels) {
                frameImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                // The new image has no defined content, so the frame must be rendered again even
                // if its number is unchanged.
                shownFrame_ = -1;
            }
            const int frame = frames_->frameAt(clock_.monotonicMs() - slideStartMs_);
            // Repaints caused by a fade, the dots or a child reuse the image; rendering happens
            // once for each new frame.
            if (frame != shownFrame_) {
                frames_->render(frame, frameImage_);
                shownFrame_ = frame;
            }
            p.setOpacity(opacity);
            p.drawImage(box.topLeft(), frameImage_);
            p.setOpacity(1);
        }
    }

    // The wash keeps the text readable over the animation.
    QLinearGradient wash(all.topLeft(), all.center());
    wash.setColorAt(0, QColor(255, 255, 255, int(0.78 * 255)));
    wash.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(all, wash);

    const LoginSlide& slide = carousel_.slide();
    const int column = textColumnWidth(width());
    p.setOpacity(opacity);
    const QFont title = pixelFont(34, 700), body = pixelFont(20, 500);
    // The height of 10000 stands for no limit. The measured height of the wrapped title then sets
    // where the body starts, 18 pixels below it for one line or several.
    const QRectF titleBox = QFontMetricsF(title).boundingRect(QRectF(kEdge, kTextTop, column, 10000),
                                                              Qt::TextWordWrap | Qt::AlignLeft, slide.title);
    p.setFont(title);
    p.setPen(kTitle);
    p.drawText(QRectF(kEdge, kTextTop, column, titleBox.height()), Qt::TextWordWrap | Qt::AlignLeft, slide.title);
    p.setFont(body);
    p.setPen(kBody);
    p.drawText(QRectF(kEdge, kTextTop + titleBox.height() + 18, column, 10000), Qt::TextWordWrap | Qt::AlignLeft,
               slide.body);
    p.setOpacity(1);

    const double t = std::clamp(double(clock_.monotonicMs() - dotsChangedMs_) / kDotMs, 0.0, 1.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < LoginCarousel::kSlideCount; ++i) {
        const bool now = i == carousel_.index(), before = i == previousIndex_;
        // A dot that is neither the old nor the new one blends between two equal colours and so
        // does not change.
        const QColor from = before ? kDotCurrent : kDotOther, to = now ? kDotCurrent : kDotOther;
        p.setBrush(mix(from, to, t));
        p.drawRoundedRect(dotRect(i), kDotSize / 2, kDotSize / 2);
    }

    // The logo and the error text stand in the column above the buttons.
    const int right = width() - kEdge;
    // The address box, when shown, is the topmost of the column, so the stack continues upwards
    // from it and otherwise from the Google button.
    double y = manual_->isHidden() ? google_->y() : manual_->y();
    if (!error_.isEmpty()) {
        const QFont small = pixelFont(12, 500);
        const double h = QFontMetricsF(small).height();
        // Moves y up for the logo as well, which is why the error comes first. With y at 500 and a
        // line height of 15 the error stands at 475, and a logo 40 high ends 16 above it, at 459.
        y -= 10 + h;
        p.setFont(small);
        p.setPen(kError);
        p.drawText(QRectF(right - 400, y, 400, h), Qt::AlignRight | Qt::AlignVCenter, error_);
    }
    if (!logo_.isNull()) p.drawImage(QPointF(right - logo_.width(), y - 16 - logo_.height()), logo_);
}

void LoginPage::resizeEvent(QResizeEvent*) {
    placeChildren();
}

// Works from the bottom up, and the order matters: the Google button is placed by the guest
// button's new position, and the address box by the Google button's.
void LoginPage::placeChildren() {
    const int right = width() - kEdge;
    const QSize guest = guest_->sizeHint(), google = google_->sizeHint();
    guest_->setGeometry(right - guest.width(), height() - kEdge - guest.height(), guest.width(), guest.height());
    google_->setGeometry(right - google.width(), guest_->y() - 10 - google.height(), google.width(), google.height());
    const int manualWidth = std::min(420, width() - 2 * kEdge);
    const int manualHeight = manual_->sizeHint().height();
    manual_->setGeometry(right - manualWidth, google_->y() - 10 - manualHeight, manualWidth, manualHeight);
    link_->move(kEdge, height() - kEdge - link_->height());
}

void LoginPage::mousePressEvent(QMouseEvent* e) {
    for (int i = 0; i < LoginCarousel::kSlideCount; ++i) {
        // A little slack around each dot: they are small targets.
        if (dotRect(i).adjusted(-4, -6, 4, 6).contains(e->position())) {
            carousel_.jumpTo(i);
            update();
            return;
        }
    }
    QWidget::mousePressEvent(e);
}

void LoginPage::onGoogle() {
    // The disabled button already stops clicks while busy; the flags hold for any other way in,
    // and after the page has been left.
    if (busy_ || entered_) return;
    busy_ = true;
    busySinceMs_ = clock_.monotonicMs();
    error_.clear();
    static_cast<GoogleButton*>(google_)->setBusy(true);
    update();
    // Comes last because the coroutine runs at once up to its first real wait. Should it finish
    // there, finishSignIn() has to find the busy state already set, or the page would be left busy
    // afterwards. Dropping the returned task does not stop it.
    LoginPageSignIn::run(QPointer<LoginPage>(this), &state_);
}

void LoginPage::finishSignIn(bool ok) {
    // The student may have gone on as a guest while the browser was open; the late result is then
    // ignored, good or bad.
    if (entered_) return;
    if (ok) {
        // Busy stays: the page is about to be replaced.
        enter();
        return;
    }
    busy_ = false;
    error_ = kFailed;
    static_cast<GoogleButton*>(google_)->setBusy(false);
    // A disabled button cannot keep the focus, so it is given back once the button is enabled,
    // ready for another try by keyboard.
    google_->setFocus(Qt::OtherFocusReason);
    // With busy_ now false this takes the address box down, so that the error is painted directly
    // above the Google button.
    showManualAddressIfNeeded();
    update();
}

void LoginPage::onGuest() {
    enter();
}

void LoginPage::enter() {
    if (entered_) return;
    // Set before the callback, so that a second click or a sign-in result arriving during it
    // cannot enter again.
    entered_ = true;
    // The last thing done here, and the callers touch nothing afterwards, since the callback may
    // replace the page.
    if (onEnter_) onEnter_();
}

} // namespace quirn
