/*
 * Shows one pairing window in either of two modes and drives the controller from it. User actions
 * and controller news change a few state fields, and rebuild then throws away the column and lays
 * it out again from those fields, so nothing is patched in place. Work that waits on the service
 * runs in detached coroutines: each sets busy_ first, copies a shared alive flag, and checks that
 * flag after its await before touching the widget. In join mode the path is requestCode,
 * countdown, an offer from the controller, then confirmWords; in approve mode it is lookUp, then
 * approve.
 */
#include "sync/views/pairing_overlay.h"

#include "log/log.h"
#include "platform/clock.h"
#include "sync/views/sync_view_parts.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

using namespace syncviews;

// Negative times count as zero, and part seconds are cut off: 65,000 ms gives 65 s and reads
// "1:05", while 999 ms already reads "0:00" although the code has not yet expired.
QString pairingTimeLeft(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Rethrows the stored exception so that the catch clauses can sort it by type. The pointer must
// not be null, which holds for callers that pass std::current_exception() from inside a catch
// block.
QString pairingReadable(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SyncException& e) {
        // The status picks a sentence the student can act on; a status without one of its own
        // falls back to the exception's message. SyncException is caught ahead of std::exception
        // so that its status is still at hand here.
        switch (e.status()) {
        case 401:
        case 403:
            return QStringLiteral("Sign in again to link devices.");
        case 404:
            return QStringLiteral("That code didn't match. Check the digits.");
        case 410:
            return QStringLiteral("That code has expired. Ask the other device for a new one.");
        case 429:
            return QStringLiteral("Too many tries. Wait a few minutes and start again.");
        default:
            return e.message();
        }
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
    }
    // Reached only for a thrown value that is neither a SyncException nor a std::exception, since
    // the other clauses return.
    return QStringLiteral("Something went wrong.");
}

PairingOverlay::PairingOverlay(PalettePtr palette, PairingController& controller, bool approveMode, QString label,
                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), controller_(controller), approveMode_(approveMode),
      label_(std::move(label)), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("pairingOverlay"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* pane = new GlassPane(palette_, 16, QMargins(24, 22, 24, 22));
    pane->setPaneWidth(460);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    pane->setChild(content_);
    outer->addStretch(1);
    outer->addWidget(pane, 0, Qt::AlignVCenter);
    outer->addStretch(1);

    // Redraws only when there is an offer to compare or a problem to show. It is set before
    // requestCode runs below, so news that comes during the first request is not missed.
    controller_.setWatcher([this] {
        if (controller_.offer() || !controller_.problem().isEmpty()) rebuild();
    });
    // This device's own words are shown only after an approval, so they are fetched in the
    // background while the student types the code. A failure leaves them empty, and rebuild then
    // omits that line.
    if (approveMode_) {
        const std::shared_ptr<bool> alive = alive_;
        // The lambda captures nothing and takes what it needs as parameters: a coroutine keeps
        // copies of its parameters in its own frame, whereas captures live in the lambda object,
        // which is gone once this function returns. The other coroutines here follow the same
        // pattern.
        auto asking = [](PairingOverlay* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
            QString words;
            try {
                auto reading = self->controller_.ownWords();
                words = co_await reading;
            } catch (...) {
            }
            // The widget may have been destroyed during the await, so self must not be touched
            // before this check.
            if (!*alive) co_return;
            self->ownWords_ = words;
            self->rebuild();
        }(this, alive);
        Q_UNUSED(asking);
    }
    rebuild();
    if (!approveMode_) requestCode();
}

// The flag goes false first, so a coroutine that resumes later returns without using this object.
// The coroutines hold their own shared pointer to the flag, which therefore outlives the widget.
PairingOverlay::~PairingOverlay() {
    *alive_ = false;
    countdown_.reset();
    // The watcher captures this. It is removed before the cancel below, so nothing the controller
    // reports from there can rebuild a widget that is being destroyed.
    controller_.setWatcher({});
    // A code nobody looks at any more should not stay claimable, nor its poll run on.
    if (!approveMode_ && !linked_) controller_.cancel();
}

// Starts a fresh code, both on opening in join mode and from the retry link. The old handshake is
// dropped before the redraw, so an expired code gives way to the waiting dots.
void PairingOverlay::requestCode() {
    busy_ = true;
    error_.clear();
    handshake_.reset();
    rebuild();
    auto asking = [](PairingOverlay* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        std::optional<PairingHandshake> hand;
        QString error;
        try {
            auto starting = self->controller_.startPairing(self->label_);
            hand = co_await starting;
        } catch (...) {
            error = pairingReadable(std::current_exception());
        }
        if (!*alive) co_return;
        self->busy_ = false;
        self->handshake_ = hand;
        self->error_ = error;
        // Must come before the rebuild: it sets leftMs_ for the new code. With the initial 0, or
        // the 0 left by an expired code, expired() would be true and the new code would be drawn
        // as expired.
        if (hand) self->startCountdown();
        self->rebuild();
    }(this, alive_);
    Q_UNUSED(asking);
}

// The first tick runs at once, so the time left is right without waiting a second. No timer is
// started for a code that has already run out.
void PairingOverlay::startCountdown() {
    countdown_.reset();
    tickCountdown();
    if (leftMs_ > 0) countdown_ = Clock::instance().every(1000, [this] { tickCountdown(); });
}

void PairingOverlay::tickCountdown() {
    if (!handshake_) return;
    const qint64 before = leftMs_;
    // The time left is worked out anew from the expiry time at each tick rather than counted down,
    // so late or skipped ticks do not add up to an error.
    leftMs_ = std::max<qint64>(0, handshake_->expiresAt - Clock::instance().wallMs());
    if (leftMs_ <= 0) countdown_.reset();
    // The tick that reaches zero still redraws, which swaps the time left for the retry link.
    if (before != leftMs_) rebuild();
}

void PairingOverlay::lookUp() {
    if (busy_) return;
    // The field exists only while the code entry view is shown; otherwise the last text kept in
    // typed_ is used.
    const QString code = (field_ ? field_->text() : typed_).trimmed();
    typed_ = code;
    // A short code is turned down here without asking the service: "12345" has size 5 and only
    // brings up the message.
    if (code.size() != 6) {
        error_ = QStringLiteral("That code is six digits.");
        rebuild();
        return;
    }
    busy_ = true;
    error_.clear();
    rebuild();
    auto looking = [](PairingOverlay* self, std::shared_ptr<bool> alive, QString code) -> QCoro::Task<void> {
        std::optional<PairingApproval> found;
        QString error;
        try {
            auto claiming = self->controller_.lookUpCode(code);
            found = co_await claiming;
        } catch (...) {
            error = pairingReadable(std::current_exception());
        }
        if (!*alive) co_return;
        self->busy_ = false;
        // A failed lookup leaves approval_ empty, so rebuild stays on the code entry view with the
        // typed digits and the error beneath.
        if (found) self->approval_ = found;
        self->error_ = error;
        self->rebuild();
    }(this, alive_, code);
    Q_UNUSED(looking);
}

// Needs an approval from lookUp and does nothing without one. The coroutine gets its own copy of
// it. On failure approval_ stays set, so the words remain on screen and the button can be pressed
// again.
void PairingOverlay::approve() {
    if (busy_ || !approval_) return;
    busy_ = true;
    rebuild();
    auto approving = [](PairingOverlay* self, std::shared_ptr<bool> alive, PairingApproval a) -> QCoro::Task<void> {
        QString error;
        bool ok = false;
        try {
            auto sending = self->controller_.approvePairing(a);
            co_await sending;
            ok = true;
        } catch (...) {
            error = pairingReadable(std::current_exception());
        }
        if (!*alive) co_return;
        self->busy_ = false;
        self->approved_ = ok;
        if (!ok)
            self->error_ = error;
        else
            self->error_.clear();
        self->rebuild();
    }(this, alive_, *approval_);
    Q_UNUSED(approving);
}

// Only acts while the controller holds an offer. A "no" rejects it at once; a "yes" asks the
// controller to take the key, and only its true answer sets linked_.
void PairingOverlay::confirmWords(bool match) {
    if (!controller_.offer() || busy_) return;
    if (!match) {
        controller_.rejectOffer();
        rebuild();
        return;
    }
    busy_ = true;
    rebuild();
    auto confirming = [](PairingOverlay* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        auto taking = self->controller_.confirmOffer();
        const bool took = co_await taking;
        if (!*alive) co_return;
        self->busy_ = false;
        // Besides choosing the final view, linked_ keeps leave and the destructor from cancelling
        // a pairing that has succeeded.
        self->linked_ = took;
        if (took) self->countdown_.reset();
        self->rebuild();
    }(this, alive_);
    Q_UNUSED(confirming);
}

// The wait is cancelled before the owner's callback runs. Approve mode has no code of its own to
// withdraw, so it skips the cancel.
void PairingOverlay::leave() {
    if (!approveMode_ && !linked_) controller_.cancel();
    if (onClose_) onClose_();
}

void PairingOverlay::rebuild() {
    // Saves the digits before the field goes away, so a redraw in the middle of typing does not
    // lose them. The pointer is then cleared, as it would otherwise dangle in the views that have
    // no field.
    if (field_) typed_ = field_->text();
    field_ = nullptr;
    clearLayout(column_);
    const MockPalette& pal = *palette_;
    const QColor warn = pal.accentDeep;
    column_->addWidget(
        new Eyebrow(approveMode_ ? QStringLiteral("Link a device") : QStringLiteral("Link this device"), palette_));

    // Adds the view's main button. While busy_ is set it shows the busy text and is disabled, so a
    // second click cannot start the same work twice.
    auto primary = [&](const QString& text, const QString& busyText, std::function<void()> act) {
        auto* b = pill(palette_, busy_ ? busyText : text, true);
        b->setObjectName(QStringLiteral("primaryButton"));
        b->setEnabled(!busy_);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QPushButton::clicked, this, std::move(act));
        column_->addWidget(b);
    };
    auto linkedView = [&](const QString& after) {
        column_->addWidget(textLabel(QStringLiteral("\u2713 Linked"), DeskType::display().withColor(pal.secondary),
                                     QStringLiteral("linked")));
        column_->addWidget(textLabel(after, DeskType::body().withColor(pal.muted)));
    };

    if (approveMode_ && approved_) {
        linkedView(QStringLiteral("Your notebooks will appear there shortly."));
        if (!ownWords_.isEmpty())
            column_->addWidget(textLabel(QStringLiteral("The other device will ask you to check this device\u2019s "
                                                        "safety words: ") +
                                             ownWords_,
                                         DeskType::body().withColor(pal.muted), QStringLiteral("ownWords")));
    } else if (approveMode_ && !approval_) {
        column_->addWidget(textLabel(QStringLiteral("Enter the code shown on the device you want to link."),
                                     DeskType::body().withColor(pal.ink)));
        field_ = new QLineEdit;
        field_->setObjectName(QStringLiteral("codeField"));
        field_->setPlaceholderText(QStringLiteral("000000"));
        field_->setMaxLength(6);
        // The pattern also accepts fewer than six digits. QLineEdit emits returnPressed only for
        // acceptable input, so this is what lets Enter on a short code reach lookUp and its
        // message.
        field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field_));
        field_->setInputMethodHints(Qt::ImhDigitsOnly);
        QFont big = DeskType::figure().font;
        big.setLetterSpacing(QFont::AbsoluteSpacing, 8);
        field_->setFont(big);
        field_->setAlignment(Qt::AlignCenter);
        field_->setText(typed_);
        connect(field_, &QLineEdit::returnPressed, this, [this] { lookUp(); });
        column_->addWidget(field_);
        primary(QStringLiteral("Continue"), QStringLiteral("Checking\u2026"), [this] { lookUp(); });
        field_->setFocus();
    } else if (approveMode_) {
        column_->addWidget(textLabel(QStringLiteral("This device wants to sync your notebooks."),
                                     DeskType::body().withColor(pal.ink)));
        auto* box = tinted(pal.faint, pal.hairline);
        auto* boxCol = new QVBoxLayout(box);
        boxCol->setContentsMargins(14, 12, 14, 12);
        boxCol->addWidget(
            textLabel(approval_->target.label, DeskType::title().withColor(pal.ink), QStringLiteral("targetLabel")));
        boxCol->addWidget(
            textLabel(approval_->words, DeskType::title().withColor(pal.accentDeep), QStringLiteral("targetWords")));
        column_->addWidget(box);
        column_->addWidget(textLabel(QStringLiteral("Check these words match what the other device is showing. If they "
                                                    "don\u2019t, stop \u2014 that isn\u2019t your device."),
                                     DeskType::body().withColor(pal.muted)));
        primary(QStringLiteral("Link device"), QStringLiteral("Linking\u2026"), [this] { approve(); });
    } else if (linked_) {
        // Tested before the offer, so the final view wins even if the controller still holds one.
        linkedView(QStringLiteral("Your notebooks will appear here shortly."));
    } else if (const auto& offer = controller_.offer()) {
        // An offer takes the place of the code view, whether or not the code has expired
        // meanwhile.
        column_->addWidget(textLabel(QStringLiteral("A device sent this one your notebooks\u2019 key."),
                                     DeskType::body().withColor(pal.ink)));
        auto* box = tinted(pal.faint, pal.hairline);
        auto* boxCol = new QVBoxLayout(box);
        boxCol->setContentsMargins(14, 12, 14, 12);
        boxCol->addWidget(
            textLabel(QStringLiteral("Safety words of the sending device"), DeskType::small().withColor(pal.muted)));
        boxCol->addWidget(
            textLabel(offer->words, DeskType::title().withColor(pal.accentDeep), QStringLiteral("senderWords")));
        column_->addWidget(box);
        column_->addWidget(
            textLabel(QStringLiteral("Check these words match the ones the other device shows for "
                                     "itself. If they don\u2019t, stop \u2014 it isn\u2019t your device."),
                      DeskType::body().withColor(pal.muted)));
        primary(QStringLiteral("They match"), QStringLiteral("Linking\u2026"), [this] { confirmWords(true); });
        auto* no = pill(palette_, QStringLiteral("They don\u2019t match"), false);
        no->setEnabled(!busy_);
        connect(no, &QPushButton::clicked, this, [this] { confirmWords(false); });
        column_->addWidget(no);
    } else {
        column_->addWidget(textLabel(QStringLiteral("Open quirn on a device you already use, go to Settings \u2192 "
                                                    "Devices \u2192 Link a device, and enter this code."),
                                     DeskType::body().withColor(pal.ink)));
        // Dots stand in until the handshake arrives. If the request failed, neither branch applies
        // and the error line further down explains why no code is shown.
        if (busy_ && !handshake_) {
            column_->addWidget(
                textLabel(QStringLiteral("\u2026"), DeskType::body().withColor(pal.muted), QStringLiteral("spinner")));
        } else if (handshake_) {
            // Spreads the digits for reading: "123456" becomes "1 2 3 4 5 6". The handshake's own
            // code is unchanged.
            QString spaced;
            for (int i = 0; i < handshake_->code.size(); ++i) {
                if (i > 0) spaced += QLatin1Char(' ');
                spaced += handshake_->code[i];
            }
            QColor codeColor = pal.ink;
            if (expired()) {
                codeColor = pal.muted;
                codeColor.setAlphaF(0.45);
            }
            QFont figure = DeskType::figure().font;
            figure.setPixelSize(44);
            figure.setFixedPitch(true); // even digits: the code does not jitter as it is read
            QLabel* code = textLabel(spaced, DeskType::figure().withColor(codeColor), QStringLiteral("code"));
            code->setFont(figure);
            code->setTextInteractionFlags(Qt::TextSelectableByMouse);
            code->setAlignment(Qt::AlignCenter);
            column_->addWidget(code);
            column_->addWidget(textLabel(QStringLiteral("Safety words for this device: ") + handshake_->words,
                                         DeskType::body().withColor(pal.ink), QStringLiteral("words")));
            column_->addWidget(textLabel(QStringLiteral("The other device will show the same safety words before it "
                                                        "links. If they don\u2019t match, stop."),
                                         DeskType::body().withColor(pal.muted)));
            if (expired()) {
                auto* retry = linkButton(palette_, QStringLiteral("That code expired \u2014 get a new one"));
                retry->setObjectName(QStringLiteral("retry"));
                connect(retry, &QPushButton::clicked, this, [this] { requestCode(); });
                column_->addWidget(retry, 0, Qt::AlignLeft);
            } else {
                // The last 20 seconds, 20,000 ms included, are drawn bold in the warning colour:
                // 20,400 ms reads "0:20" in the normal style, 19,400 ms reads "0:19" in bold.
                const bool last = leftMs_ <= 20'000;
                DeskTextStyle style = DeskType::body().withColor(last ? warn : pal.muted);
                if (last) style.font.setWeight(QFont::DemiBold);
                column_->addWidget(
                    textLabel(QStringLiteral("This code expires in ") + pairingTimeLeft(leftMs_) + QStringLiteral("."),
                              style, QStringLiteral("timeLeft")));
            }
        }
    }

    QString shownError = error_;
    // The window's own error comes first. The controller's problem fills in only in join mode and
    // only until the key is taken, so an old problem does not appear beside "Linked".
    if (shownError.isEmpty() && !approveMode_ && !linked_) shownError = controller_.problem();
    if (!shownError.isEmpty())
        column_->addWidget(textLabel(shownError, DeskType::body().withColor(warn), QStringLiteral("error")));

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const bool done = approveMode_ ? approved_ : linked_;
    auto* leaving = linkButton(palette_, done ? QStringLiteral("Done") : QStringLiteral("Not now"));
    leaving->setObjectName(QStringLiteral("leave"));
    connect(leaving, &QPushButton::clicked, this, [this] { leave(); });
    row->addWidget(leaving);
    column_->addLayout(row);
}

QStringList PairingOverlay::shownTexts() const {
    // Reads the widgets under content_, so the answer reflects the view that the last rebuild laid
    // out.
    return collectTexts(content_);
}

} // namespace quirn
