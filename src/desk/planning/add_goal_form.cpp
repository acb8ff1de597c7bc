/*
 * Collects a new goal in an inline form and sends it either as a preset name or as a custom plan
 * made from pasted text or an uploaded file. The setters change the form's fields and queue a
 * refresh; refreshNow compares key() and has rebuild() replace the parts when it differs. The two
 * text fields are created once and moved from one set of parts to the next, so what was typed
 * survives. open() must come first, as a closed form builds no parts. Requests run as coroutines
 * that check alive_ before they touch the form again.
 */
#include "desk/planning/add_goal_form.h"

#include "desk/planning/planning_window.h"
#include "platform/files.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_dialogs.h"
#include "ui/desk_format.h"
#include "ui/shared_views.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

// The extensions offered in the file chooser. mimeFor has a case for each, so a new kind has to be
// added in both places.
const QStringList kFileKinds = {QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"),
                                QStringLiteral("jpeg"), QStringLiteral("webp")};

// The form's chips: ink-filled when selected, glass and hairline otherwise.
PaintedPiece* formChip(PalettePtr palette, const QString& name, const QString& label, bool selected,
                       std::function<void()> onTap) {
    const DeskTextStyle style = DeskType::label().withSize(13).withWeight(600);
    // The width is the measured text plus 14 px on each side, so a text of 61.6 px gives 61 + 28 =
    // 89.
    auto* chip = new PaintedPiece(
        name, QSize(int(deskTextWidth(label, style)) + 28, 32),
        [palette, label, selected, style](QPainter& p, const QRectF& r) {
            const MockPalette& pal = *palette;
            // Moving the box in by half a pixel puts the 1 px outline on whole pixels and keeps it
            // sharp.
            const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(QPen(selected ? pal.ink : pal.hairline, 1));
            p.setBrush(selected ? pal.ink : pal.glass);
            p.drawRoundedRect(box, 11, 11);
            // Selected text sits on the ink fill, so it needs the opposite tone: the paper colour
            // in a dark palette, white in a light one.
            const QColor text = selected ? (pal.dark ? pal.paper : QColor(Qt::white)) : pal.ink;
            paintDeskText(p, r, label, style.withColor(text), Qt::AlignCenter);
        },
        std::move(onTap));
    // The label is only painted, so assistive technology can't read it unless it is also set as
    // the name.
    chip->setAccessibleName(label);
    return chip;
}

// One sheet names both field types, so it serves the single-line and the multi-line editor alike.
// Ink and accent are written without their alpha, background and hairline with it.
void styleField(QWidget* field, const MockPalette& p) {
    field->setFont(DeskType::body().font);
    field->setStyleSheet(
        QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 11px; padding: 6px 10px; }"
                       "QLineEdit:focus, QPlainTextEdit:focus { border: 1.4px solid %4; }")
            .arg(p.glass.name(QColor::HexArgb), p.ink.name(), p.hairline.name(QColor::HexArgb), p.accent.name()));
}

} // namespace

// The strings serve both as chip captions and as the goal name submitNew sends, so rewording one
// changes what is stored. The list is built at the first call and the reference stays valid.
const QStringList& goalPresets() {
    static const QStringList presets = {QStringLiteral("JEE"),          QStringLiteral("NEET"),
                                        QStringLiteral("UPSC"),         QStringLiteral("Board exam"),
                                        QStringLiteral("Monthly test"), QStringLiteral("K–12 subjects")};
    return presets;
}

// Takes what follows the last dot: "notes.tar.gz" gives "gz" and "scan." an empty text. A name
// without a dot comes back whole, so "README" ends up as the generic type in mimeFor.
QString extensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

// Goes by the name alone and ignores case; the content is not looked at. An unlisted extension
// falls through to the generic binary type.
QString mimeFor(const QString& extension) {
    const QString e = extension.toLower();
    if (e == QLatin1String("pdf")) return QStringLiteral("application/pdf");
    if (e == QLatin1String("png")) return QStringLiteral("image/png");
    if (e == QLatin1String("jpg") || e == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
    if (e == QLatin1String("webp")) return QStringLiteral("image/webp");
    return QStringLiteral("application/octet-stream");
}

// Rounds up, so a file of 1 byte shows as 1 KB and one of 1025 bytes as 2 KB. Zero and negative
// sizes show 0 KB.
QString kilobytesLabel(qint64 bytes) {
    return QStringLiteral("%1 KB").arg((std::max<qint64>(bytes, 0) + 1023) / 1024);
}

AddGoalForm::AddGoalForm(PalettePtr palette, AppState& state,
                         std::function<void(const std::optional<QDate>&, const std::function<void(QDate)>&)> pickDate,
                         std::function<void()> signIn, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), pickDate_(std::move(pickDate)),
      signIn_(std::move(signIn)) {
    setObjectName(QStringLiteral("addGoalForm"));
    const MockPalette& p = *palette_;
    goalName_ = new QLineEdit(this);
    goalName_->setObjectName(QStringLiteral("goalNameField"));
    goalName_->setPlaceholderText(QStringLiteral("Goal name — e.g. Organic Chemistry crash course"));
    styleField(goalName_, p);
    sourceText_ = new QPlainTextEdit(this);
    sourceText_->setObjectName(QStringLiteral("sourceField"));
    sourceText_->setPlaceholderText(
        QStringLiteral("Paste a syllabus, an outline, or notes. Brio will shape it into chapters and topics."));
    styleField(sourceText_, p);
    // Measured after styleField has set the font. The editor may grow from four to eight lines
    // plus 20 px: with a line spacing of 20 that is 100 to 180.
    const QFontMetrics fm(sourceText_->font());
    sourceText_->setMinimumHeight(fm.lineSpacing() * 4 + 20);
    sourceText_->setMaximumHeight(fm.lineSpacing() * 8 + 20);
    // Neither field is in a layout yet; left unhidden they would appear at the form's corner
    // together with it.
    goalName_->hide();
    sourceText_->hide();
    // Typing matters to the parts only through planReady, which enables the build button. A
    // further letter in a filled field gives the same key and rebuilds nothing.
    connect(goalName_, &QLineEdit::textChanged, this, [this] { scheduleRefresh(); });
    connect(sourceText_, &QPlainTextEdit::textChanged, this, [this] { scheduleRefresh(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(0);
    parts_ = new QWidget;
    partsLayout_ = new QVBoxLayout(parts_);
    partsLayout_->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(parts_);
    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
}

AddGoalForm::~AddGoalForm() {
    *alive_ = false;
}

// Catches up at once with changes made while the form was hidden; an unchanged key or a closed
// form makes it a no-op.
void AddGoalForm::showEvent(QShowEvent*) {
    refreshNow();
}

void AddGoalForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(palette_->faint);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// The chip rows are wrapped for a fixed width, so a new width needs new parts. Height is not in
// the key, so the height change a rebuild itself causes does not start another one.
void AddGoalForm::resizeEvent(QResizeEvent*) {
    scheduleRefresh();
}

// The flag belongs to the shared state and not to this form, so the form is locked by a running
// build whichever object started it.
bool AddGoalForm::building() const {
    return state_.cadra().customPlanBuilding;
}

// No value means that no file is held, while 0 is a file without content; key() keeps the two
// apart by writing -1 for the first.
std::optional<qint64> AddGoalForm::fileSize() const {
    if (!fileBytes_) return std::nullopt;
    return fileBytes_->size();
}

// Needs a goal name and the input of the selected source. Pasted text does not count in upload
// mode, nor a held file in paste mode, and blanks alone count as empty.
bool AddGoalForm::planReady() const {
    if (goalName_->text().trimmed().isEmpty()) return false;
    if (upload_) return fileBytes_.has_value();
    return !sourceText_->toPlainText().trimmed().isEmpty();
}

void AddGoalForm::open() {
    formOpen_ = true;
    refreshNow();
    // Told after the refresh, so the listener meets a form whose parts are already built.
    if (onOpenChanged) onOpenChanged();
}

// Refused during a build, so that its progress row and locked fields stay in view. Changing the
// mode clears nothing: name, text and file are still there on return.
void AddGoalForm::setCustom(bool custom) {
    if (building()) return;
    custom_ = custom;
    scheduleRefresh();
}

void AddGoalForm::setUpload(bool upload) {
    if (building()) return;
    upload_ = upload;
    scheduleRefresh();
}

void AddGoalForm::choosePreset(const QString& preset) {
    preset_ = preset;
    scheduleRefresh();
}

void AddGoalForm::pickTargetDate() {
    if (!pickDate_) return;
    std::weak_ptr<bool> alive = alive_;
    // The picker may answer after the form is gone. The weak pointer expires with the form, and a
    // late answer is then dropped.
    pickDate_(targetDate_, [this, alive](QDate day) {
        if (!alive.lock()) return;
        targetDate_ = day;
        scheduleRefresh();
    });
}

void AddGoalForm::clearTargetDate() {
    targetDate_.reset();
    scheduleRefresh();
}

QCoro::Task<void> AddGoalForm::pickFile() {
    // One read at a time: a second file finishing out of order could otherwise replace the later
    // choice.
    if (building() || readingFile_) co_return;
    // The namespace is spelled out because the member function of the same name would hide the
    // chooser.
    const std::optional<QString> path = quirn::pickFile(this, QStringLiteral("Choose a PDF or image"), kFileKinds);
    if (!path) co_return;
    const QFileInfo info(*path);
    // Checked before reading, so an oversized file is not loaded into memory. An earlier file
    // stays held and the problem is shown beside it.
    if (info.size() > kMaxFileBytes) {
        fileProblem_ = kFileTooLarge;
        scheduleRefresh();
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    readingFile_ = true;
    // Read on a worker thread: only the hand-over of the bytes touches the UI thread.
    auto reading = readFileBytes(*path);
    std::optional<QByteArray> bytes = co_await reading;
    // The form may have been closed while the worker was reading, so even readingFile_ must not be
    // touched before this.
    if (!alive.lock()) co_return;
    readingFile_ = false;
    if (!bytes) co_return; // an unreadable file leaves the form as it was
    // Checked again on the bytes actually read, since the file can have grown after its size was
    // taken.
    if (bytes->size() > kMaxFileBytes) {
        fileProblem_ = kFileTooLarge;
        scheduleRefresh();
        co_return;
    }
    fileProblem_.reset();
    // Bytes, name and type belong together: they are set here as a group and cleared as one in
    // clearFile and resetForm.
    fileBytes_ = std::move(*bytes);
    fileName_ = info.fileName();
    fileMime_ = mimeFor(extensionOf(info.fileName()));
    scheduleRefresh();
}

void AddGoalForm::clearFile() {
    fileBytes_.reset();
    fileName_.reset();
    fileMime_.reset();
    fileProblem_.reset();
    scheduleRefresh();
}

void AddGoalForm::submitNew() {
    const QString name = preset_.trimmed();
    // A second press while the first goal is being added is ignored, as is a blank preset.
    if (name.isEmpty() || adding_) return;
    adding_ = true;
    // Redraws right away instead of queueing, so the button is disabled and reads "Adding…" before
    // the request goes out.
    refreshNow();
    const std::optional<QString> date = targetDate_ ? std::optional<QString>(isoDay(*targetDate_)) : std::nullopt;
    // The lambda captures nothing and gets all it needs as parameters. Parameters are copied into
    // the coroutine frame, whereas captures would vanish with the temporary lambda at the end of
    // this statement, while the coroutine is still waiting.
    [](AddGoalForm* self, std::weak_ptr<bool> alive, AppState* s, QString name,
       std::optional<QString> date) -> QCoro::Task<void> {
        auto adding = s->cadra().addGoal(name, date);
        const bool ok = co_await adding;
        if (!alive.lock()) co_return;
        self->adding_ = false;
        // Success closes the form and forgets the date but keeps the preset. A failure leaves it
        // open, and the redraw below shows the error with the button enabled again.
        if (ok) {
            self->formOpen_ = false;
            self->targetDate_.reset();
        }
        self->refreshNow();
        if (ok && self->onOpenChanged) self->onOpenChanged();
    }(this, alive_, &state_, name, date);
}

void AddGoalForm::submitPlan() {
    if (!planReady()) return;
    const QString name = goalName_->text().trimmed();
    // Only the selected source is sent: upload mode sends an empty text, paste mode no bytes and
    // no type, even if the other input is still filled in.
    const QString text = upload_ ? QString() : sourceText_->toPlainText().trimmed();
    const std::optional<QString> date = targetDate_ ? std::optional<QString>(isoDay(*targetDate_)) : std::nullopt;
    const std::optional<QByteArray> bytes = upload_ ? fileBytes_ : std::nullopt;
    const std::optional<QString> mime = upload_ ? fileMime_ : std::nullopt;
    [](AddGoalForm* self, std::weak_ptr<bool> alive, AppState* s, QString name, QString text,
       std::optional<QString> date, std::optional<QByteArray> bytes, std::optional<QString> mime) -> QCoro::Task<void> {
        auto building = s->cadra().buildCustomPlan(name, text, date, bytes, mime);
        const bool ok = co_await building;
        // After a failure the inputs stay for another try. resetForm returns early while
        // customPlanBuilding is set, so buildCustomPlan has to lower that flag before it finishes.
        if (ok && alive.lock()) self->resetForm();
    }(this, alive_, &state_, name, text, date, bytes, mime);
}

void AddGoalForm::resetForm() {
    if (building()) return;
    // The chosen preset is not reset, so the next opening starts with it selected.
    formOpen_ = custom_ = upload_ = false;
    targetDate_.reset();
    fileBytes_.reset();
    fileName_.reset();
    fileMime_.reset();
    fileProblem_.reset();
    {
        // Keeps the two clear() calls from queueing a refresh through textChanged; the refresh
        // below covers them. The block ends with the braces, so later typing is reported again.
        const QSignalBlocker a(goalName_), b(sourceText_);
        goalName_->clear();
        sourceText_->clear();
    }
    // Cleared without a notification: the form's own redraw hides them.
    state_.cadra().customPlanError.reset();
    state_.cadra().goalAddError.reset();
    // With the form closed this builds nothing; it just empties shownKey_, which makes the next
    // open() rebuild.
    refreshNow();
    if (onOpenChanged) onOpenChanged();
}

// Joins the changes of one event-loop turn into a single comparison. The flag is lowered first, so
// a change made during the rebuild is queued again.
void AddGoalForm::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refreshNow();
    });
}

// Holds what rebuild() draws from, so a new input there has to be added here as well. The typed
// text is represented by planReady alone, which is why ordinary keystrokes leave the parts in
// place.
QString AddGoalForm::key() const {
    const AppStateCadra& c = state_.cadra();
    QStringList k;
    k << QString::number(formOpen_) << QString::number(custom_) << QString::number(upload_) << QString::number(adding_)
      << preset_ << (targetDate_ ? targetDate_->toString(Qt::ISODate) : QString()) << QString::number(planReady())
      << QString::number(c.customPlanBuilding) << c.customPlanError.value_or(QStringLiteral("\x01"))
      << c.goalAddError.value_or(QStringLiteral("\x01")) << QString::number(state_.isGuest())
      << fileName_.value_or(QStringLiteral("\x01")) << QString::number(fileSize().value_or(-1))
      << fileProblem_.value_or(QString()) << QString::number(width());
    // The separator keeps neighbouring values apart; without it "ab" and "c" would give the same
    // key as "a" and "bc".
    return k.join(QChar(0x1F));
}

void AddGoalForm::refreshNow() {
    if (!formOpen_) {
        // A real key contains separators and is never empty, so the next opening is sure to
        // rebuild.
        shownKey_.clear();
        return;
    }
    const QString k = key();
    if (k == shownKey_) return;
    shownKey_ = k;
    rebuild();
}

void AddGoalForm::rebuild() {
    // Noted before the fields are hidden, because hiding a widget takes its focus away.
    const bool nameFocus = goalName_->hasFocus(), sourceFocus = sourceText_->hasFocus();
    goalName_->hide();
    // Both fields go back to the form first. As children of the old parts they would be deleted
    // along with them, and goalName_ and sourceText_ would dangle.
    goalName_->setParent(this);
    sourceText_->hide();
    sourceText_->setParent(this);
    auto* old = parts_;
    parts_ = new QWidget;
    partsLayout_ = new QVBoxLayout(parts_);
    partsLayout_->setContentsMargins(0, 0, 0, 0);
    partsLayout_->setSpacing(12);
    layout()->replaceWidget(old, parts_);
    old->hide();
    // Deleted later and not here, because submitNew reaches this point from inside a press on a
    // button that belongs to the old parts.
    old->deleteLater();

    const MockPalette& p = *palette_;
    const AppStateCadra& c = state_.cadra();
    const bool busy = c.customPlanBuilding;
    // Takes off the outer layout's 16 px margins on both sides: a form of 400 px leaves 368 for
    // the chip rows, and they are never wrapped for less than 240.
    const int width = std::max(240, this->width() - 32);
    partsLayout_->addWidget(new Eyebrow(QStringLiteral("New goal"), palette_));

    partsLayout_->addWidget(
        wrapRow({formChip(palette_, QStringLiteral("mode:preset"), QStringLiteral("Pick a preset"), !custom_,
                          [this] { setCustom(false); }),
                 formChip(palette_, QStringLiteral("mode:custom"), QStringLiteral("Build a custom plan"), custom_,
                          [this] { setCustom(true); })},
                width, 8));
    if (!custom_) {
        std::vector<QWidget*> chips;
        for (const QString& preset : goalPresets())
            chips.push_back(formChip(palette_, QStringLiteral("preset:") + preset, preset, preset == preset_,
                                     [this, preset] { choosePreset(preset); }));
        partsLayout_->addWidget(wrapRow(chips, width, 8));
    } else {
        // Locked while a plan is being built; as customPlanBuilding is part of the key, the
        // rebuild after it ends unlocks the field.
        goalName_->setEnabled(!busy);
        partsLayout_->addWidget(goalName_);
        // Needed because the field was hidden explicitly above, and adding it to a layout does not
        // undo that.
        goalName_->show();
        partsLayout_->addWidget(wrapRow({formChip(palette_, QStringLiteral("source:paste"),
                                                  QStringLiteral("Paste text"), !upload_, [this] { setUpload(false); }),
                                         formChip(palette_, QStringLiteral("source:upload"),
                                                  QStringLiteral("Upload file"), upload_, [this] { setUpload(true); })},
                                        width, 8));
        if (upload_) {
            const bool chosen = fileBytes_.has_value();
            // A held file reads like "notes.pdf  ·  12 KB"; without one the same line is the
            // prompt to choose.
            const QString line = chosen ? fileName_.value_or(QStringLiteral("file")) + QStringLiteral("  ·  ") +
                                              kilobytesLabel(fileBytes_->size())
                                        : QStringLiteral("Choose a PDF or image");
            auto* box = new PaintedPiece(
                QStringLiteral("fileBox"), QSize(0, chosen ? 48 : 64),
                [palette = palette_, chosen, line, busy](QPainter& g, const QRectF& r) {
                    const MockPalette& pal = *palette;
                    g.setPen(QPen(pal.hairline, 1));
                    g.setBrush(pal.glass);
                    g.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
                    if (chosen) {
                        paintDeskIcon(g, DeskIcon::notebook, QRectF(14, r.height() / 2 - 9, 18, 18), pal.ink);
                        // Starts right of the icon and leaves 44 px for the clear cross, which
                        // takes 28 plus a 10 px margin. During a build there is no cross, so 12 px
                        // are enough: a 368 px box gives the text 282 or 314.
                        paintDeskText(g, QRectF(42, 0, r.width() - 42 - (busy ? 12 : 44), r.height()), line,
                                      DeskType::body().withColor(pal.ink));
                    } else {
                        paintDeskIcon(g, DeskIcon::cloudUp, QRectF(14, r.height() / 2 - 11, 22, 22), pal.accentDeep);
                        paintDeskText(g, QRectF(48, 10, r.width() - 58, 22), line,
                                      DeskType::body().withWeight(600).withColor(pal.ink));
                        paintDeskText(g, QRectF(48, 32, r.width() - 58, 18),
                                      QStringLiteral("Brio reads the file directly — a syllabus, a photo of notes…"),
                                      DeskType::small().withColor(pal.muted));
                    }
                });
            box->setAccessibleName(line);
            // The box opens the chooser only while it is empty; with a file held, the cross is the
            // control that acts. The local task ends with the tap, but the coroutine runs on.
            if (!chosen && !busy) box->setOnTap([this] { auto run = pickFile(); });
            if (chosen && !busy) {
                auto* cross = new PaintedPiece(
                    QStringLiteral("clearFile"), QSize(28, 28),
                    [palette = palette_](QPainter& g, const QRectF& r) {
                        paintDeskIcon(g, DeskIcon::close, r.adjusted(6, 6, -6, -6), palette->muted);
                    },
                    [this] { clearFile(); });
                auto* l = new QHBoxLayout(box);
                l->setContentsMargins(0, 0, 10, 0);
                l->addStretch();
                l->addWidget(cross);
            }
            partsLayout_->addWidget(box);
            // Shown below the box whether or not a file is held, since a refused file leaves an
            // earlier one in place.
            if (fileProblem_)
                partsLayout_->addWidget(deskLabel(*fileProblem_, DeskType::small().withColor(warningRed()), true,
                                                  QStringLiteral("fileProblem")));
        } else {
            sourceText_->setEnabled(!busy);
            partsLayout_->addWidget(sourceText_);
            sourceText_->show();
        }
        partsLayout_->addWidget(
            deskLabel(QStringLiteral("Requires a Google sign-in — the plan is saved as a course only you can see."),
                      DeskType::small().withColor(p.muted), true));
    }

    // The target date row.
    auto* dateRow = new QHBoxLayout;
    dateRow->setSpacing(8);
    auto* cal =
        new PaintedPiece(QStringLiteral("calendar"), QSize(18, 18), [palette = palette_](QPainter& g, const QRectF& r) {
            paintDeskIcon(g, DeskIcon::timer, r, palette->muted);
        });
    dateRow->addWidget(cal);
    dateRow->addWidget(
        deskLabel(targetDate_ ? QStringLiteral("Target · ") + fmtDate(*targetDate_) : QStringLiteral("No target date"),
                  DeskType::small().withColor(p.muted), false, QStringLiteral("targetDate")));
    // Makes a small text button whose width is fixed from its caption plus 8 px, so another
    // caption needs another rebuild; targetDate_ in the key provides for that.
    auto link = [this](const QString& name, const QString& text, const QColor& colour, std::function<void()> tap) {
        const DeskTextStyle style = DeskType::small().withWeight(700).withColor(colour);
        auto* l = new PaintedPiece(
            name, QSize(int(deskTextWidth(text, style)) + 8, 22),
            [text, style](QPainter& g, const QRectF& r) { paintDeskText(g, r, text, style, Qt::AlignCenter); },
            std::move(tap));
        l->setAccessibleName(text);
        return l;
    };
    dateRow->addWidget(link(QStringLiteral("setDate"),
                            targetDate_ ? QStringLiteral("Change") : QStringLiteral("Set date"), p.accentDeep,
                            [this] { pickTargetDate(); }));
    if (targetDate_)
        dateRow->addWidget(
            link(QStringLiteral("clearDate"), QStringLiteral("Clear"), p.muted, [this] { clearTargetDate(); }));
    dateRow->addStretch();
    partsLayout_->addLayout(dateRow);

    // Each mode shows its own error. Switching modes merely hides the other one, which stays in
    // the state.
    if (custom_ && c.customPlanError)
        partsLayout_->addWidget(deskLabel(*c.customPlanError, DeskType::small().withColor(warningRed()), true,
                                          QStringLiteral("formError")));
    if (!custom_ && c.goalAddError) {
        partsLayout_->addWidget(
            deskLabel(*c.goalAddError, DeskType::small().withColor(warningRed()), true, QStringLiteral("formError")));
        // Sign-in is offered once adding has failed and the student is still a guest; others see
        // the error alone.
        if (state_.isGuest()) {
            HighlighterButton::Options o;
            o.icon = DeskIcon::login;
            auto* signIn = new HighlighterButton(QStringLiteral("Sign in with Google"), palette_, o);
            signIn->setObjectName(QStringLiteral("formSignIn"));
            signIn->setOnPressed([this] {
                if (signIn_) signIn_();
            });
            partsLayout_->addWidget(signIn, 0, Qt::AlignLeft);
        }
    }

    auto* buttons = new QHBoxLayout;
    auto* cancel = new GhostButton(QStringLiteral("Cancel"), palette_);
    cancel->setObjectName(QStringLiteral("formCancel"));
    // While a build runs, resetForm returns at its first line, so the form stays open with its
    // inputs.
    cancel->setOnTap([this] { resetForm(); });
    buttons->addWidget(cancel);
    buttons->addStretch();
    // The progress row takes the place of the build button, so this form offers no second
    // submission until the build has ended.
    if (custom_ && busy) {
        buttons->addWidget(new ProgressRing(palette_, 18));
        buttons->addWidget(
            deskLabel(QStringLiteral("Brio is building your plan…"), DeskType::small().withColor(p.muted)));
    } else if (custom_) {
        HighlighterButton::Options o;
        o.icon = DeskIcon::sparkle;
        // planReady is part of the key, so the button is rebuilt as soon as the last required
        // input is filled in or emptied.
        o.enabled = planReady();
        auto* build = new HighlighterButton(QStringLiteral("Build with Brio"), palette_, o);
        build->setObjectName(QStringLiteral("buildPlan"));
        build->setOnPressed([this] { submitPlan(); });
        buttons->addWidget(build);
    } else {
        HighlighterButton::Options o;
        o.icon = DeskIcon::plus;
        o.enabled = !adding_;
        auto* add =
            new HighlighterButton(adding_ ? QStringLiteral("Adding…") : QStringLiteral("Add goal"), palette_, o);
        add->setObjectName(QStringLiteral("submitGoal"));
        add->setOnPressed([this] { submitNew(); });
        buttons->addWidget(add);
    }
    partsLayout_->addLayout(buttons);
    // Restored once the field sits in the new parts, so typing goes on across a rebuild. A field
    // left out of the current mode is hidden and is skipped.
    if (nameFocus && goalName_->isVisible()) goalName_->setFocus();
    if (sourceFocus && sourceText_->isVisible()) sourceText_->setFocus();
    update();
}

} // namespace quirn
