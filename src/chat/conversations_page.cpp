/*
 * Lays out and runs the chat page: thread rail, header, transcript, notices and the input surface
 * with its writepad. A state notification queues one light refresh, while a thread change, a
 * change of width class or a covering window goes through rebuild(), which also adds or drops the
 * rail and header. Sending words, ink, photos or voice first waits for a connection, then passes
 * the content to the tutor and the thread store. These coroutines can outlive the page, so each
 * holds a copy of the alive flag and checks it after waiting, before touching a member.
 */
#include "chat/conversations_page.h"

#include "canvas/scratch_pad.h"
#include "capture/camera_capture_page.h"
#include "chat/board_card.h"
#include "chat/chat_bubbles.h"
#include "chat/chat_threads.h"
#include "chat/chat_widgets.h"
#include "chat/eased_value.h"
#include "chat/lazy_column.h"
#include "chat/thread_rail.h"
#include "log/log.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_capture.h"
#include "state/app_state_filum.h"
#include "state/app_state_settings.h"
#include "tutor/views/brio_prompt_card.h"
#include "tutor/views/turn_closing_overlay.h"
#include "ui/desk_components.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace quirn::chat {

namespace {

constexpr int kHeaderHeight = 56;
constexpr int kMargin = 58;
// Left edge of the notice, the prompt card and the empty page's text, measured from the column's
// left. The transcript's inset and the listening row use 8 px less, 64.
constexpr int kLinesFrom = 72;
constexpr int kCardIndent = 44;

// One picker shared by all pages, created on first use. While it is empty, photoFromFile() uses
// the system dialog.
ConversationsPage::ImagePicker& imagePicker() {
    static ConversationsPage::ImagePicker picker;
    return picker;
}

// Nothing is awaited here; the static dialog call returns once the student has chosen. Cancelling
// gives nullopt, which attachPhoto() ignores, and an unreadable file throws, which photoFromFile()
// turns into a notice.
QCoro::Task<std::optional<QByteArray>> pickImageWithDialog(QWidget* parent) {
    const QString path =
        QFileDialog::getOpenFileName(parent, QStringLiteral("Picture of your working"), QString(),
                                     QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.heic *.gif)"));
    if (path.isEmpty()) co_return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the chosen file cannot be read");
    co_return f.readAll();
}

// A row of the transcript placed by the column's rules: a board-sized card at the left (indented,
// no wider than the board width or the column), a bubble across the column.
class TranscriptRow : public QWidget {
public:
    // The row takes the child as its own, so deleting the row deletes the card or bubble in it. A
    // maxWidth of 0 means no limit.
    TranscriptRow(QWidget* child, int indent, int maxWidth, QWidget* parent)
        : QWidget(parent), child_(child), indent_(indent), max_(maxWidth) {
        child_->setParent(this);
    }
    QWidget* child() const { return child_; }
    bool hasHeightForWidth() const override { return true; }
    // The child is measured at the width it will really get, not the row's, or a capped or
    // indented card would be given the wrong height.
    int heightForWidth(int w) const override {
        const int cw = childWidth(w);
        return child_->hasHeightForWidth() ? child_->heightForWidth(cw) : child_->sizeHint().height();
    }
    // For a capped row the height is taken at max_ + indent_, the row width at which the child
    // reaches its full max_.
    QSize sizeHint() const override { return {max_, heightForWidth(max_ + indent_)}; }

protected:
    void resizeEvent(QResizeEvent*) override { child_->setGeometry(indent_, 0, childWidth(width()), height()); }
    bool event(QEvent* e) override {
        // Qt sends this to the parent when a child's size hint changes. Passing it on lets
        // whatever holds the row measure it again.
        if (e->type() == QEvent::LayoutRequest) updateGeometry();
        return QWidget::event(e);
    }

private:
    // With an indent of 44 and a limit of 600, a 500 px row gives the child 456 and a 900 px row
    // gives it 600. Below the indent the result stays at 0.
    int childWidth(int w) const { return std::clamp(w - indent_, 0, max_ > 0 ? max_ : w); }
    QWidget* child_;
    int indent_, max_;
};

// The 30 px circle of the account: the initial when signed in, a person when a guest.
class AccountDot : public QAbstractButton {
public:
    AccountDot(PalettePtr palette, QWidget* parent) : QAbstractButton(parent), palette_(std::move(palette)) {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }
    void setAccount(bool guest, const QString& name) {
        guest_ = guest;
        const QString trimmed = name.trimmed();
        // The initial comes from the trimmed name, "?" when nothing is left. A first character
        // outside the basic plane takes two UTF-16 units, so both are kept; one alone would be
        // half a character.
        initial_ =
            trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(trimmed.at(0).isHighSurrogate() ? 2 : 1).toUpper();
        const QString label = guest ? QStringLiteral("Not signed in \u2014 open settings to sign in") : name;
        setToolTip(label);
        setAccessibleName(label);
        update();
    }
    QString initial() const { return guest_ ? QString() : initial_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.2 px pen falls outside the path, so the circle is drawn 0.6 px in to keep
        // its edge unclipped.
        const QRectF r = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
        if (guest_) {
            p.setPen(QPen(palette_->muted, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
            paintChatGlyph(p, ChatGlyph::person, QRectF(6.5, 6.5, 17, 17), palette_->muted);
            return;
        }
        p.setPen(QPen(palette_->accent, 1.2));
        p.setBrush(withAlpha(palette_->accent, 0.22));
        p.drawEllipse(r);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(palette_->ink);
        p.drawText(rect(), Qt::AlignCenter, initial_);
    }

private:
    PalettePtr palette_;
    bool guest_ = true;
    QString initial_;
};

// Paints the header's background, with the hairline on its last pixel row so it borders the
// transcript that begins right below.
class Header : public QWidget {
public:
    Header(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette_->glass);
        p.fillRect(QRect(0, height() - 1, width(), 1), palette_->hairline);
    }

private:
    PalettePtr palette_;
};

// The rounded input surface at the foot of the page: a pill while the pad is closed, corners of 20
// while it is open, and in between while the pad glides.
class InputSurface : public QWidget {
public:
    InputSurface(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {}
    // 0 closed (a pill) .. 1 open.
    double openness = 0;
    // Blends from half the height to 20 by openness: closed at 50 px gives 25, and a height of 150
    // at openness 0.5 gives 75 - 27.5 = 47.5. The clamp holds the result between the two ends.
    double radius() const {
        const double pill = height() / 2.0;
        return pill + (20 - pill) * std::clamp(openness, 0.0, 1.0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(QColor::fromRgba(palette_->dark ? ScratchPad::kDarkBackground : ScratchPad::kLightBackground));
        // The half-pixel inset puts the 1 px outline on pixel centres. The corner shrinks by the
        // same half: at 50 px closed it is 24.5, exactly half of the inset height of 49, so the
        // pill's ends stay round.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double corner = std::min(radius() - 0.5, r.height() / 2);
        p.drawRoundedRect(r, corner, corner);
    }

private:
    PalettePtr palette_;
};

// The attach sheet of a narrow window: four rows over the bottom of the window.
class AttachSheet : public QWidget {
public:
    struct Row {
        ChatGlyph glyph;
        QString title, hint;
        std::function<void()> action;
    };
    // The sheet is a child laid over the whole window it is given and deletes itself when closed,
    // so the opener must not count on its pointer afterwards.
    AttachSheet(PalettePtr palette, std::vector<Row> rows, QWidget* window)
        : QWidget(window), palette_(std::move(palette)) {
        setAttribute(Qt::WA_DeleteOnClose);
        for (Row& r : rows) {
            auto* b = new QPushButton(this);
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setAccessibleName(r.title);
            b->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;}"));
            auto* title = chatLabel(r.title, 15, palette_->ink, false, b);
            title->setObjectName(QStringLiteral("title"));
            auto* hint = chatLabel(r.hint, 12, palette_->muted, false, b);
            hint->setObjectName(QStringLiteral("hint"));
            // Without this the labels would lie over the button and take the clicks meant for it.
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            hint->setAttribute(Qt::WA_TransparentForMouseEvents);
            QPointer<AttachSheet> self(this);
            // The action is copied into the connection and run from the event loop after the sheet
            // has closed, so it starts outside the button's own click. The timer has no context
            // object, so the sheet's deletion doesn't cancel it.
            connect(b, &QPushButton::clicked, this, [self, action = r.action] {
                if (self) self->close();
                if (action) QTimer::singleShot(0, action);
            });
            buttons_.push_back({b, r.glyph});
        }
        if (window) setGeometry(window->rect());
    }
    QList<QPushButton*> rows() const {
        QList<QPushButton*> out;
        for (const auto& [b, g] : buttons_) out.push_back(b);
        return out;
    }

protected:
    QRect panel() const {
        // Rows of 52 px plus 24 of padding: four rows make 232. They start 12 below the panel's
        // top, which leaves 12 under the last one.
        const int h = int(buttons_.size()) * 52 + 8 + 16;
        return QRect(0, height() - h, width(), h);
    }
    void resizeEvent(QResizeEvent*) override {
        int y = panel().y() + 12;
        for (const auto& [b, g] : buttons_) {
            b->setGeometry(0, y, width(), 52);
            auto* title = b->findChild<QLabel*>(QStringLiteral("title"));
            auto* hint = b->findChild<QLabel*>(QStringLiteral("hint"));
            // The hint is sized first because the title gets what remains: from 56, right of the
            // glyph, to 8 px before the hint. A very narrow sheet gives the title zero width.
            hint->adjustSize();
            hint->move(width() - 20 - hint->width(), (52 - hint->height()) / 2);
            title->setGeometry(56, 0, std::max(0, hint->x() - 64), 52);
            y += 52;
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 60));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette_->paper);
        // The rectangle runs 20 px past the window's bottom, more than the corner radius of 18, so
        // just the top corners show as round.
        p.drawRoundedRect(QRectF(panel()).adjusted(0, 0, 0, 20), 18, 18);
        // Glyphs are painted by the sheet, not by the buttons, so this start and step must match
        // those in resizeEvent().
        int y = panel().y() + 12;
        for (const auto& [b, g] : buttons_) {
            paintChatGlyph(p, g, QRectF(20, y + 15, 22, 22), palette_->ink);
            y += 52;
        }
    }
    // A press on the dimmed area closes the sheet; one on the panel's padding does nothing. The
    // rows take their own presses.
    void mousePressEvent(QMouseEvent* e) override {
        if (!panel().contains(e->position().toPoint())) close();
    }

private:
    PalettePtr palette_;
    std::vector<std::pair<QPushButton*, ChatGlyph>> buttons_;
};

} // namespace

// Applies to pages that already exist too, as the picker is looked up at each use. An empty one
// brings the system dialog back.
void ConversationsPage::setImagePicker(ImagePicker picker) {
    imagePicker() = std::move(picker);
}

ConversationsPage::ConversationsPage(AppState& state, ChatThreads& threads, PalettePtr palette,
                                     ConversationsPageArgs args, QWidget* parent)
    : QWidget(parent), state_(state), threads_(&threads), palette_(std::move(palette)), args_(std::move(args)) {
    setAccessibleName(QStringLiteral("Conversations"));
    // The present transcript counts as seen, so the first refresh doesn't take old lines for new
    // ones and schedule a save.
    seenLines_ = int(state_.brioEvents().chatMessages.size());
    seenFolding_ = state_.brioEvents().chatBoardTurn;
    paper_ = new NotebookPaper(palette_, kMargin, this);

    // The transcript: only rows in view are built.
    transcript_ = new LazyColumn(this);
    transcript_->setInsets(kLinesFrom - 8, 24);
    styleDeskScrollArea(transcript_, *palette_);
    // The column calls this for the rows it needs. Indexes below the number of chat lines are
    // lines, and the one after them is the live item.
    transcript_->setBuilder([this](int i, QWidget* parent) { return buildRow(i, parent); });

    // The input surface: pad area, its line, the composer row.
    auto* surface = new InputSurface(palette_, this);
    surface_ = surface;
    edit_ = new QLineEdit(surface);
    edit_->setPlaceholderText(QStringLiteral("Ask Brio\u2026"));
    edit_->setFrame(false);
    edit_->setAccessibleName(QStringLiteral("Ask Brio"));
    edit_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;font-size:15px;color:%1;}")
                             .arg(palette_->ink.name()));
    {
        QPalette pal = edit_->palette();
        pal.setColor(QPalette::PlaceholderText, palette_->muted);
        edit_->setPalette(pal);
    }
    // Return and the send button both end in send(), whose sending_ flag stops a second send while
    // the first is waiting.
    connect(edit_, &QLineEdit::returnPressed, this, [this] { send(); });
    auto* sendButton = new ChatIconButton(ChatGlyph::send, QStringLiteral("Send"), palette_->accentDeep, 38, surface);
    send_ = sendButton;
    connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
    // The order of the calls below is the order of the buttons from left to right, since
    // layoutPage() walks actions_ as it was filled.
    const auto action = [this, surface](ChatGlyph g, const QString& label, auto fn) {
        auto* b = new ChatIconButton(g, label, palette_->muted, 38, surface);
        connect(b, &QAbstractButton::clicked, this, fn);
        actions_.push_back(b);
        return b;
    };
    action(ChatGlyph::image, QStringLiteral("Picture of your working"), [this] { photoFromFile(); });
    action(ChatGlyph::camera, QStringLiteral("Photo of your working"), [this] { photoFromCamera(); });
    action(ChatGlyph::mic, QStringLiteral("Voice note"), [this] { voiceNote(); });
    padToggle_ = action(ChatGlyph::pen, QStringLiteral("Write instead of typing"), [this] { togglePad(); });
    // Kept out of actions_ because layoutPage() shows either this button or that row, by the
    // page's width.
    attach_ = new ChatIconButton(ChatGlyph::plus, QStringLiteral("Attach"), palette_->muted, 38, surface);
    connect(attach_, &QAbstractButton::clicked, this, [this] { openAttachSheet(); });
    padLine_ = new QWidget(surface);
    padLine_->setAutoFillBackground(true);
    {
        QPalette pal = padLine_->palette();
        pal.setColor(QPalette::Window, withAlpha(palette_->ink, 0.07));
        padLine_->setPalette(pal);
    }
    padLine_->hide();
    // The eased value drives the glide by calling layoutPage(), which reads it back as the pad's
    // openness.
    padArea_ = std::make_unique<EasedValue>(kSurfaceMs, [this] { layoutPage(); });
    padArea_->setTarget(0);

    noticeLabel_ = chatLabel(QString(), 12, palette_->muted, false, this);
    noticeLabel_->hide();
    closing_ = new TurnClosingOverlay(state_, this);

    // State changes are frequent and take the queued light refresh; a change in the thread store
    // may swap the whole conversation, so it rebuilds at once.
    connect(&state_, &AppState::changed, this, [this] { onStateChanged(); });
    connect(&threads, &ChatThreads::changed, this, [this] { rebuild(); });
    QPointer<ConversationsPage> self(this);
    // This is a plain callback, which Qt doesn't disconnect when the page goes. The guarded
    // pointer covers that, and the destructor clears the callback as well.
    state_.brio().onDictation = [self](const QString& text) {
        if (self) self->dictated(text);
    };
    // Comes last because it ends in layoutPage(), which uses the surface, the eased value, the
    // notice label and the closing overlay without checking that they exist.
    rebuild();
}

// Waiting coroutines share ownership of the flag, so they can still read it once the page is gone.
// Dictation is switched off too, since its receiver goes with the page.
ConversationsPage::~ConversationsPage() {
    *alive_ = false;
    state_.brio().dictationMode = false;
    state_.brio().onDictation = nullptr;
}

// All three must hold: enough width, no covering window, and a rail the student hasn't hidden.
bool ConversationsPage::railShown() const {
    return wide() && !args_.covered && !railHidden_;
}

void ConversationsPage::setCovered(bool covered) {
    if (covered == args_.covered) return;
    args_.covered = covered;
    rebuild();
}

QString ConversationsPage::subtitleText() const {
    return state_.settings().profileGoal.value_or(QString()).trimmed();
}

// Brings the structure in line with the width and the cover. Each piece is created when it is
// wanted and absent and deleted when it is present and unwanted, so repeated calls are harmless.
// The transcript is then rebuilt in full, the page laid out and the scroll to the end queued.
void ConversationsPage::rebuild() {
    // The rail and the header follow the width and the covering window.
    const bool showRail = railShown();
    if (showRail && !railPane_ && threads_) {
        auto* pane = new GlassPane(palette_, 0, {}, this);
        railPane_ = pane;
        // The rail's callbacks hold a guarded pointer to the store, so a click after the store is
        // gone does nothing.
        QPointer<ChatThreads> store = threads_;
        rail_ = new ThreadRail(
            palette_, *threads_,
            [store](const QString& id) {
                if (store) store->open(id);
            },
            [store] {
                if (store) store->startNew();
            },
            [this] { hideRail(); });
        pane->setChild(rail_);
        divider_ = new QWidget(this);
        divider_->setAutoFillBackground(true);
        QPalette pal = divider_->palette();
        pal.setColor(QPalette::Window, palette_->hairline);
        divider_->setPalette(pal);
        railPane_->show();
        divider_->show();
    } else if (!showRail && railPane_) {
        // The rail was placed in this pane, so its pointer is cleared with the pane. layoutPage()
        // takes railPane_ as the sign that the divider exists as well.
        delete railPane_;
        delete divider_;
        railPane_ = nullptr;
        rail_ = nullptr;
        divider_ = nullptr;
    }
    if (!args_.covered && !header_) buildHeader();
    if (args_.covered && header_) {
        // Deleting the header deletes the widgets inside it. Code that touches those must
        // therefore test header_ first, as layoutPage() and updateHeaderLive() do.
        delete header_;
        header_ = nullptr;
        conversationsButton_ = nullptr;
        dot_ = nullptr;
        subtitle_ = nullptr;
    }
    // The button brings the rail back, so it shows just while the rail is away.
    if (header_ && conversationsButton_) conversationsButton_->setVisible(!showRail);
    // The paper spans the whole page, under the rail too, so its margin line moves right by the
    // rail's width to stay in place against the column.
    paper_->setMarginX(showRail ? kMargin + kRailWidth : kMargin);
    // Forced, because another thread can have the same number of lines and would then look
    // unchanged to the cheaper comparison.
    refreshTranscript(true);
    layoutPage();
    // A conversation opens at its newest line, as a chat does.
    toBottom();
}

void ConversationsPage::buildHeader() {
    header_ = new Header(palette_, this);
    auto* convs = new ChatIconButton(ChatGlyph::chats, QStringLiteral("Conversations"), palette_->ink, 36, header_);
    connect(convs, &QAbstractButton::clicked, this, [this] { showConversations(); });
    conversationsButton_ = convs;
    titleLabel_ = chatLabel(QStringLiteral("Brio"), 18, palette_->ink, true, header_);
    subtitle_ = new ElidedLabel(QString(), 12, palette_->muted, false, header_);
    auto* dot = new AccountDot(palette_, header_);
    connect(dot, &QAbstractButton::clicked, this, [this] {
        if (args_.onSettings) args_.onSettings();
    });
    dot_ = dot;
    auto* settings = new ChatIconButton(ChatGlyph::tune, QStringLiteral("Settings"), palette_->ink, 36, header_);
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (args_.onSettings) args_.onSettings();
    });
    // With no handler the button is greyed out; the account dot stays clickable, and its click
    // then does nothing.
    settings->setEnabled(bool(args_.onSettings));
    settings_ = settings;
    modeSwitch_ = new ModeSwitch(palette_, AppMode::chat, args_.onMode, header_);
    header_->show();
    // A new dot starts as a guest. Clearing the remembered key makes the next call fill it in even
    // when the account is the same as before.
    shownDot_.clear();
    updateHeaderLive();
}

// Called on each refresh, so the dot is updated only when its key differs. The prefix keeps a
// guest and a signed-in student with the same name apart.
void ConversationsPage::updateHeaderLive() {
    if (!header_) return;
    static_cast<ElidedLabel*>(subtitle_)->setText(subtitleText());
    const QString key = (state_.isGuest() ? QStringLiteral("g:") : QStringLiteral("u:")) + state_.displayName();
    if (key != shownDot_) {
        shownDot_ = key;
        static_cast<AccountDot*>(dot_)->setAccount(state_.isGuest(), state_.displayName());
    }
}

// Tells which extra row follows the lines: 1 the board being drawn, 2 the thinking row, 0 none.
// The board wins over thinking, but a board turn without commands yet still shows thinking if that
// is on.
int ConversationsPage::liveItemKind() const {
    const AppStateBrioEvents& ev = state_.brioEvents();
    if (ev.chatBoardTurn && !state_.filum().boardCommands()->empty()) return 1;
    if (ev.brioThinking()) return 2;
    return 0;
}

// Brings the transcript up to date in one of three ways: rebuild everything when forced, rebuild
// the tail when the counts or the live kind changed, or refresh the last line and the live board
// in place. With no lines at all, the empty page stands in the transcript's place.
void ConversationsPage::refreshTranscript(bool force) {
    const auto& lines = state_.brioEvents().chatMessages;
    const int n = int(lines.size());
    if (n == 0) {
        transcript_->hide();
        transcript_->setCount(0);
        // Built once and kept until the first line arrives, so repeated refreshes don't recreate
        // the chips under the student's pointer.
        if (!empty_) {
            empty_ = new QWidget(this);
            auto* heading = chatLabel(QStringLiteral("What are you working on?"), 24, palette_->ink, true, empty_);
            heading->setObjectName(QStringLiteral("heading"));
            auto* sub = chatLabel(QStringLiteral("Ask me anything, or pick up where you left off."), 14,
                                  palette_->muted, false, empty_);
            sub->setObjectName(QStringLiteral("sub"));
            chipButtons_.clear();
            for (const ChatChip& chip : args_.chips) {
                auto* b = new GhostButton(chip.label, palette_, false, empty_);
                b->setAccessibleName(chip.label);
                b->setOnTap(chip.action);
                b->setEnabled(chip.enabled);
                chipButtons_.push_back(b);
            }
            empty_->show();
        }
        shownCount_ = 0;
        return;
    }
    if (empty_) {
        // The chips are children of this widget and die with it, so the list of their pointers
        // must be emptied too.
        delete empty_;
        empty_ = nullptr;
        chipButtons_.clear();
    }
    transcript_->show();
    const int live = liveItemKind();
    // The live item has no chat line of its own; it sits at index n, right after the last one.
    const int count = n + (live ? 1 : 0);
    if (force) {
        transcript_->setCount(count);
        transcript_->rebuildAll();
    } else if (count != transcript_->count() || live != shownLive_ || n != shownCount_) {
        // Going from 5 lines to 6, the loop starts at row 4: that row is rebuilt if it is spoken
        // text, row 5 because it is new, and row 6, if there is one, because it is the live item.
        const int oldLines = shownCount_;
        transcript_->setCount(count);
        // The last line may have grown (a folded turn) and the extra item may have changed; a board
        // card or a picture stays as it is (a card may be playing).
        for (int i = std::max(0, oldLines - 1); i < count; ++i)
            if (i >= oldLines || i >= n || followsSpeech(lines[size_t(i)])) transcript_->rebuild(i);
    } else {
        // A live line's text follows the speech; the live board follows its commands. A board card
        // at the foot is left alone: rebuilding it would stop its replay and narration.
        if (followsSpeech(lines[size_t(n - 1)])) transcript_->rebuild(n - 1);
        // The row may not be built, as the column keeps just those in view; both casts then give
        // null and nothing happens. Otherwise the card takes in the new commands and the row has
        // its height measured again.
        if (live == 1)
            if (auto* row = dynamic_cast<TranscriptRow*>(transcript_->rowAt(n)))
                if (auto* card = dynamic_cast<LiveBoardCard*>(row->child())) {
                    card->refresh();
                    row->updateGeometry();
                }
    }
    // Stored after the comparisons above, which need the previous values to find what changed.
    shownCount_ = n;
    shownLive_ = live;
    watchForADeafMic();
}

// True for plain text lines, which can grow while being spoken. Lines that carry a board time or a
// picture file are left alone by the partial refresh.
bool ConversationsPage::followsSpeech(const ChatMessage& line) {
    return !line.boardToMs && !line.inkFile;
}

// Picks the widget for one row: past the lines the live item, then a board card, a picture, or a
// plain bubble. Widths and heights follow the window's height, so a card is sized when its row is
// built.
QWidget* ConversationsPage::buildRow(int index, QWidget* parent) {
    const auto& lines = state_.brioEvents().chatMessages;
    const int n = int(lines.size());
    const double windowHeight = window() ? window()->height() : height();
    const int boardW = int(boardWidthFor(windowHeight));
    if (index >= n) {
        if (liveItemKind() == 1)
            return new TranscriptRow(new LiveBoardCard(palette_, state_, windowHeight), 0, boardW, parent);
        return new TranscriptRow(new ThinkingRow(palette_, state_), 0, 0, parent);
    }
    const ChatMessage& m = lines[size_t(index)];
    ChatThread* active = threads_ ? threads_->active() : nullptr;
    // The card needs the active thread's board. If that isn't there, the line falls through to the
    // cases below and can still appear as its text.
    if (m.boardToMs && active && active->board)
        return new TranscriptRow(new BoardCard(palette_, *active->board, m, state_, *threads_, windowHeight),
                                 kCardIndent, boardW, parent);
    if (m.inkFile && threads_)
        return new TranscriptRow(new PictureBubble(palette_, *threads_, *m.inkFile), 0, 0, parent);
    // Just the last line can be live, and only when it is the tutor's and the tutor is speaking.
    const bool live = index == n - 1 && !m.isUser && state_.brioEvents().agentSpeakingSteady();
    return new TranscriptRow(new Bubble(palette_, m, state_, live), 0, 0, parent);
}

void ConversationsPage::onStateChanged() {
    // Notifications come in bursts; the page follows them once per turn of the event loop.
    if (refreshQueued_) return;
    // Further notifications return early until the queued pass has run. The page is the timer's
    // context, so the pass is dropped if the page goes first.
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change that arises during the pass queues another one
        // instead of being lost.
        refreshQueued_ = false;
        updateHeaderLive();
        const bool hadEmpty = empty_ != nullptr;
        refreshTranscript(false);
        const bool micOpen = state_.brio().micOpen;
        // The listening row exists exactly while the microphone is open. Its callback toggles the
        // microphone, and the row is removed by a later pass, once the state says it is closed.
        if (micOpen && !listening_) {
            listening_ = new ListeningRow(
                palette_, [this] { state_.brio().brioToggleMic(); }, this);
            listening_->show();
        } else if (!micOpen && listening_) {
            delete listening_;
            listening_ = nullptr;
        }
        refreshPrompt();
        if (hadEmpty != (empty_ != nullptr) || listening_) layoutPage();
        // Following the live chat: a new line or a turn that starts or stops folding is saved and
        // scrolled to.
        const AppStateBrioEvents& ev = state_.brioEvents();
        if (int(ev.chatMessages.size()) != seenLines_ || ev.chatBoardTurn != seenFolding_) {
            seenLines_ = int(ev.chatMessages.size());
            seenFolding_ = ev.chatBoardTurn;
            if (threads_) threads_->scheduleSave();
            toBottom();
        }
        // The prompt card may have come, gone or changed height above, and the transcript's share
        // of the page depends on it.
        layoutPage();
    });
}

// Shows the tutor's question once it has been revealed and removes it when it is withdrawn or
// replaced.
void ConversationsPage::refreshPrompt() {
    const AppStateBrioEvents& ev = state_.brioEvents();
    const std::optional<BrioPrompt> want = ev.promptRevealed ? ev.brioPrompt : std::nullopt;
    // Keeps the present card while the question is the same, so a burst of notifications doesn't
    // recreate it under the student's pointer. The second test catches a question whose card is
    // absent.
    if (want == shownPrompt_ && (promptCard_ != nullptr) == want.has_value()) return;
    // This runs from the queued refresh, so a card is not deleted in the middle of its own click.
    delete promptCard_;
    promptCard_ = nullptr;
    shownPrompt_ = want;
    if (want) {
        promptCard_ = new BrioPromptCard(
            palette_, *want, [this](int i) { state_.brio().answerPrompt(i); }, this);
        promptCard_->setObjectName(QStringLiteral("chat-prompt"));
        promptCard_->show();
        toBottom();
    }
}

void ConversationsPage::watchForADeafMic() {
    // The notice goes once the microphone is opened again (which clears the flag).
    if (!state_.brio().micDeaf) {
        // Withdraws its own notice and leaves any other one standing.
        if (notice_ == kDeafMicNotice) setNotice(std::nullopt);
        return;
    }
    if (notice_) return;
    QPointer<ConversationsPage> self(this);
    // Queued because setNotice() lays the page out, while the transcript is still being refreshed
    // here. Both conditions are tested again, as either may have changed by then.
    QTimer::singleShot(0, this, [self] {
        if (self && self->state_.brio().micDeaf && !self->notice_) self->setNotice(kDeafMicNotice);
    });
}

// The scroll waits for the event loop, so rows and geometry set in the same pass count towards the
// end position. An empty conversation has its transcript hidden and is skipped.
void ConversationsPage::toBottom() {
    QPointer<ConversationsPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->transcript_->isVisible()) self->transcript_->scrollToEnd(int(kScrollMs));
    });
}

// Nullopt hides the label, and the layout then gives its strip back to the transcript.
void ConversationsPage::setNotice(std::optional<QString> notice) {
    notice_ = std::move(notice);
    auto* label = static_cast<QLabel*>(noticeLabel_);
    label->setText(notice_.value_or(QString()));
    label->setVisible(notice_.has_value());
    layoutPage();
}

// Adds dictated words to what is typed without sending them: "solve " and "for x" become "solve
// for x". A field with nothing but spaces is replaced, so no stray space leads the text.
void ConversationsPage::dictated(const QString& text) {
    const QString old = edit_->text();
    QString joined = old.trimmed().isEmpty() ? text : old;
    if (!old.trimmed().isEmpty()) {
        while (!joined.isEmpty() && joined.back().isSpace()) joined.chop(1);
        joined += QLatin1Char(' ') + text;
    }
    edit_->setText(joined);
    edit_->setCursorPosition(int(joined.size()));
}

// On a wide, uncovered page this brings the hidden rail back. Anywhere else the threads open as a
// sheet over the window.
void ConversationsPage::showConversations() {
    if (wide() && !args_.covered) {
        railHidden_ = false;
        rebuild();
        return;
    }
    if (!threads_) return;
    auto* sheet = new ThreadSheet(palette_, *threads_, window());
    sheet->show();
    sheet->raise();
}

// The flag outlasts resizes and rebuilds; showConversations() is what clears it.
void ConversationsPage::hideRail() {
    railHidden_ = true;
    // The rail's own button is what asked: it goes once its click has finished.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// --- connecting and sending -----------------------------------------------------------------------

QCoro::Task<bool> ConversationsPage::ensureConnected() {
    // A session whose end was asked for (a thread switch) is not one to send into.
    if (state_.brio().brioConnected && !state_.brio().endingSession()) co_return true;
    // Copied into the coroutine, since the page and its members may be gone when the wait ends.
    // Until the flag has been read, no member may be touched.
    auto alive = alive_;
    setNotice(std::nullopt);
    auto connecting = state_.brio().brioConnectAwait(false);
    const bool ok = co_await connecting;
    // With the page gone, the result is still returned, and the caller makes the same check before
    // using it.
    if (!*alive) co_return ok;
    if (!ok) {
        // The transport's own text is added when there is one; without it the notice stays
        // general.
        const auto& err = state_.brioEvents().lastTransportError;
        setNotice(err ? QStringLiteral("Couldn't reach Brio \u2014 ") + *err : QStringLiteral("Couldn't reach Brio"));
    }
    co_return ok;
}

// Turns the pad's ink into PNG bytes. Every failure inside is thrown to the one handler, which
// logs it and gives nullopt, and send() then carries on with the words alone.
std::optional<QByteArray> ConversationsPage::rasterisePad() {
    try {
        if (!pad_) throw std::runtime_error("the pad is not open");
        // The working itself, large and on the pad's background, not the whole wide pad with its pills.
        const QImage image = pad_->workingPicture();
        if (image.isNull()) throw std::runtime_error("no image for the pad");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) throw std::runtime_error("the PNG encoder failed");
        return png;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[chat] could not rasterise the pad: %1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

// Sends the typed words and any ink on the open pad. The order is fixed: connect, the ink for the
// tutor, its picture in the transcript, the board recording, then the words. Nothing is sent while
// another send is under way or when there is neither text nor ink.
QCoro::Task<void> ConversationsPage::send() {
    QString text = edit_->text().trimmed();
    const bool ink = padOpen_ && padHasInk_;
    if ((text.isEmpty() && !ink) || sending_) co_return;
    // Ink alone still needs words to go with it.
    if (text.isEmpty()) text = QStringLiteral("Here is my working.");
    auto alive = alive_;
    // Set before the first wait, so a second Return during a slow connection is turned away at the
    // top.
    sending_ = true;
    send_->setEnabled(false);
    setNotice(std::nullopt);
    auto connecting = ensureConnected();
    const bool ok = co_await connecting;
    if (!*alive) co_return;
    if (!ok) {
        // The field is not cleared on this path, so the student can try again with the same words.
        // ensureConnected() has already put up the notice.
        sending_ = false;
        send_->setEnabled(true);
        co_return;
    }
    // Tested afresh, because the pad can be closed or its ink removed while the connection is
    // being made.
    if (padOpen_ && padHasInk_) {
        // The tutor sees the working it is sent: ink drawn before the session opened, or whose
        // picture is still waiting for the pad's delay, goes now, ahead of the words.
        if (pad_) pad_->sendContextNow();
        if (std::optional<QByteArray> png = rasterisePad()) {
            std::optional<QString> name;
            if (threads_) {
                // The picture is stored first because the chat line refers to it by name. Without
                // a store, or when none is returned, the line is added with an empty name.
                auto storing = threads_->attachPicture(*png, QStringLiteral("ink"));
                name = co_await storing;
            }
            if (!*alive) co_return;
            state_.boardSessions().addChatPictureMessage(name.value_or(QString()), QStringLiteral("my working"));
        }
    }
    // The recording begins before the words leave, so the tutor's answer can't come ahead of it.
    state_.boardSessions().beginChatBoardRecording(text);
    state_.brio().brioSendText(text);
    edit_->clear();
    sending_ = false;
    send_->setEnabled(true);
    if (threads_) threads_->scheduleSave();
    toBottom();
}

QCoro::Task<void> ConversationsPage::voiceNote() {
    auto alive = alive_;
    auto connecting = ensureConnected();
    const bool ok = co_await connecting;
    if (!*alive || !ok) co_return;
    // brioToggleMic() would close a microphone that is already open, so that case ends here.
    if (state_.brio().micOpen) co_return;
    // Set before the toggle, so the mode is in place when the microphone opens. The text comes
    // back through onDictation to dictated().
    state_.brio().dictationMode = true;
    state_.brio().brioToggleMic();
    // Opening is not waited for; the microphone's state is looked at once, after kMicNoticeMs, and
    // the notice appears if it is still closed and the page is in view.
    micTimer_ = Clock::instance().after(kMicNoticeMs, [this] {
        if (isVisible() && !state_.brio().micOpen) setNotice(QStringLiteral("Couldn't open the microphone"));
    });
}

QCoro::Task<void> ConversationsPage::photoFromCamera() {
    auto alive = alive_;
    auto connecting = ensureConnected();
    const bool ok = co_await connecting;
    if (!*alive || !ok || !isVisible()) co_return;
    // The page may have been given no camera callback, or the callback may return null; both end
    // in the same notice.
    CameraService* camera = args_.camera ? args_.camera() : nullptr;
    if (!camera) {
        setNotice(QStringLiteral("No camera is available"));
        co_return;
    }
    // The capture page belongs to the window, not to this page, so it can finish after this page
    // is gone; the photo is then dropped.
    QPointer<ConversationsPage> self(this);
    auto* page = new CameraCapturePage(*camera, state_.prefs(), window(), [self](std::optional<QByteArray> jpeg) {
        if (self) self->attachPhoto(std::move(jpeg));
    });
    page->show();
}

QCoro::Task<void> ConversationsPage::photoFromFile() {
    auto alive = alive_;
    auto connecting = ensureConnected();
    const bool ok = co_await connecting;
    if (!*alive || !ok || !isVisible()) co_return;
    std::optional<QByteArray> bytes;
    try {
        // A picker set through setImagePicker() goes first. Either way, cancelling leaves bytes
        // empty and attachPhoto() returns without a notice.
        if (imagePicker()) {
            auto picking = imagePicker()();
            bytes = co_await picking;
        } else {
            auto picking = pickImageWithDialog(window());
            bytes = co_await picking;
        }
    } catch (const std::exception& e) {
        // The log line needs nothing from the page, so it comes before the alive test; the notice
        // needs that test, as the picker may have been open for long.
        debugPrint(QStringLiteral("[chat] file picker failed: %1").arg(QString::fromUtf8(e.what())));
        if (*alive && isVisible()) setNotice(QStringLiteral("Couldn't open the file picker"));
        co_return;
    }
    if (!*alive) co_return;
    auto attaching = attachPhoto(std::move(bytes));
    co_await attaching;
}

// Sends the photo to the tutor, then stores it, then adds its line. A photo that can't be sent
// stops at the first step and leaves neither a file nor a line behind.
QCoro::Task<void> ConversationsPage::attachPhoto(std::optional<QByteArray> bytes) {
    if (!bytes || bytes->isEmpty()) co_return;
    auto alive = alive_;
    auto sending = state_.capture().attachPhotoToChat(*bytes);
    const bool sent = co_await sending;
    if (!*alive) co_return;
    if (!sent) {
        setNotice(QStringLiteral("Couldn't read that photo"));
        co_return;
    }
    std::optional<QString> name;
    if (threads_) {
        auto storing = threads_->attachPicture(*bytes, QStringLiteral("photo"));
        name = co_await storing;
    }
    if (!*alive) co_return;
    state_.boardSessions().addChatPictureMessage(name.value_or(QString()), QStringLiteral("a photo of my working"));
    if (threads_) threads_->scheduleSave();
    toBottom();
}

void ConversationsPage::togglePad() {
    padOpen_ = !padOpen_;
    // Made on the first opening and kept after that, so closing the pad doesn't discard the
    // working on it.
    if (padOpen_ && !pad_) {
        QPointer<ConversationsPage> self(this);
        pad_ = new ScratchPad(
            palette_, state_, QString(), false, {},
            [self](std::vector<StrokePtr> strokes) {
                if (!self) return;
                // send() relies on this flag to know whether there is ink, so it follows each
                // stroke report, including one that comes back empty after the last stroke is
                // removed.
                const bool ink = !strokes.empty();
                if (ink != self->padHasInk_) self->padHasInk_ = ink;
            },
            surface_);
        pad_->setAccessibleName(QStringLiteral("Writepad"));
    }
    // The pad area glides open or shut; the pad leaves the view once it has shut.
    padArea_->setTarget(padOpen_ ? 1 : 0, isVisible());
    auto* toggle = static_cast<ChatIconButton*>(padToggle_);
    toggle->setGlyph(ChatGlyph::pen,
                     padOpen_ ? QStringLiteral("Close the writepad") : QStringLiteral("Write instead of typing"));
    toggle->setColor(padOpen_ ? palette_->accentDeep : palette_->muted);
    layoutPage();
}

void ConversationsPage::openAttachSheet() {
    QPointer<ConversationsPage> self(this);
    // Wraps each action so that it checks for the page when it runs. The sheet starts it from a
    // timer after closing, and the page could be gone by then.
    auto run = [self](auto fn) {
        return [self, fn] {
            if (self) fn(self.data());
        };
    };
    auto* sheet =
        new AttachSheet(palette_,
                        {{ChatGlyph::image, QStringLiteral("Picture of your working"), QStringLiteral("from a file"),
                          run([](ConversationsPage* p) { p->photoFromFile(); })},
                         {ChatGlyph::camera, QStringLiteral("Photo of your working"), QStringLiteral("camera"),
                          run([](ConversationsPage* p) { p->photoFromCamera(); })},
                         {ChatGlyph::mic, QStringLiteral("Voice note"), QStringLiteral("recorded, transcribed"),
                          run([](ConversationsPage* p) { p->voiceNote(); })},
                         {ChatGlyph::pen, QStringLiteral("Writepad"), QStringLiteral("write instead of typing"),
                          run([](ConversationsPage* p) { p->togglePad(); })}},
                        window());
    attachSheet_ = sheet;
    sheet->show();
    sheet->raise();
}

// --- layout ---------------------------------------------------------------------------------------

void ConversationsPage::resizeEvent(QResizeEvent*) {
    // Crossing the width limit adds or removes the rail, so the page is rebuilt, which lays it out
    // as well. Other resizes need the layout alone.
    if (wide() != builtWide_) {
        builtWide_ = wide();
        rebuild();
        return;
    }
    layoutPage();
}

void ConversationsPage::showEvent(QShowEvent*) {
    layoutPage();
    // The first showing jumps to the newest line without a glide, after this layout. Later
    // showings leave the scroll position as it was.
    if (!shownOnce_) {
        shownOnce_ = true;
        QPointer<ConversationsPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->transcript_->scrollToEnd(0);
        });
    }
}

// Places everything by hand. The header goes at the top, then `bottom` climbs from the foot past
// the input surface, the notice, the listening row and the prompt card, and the transcript gets
// what is left between.
void ConversationsPage::layoutPage() {
    const QRect all = rect();
    paper_->setGeometry(all);
    paper_->lower();
    int left = 0;
    if (railPane_) {
        railPane_->setGeometry(0, 0, kRailWidth, height());
        divider_->setGeometry(kRailWidth, 0, 1, height());
        left = kRailWidth + 1;
    }
    const int colW = std::max(0, width() - left);
    int y = 0;
    if (header_) {
        header_->setGeometry(left, 0, colW, kHeaderHeight);
        const int mid = kHeaderHeight / 2;
        int x = 12;
        if (!conversationsButton_->isHidden()) {
            conversationsButton_->move(x, mid - 18);
            x += 40;
        }
        // From here the header fills leftwards: mode switch, settings, account dot. With a column
        // of 900 the switch ends at 792. The title and subtitle share what remains and shrink to
        // zero before anything overlaps them.
        int right = colW - 108;
        modeSwitch_->move(right - modeSwitch_->width(), mid - modeSwitch_->height() / 2);
        right = modeSwitch_->x() - 4;
        settings_->move(right - settings_->width(), mid - 18);
        right = settings_->x() - 6;
        dot_->move(right - dot_->width(), mid - 15);
        right = dot_->x() - 6;
        titleLabel_->setGeometry(x, 8, std::max(0, right - x), 22);
        subtitle_->setGeometry(x, 32, std::max(0, right - x), 16);
        y = kHeaderHeight;
    }
    // From the bottom: the input surface, the notice, the listening row.
    const int insetX = 14;
    const int rowH = 50;
    const double openness = padArea_->value();
    // The extra pixel is the line between the pad and the composer row. At openness 0 the area is
    // 0 high, which also hides the pad and the line below.
    const int padH = int(std::lround((kPadHeight + 1) * openness));
    const int surfaceH = rowH + padH;
    int bottom = height() - 12;
    auto* surface = static_cast<InputSurface*>(surface_);
    surface->openness = openness;
    surface->setGeometry(left + insetX, bottom - surfaceH, std::max(0, colW - 2 * insetX), surfaceH);
    surface->update();
    {
        const int w = surface_->width();
        // The pad is anchored at the bottom of its area, so it rises into view as the area grows.
        if (pad_) {
            // With a pad of 200, half open gives an area of 101 and a top of -100, so its lower
            // half shows; fully open, the top is 0.
            pad_->setGeometry(0, padH - 1 - kPadHeight, w, kPadHeight);
            pad_->setVisible(padH > 0);
        }
        padLine_->setGeometry(0, padH - 1, w, 1);
        padLine_->setVisible(padH > 0);
        const int ry = padH + (rowH - 38) / 2;
        int x = 4;
        const bool isWide = wide();
        // Four actions of 38 from x = 4 end at 156, so the field starts at 162; with the single
        // attach button it starts at 48. The field stops 6 px before the send button.
        for (QAbstractButton* b : actions_) {
            b->setVisible(isWide);
            if (isWide) {
                b->move(x, ry);
                x += 38;
            }
        }
        attach_->setVisible(!isWide);
        if (!isWide) {
            attach_->move(x, ry);
            x += 38;
        }
        send_->move(w - 6 - 38, ry);
        edit_->setGeometry(x + 6, padH + 6, std::max(0, send_->x() - x - 12), rowH - 12);
    }
    bottom = surface_->y() - 4;
    if (notice_) {
        noticeLabel_->setGeometry(left + kLinesFrom, bottom - 20, std::max(0, colW - kLinesFrom - 16), 18);
        bottom -= 22;
    }
    if (listening_) {
        listening_->setGeometry(left + kLinesFrom - 8, bottom - 48, std::max(0, colW - kLinesFrom - 16), 48);
        bottom -= 50;
    }
    // The tutor's question with its choices stands under the transcript, over the input.
    if (promptCard_) {
        // As wide as the column allows, up to kPromptWidth; the height is asked for at that width,
        // since wrapped text grows taller as the card narrows.
        const int w = std::clamp(colW - kLinesFrom - 16, 0, kPromptWidth);
        const int h =
            promptCard_->hasHeightForWidth() ? promptCard_->heightForWidth(w) : promptCard_->sizeHint().height();
        promptCard_->setGeometry(left + kLinesFrom, bottom - h - 4, w, h);
        promptCard_->raise();
        bottom -= h + 12;
    }
    // When the blocks above the input leave no room, the height stops at zero rather than going
    // negative.
    const QRect body(left, y, colW, std::max(0, bottom - y));
    transcript_->setGeometry(body);
    if (empty_) {
        empty_->setGeometry(body);
        auto* heading = empty_->findChild<QLabel*>(QStringLiteral("heading"));
        auto* sub = empty_->findChild<QLabel*>(QStringLiteral("sub"));
        const int x0 = kLinesFrom;
        int cy = body.height() - 24;
        // The chips wrap from the left; the text stands above them.
        int rowX = x0, rowsH = 0, lineH = 0;
        std::vector<std::pair<QAbstractButton*, QPoint>> places;
        int rowY = 0;
        for (QAbstractButton* b : chipButtons_) {
            b->adjustSize();
            // In a 400 px body, chips of 150 go to x = 72 and 230; a third at 388 would pass 384,
            // so it starts a new line. The second test keeps a chip too wide for any line from
            // leaving an empty line above it.
            if (rowX + b->width() > body.width() - 16 && rowX > x0) {
                rowX = x0;
                rowY += lineH + 8;
                lineH = 0;
            }
            // Positions are collected first and applied later, because the block is aligned to the
            // bottom and its height is known only after the last chip.
            places.push_back({b, QPoint(rowX, rowY)});
            rowX += b->width() + 8;
            lineH = std::max(lineH, b->height());
        }
        rowsH = rowY + lineH;
        const int chipsTop = cy - rowsH;
        for (auto& [b, pt] : places) b->move(pt.x(), chipsTop + pt.y());
        sub->adjustSize();
        // The text is stacked upwards from the chips: subtitle 16 px above them, heading 6 px
        // above that. With no chips the block is 0 high and the text sits near the bottom.
        sub->move(x0, chipsTop - 16 - sub->height());
        heading->adjustSize();
        heading->move(x0, sub->y() - 6 - heading->height());
        empty_->raise();
    }
    // Covers the whole page, rail included, and is raised last so that it lies above the prompt
    // card and the empty page, which were raised earlier.
    closing_->setGeometry(all);
    closing_->raise();
}

} // namespace quirn::chat
