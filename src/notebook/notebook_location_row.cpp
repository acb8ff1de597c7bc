/*
 * Shows the folder the notebooks are in and moves them to another one, using coroutines started by
 * the row's buttons. A new folder passes from pick() through a location check and, for a synced
 * folder, a confirmation before moveNotebooks(); going back to the default enters at that last
 * step. The move closes the library, transfers the files, records the choice and then leads to a
 * restart dialog, after a failure as well. The row can be deleted while a coroutine is suspended,
 * so later steps use guarded pointers and local copies.
 */
#include "notebook/notebook_location_row.h"

#include "library/library_location.h"
#include "library/library_migration.h"
#include "log/log.h"
#include "notebook/notebook_dialogs.h"
#include "platform/folders.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "theme/desk_type.h"
#include "theme/quirn_theme.h"
#include "ui/desk_components.h"

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace quirn {

namespace {

QLabel* styledLabel(const QString& text, const DeskTextStyle& style, QWidget* parent) {
    return deskTextLabel(text, style, {}, true, parent);
}

QPushButton* pill(const QString& text, const MockPalette& palette, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                         "border-radius: 15px; padding: 5px 14px; font-weight: 600; }"
                                         "QPushButton:disabled { color: %3; }")
                              .arg(palette.ink.name(QColor::HexArgb), palette.hairline.name(QColor::HexArgb),
                                   palette.muted.name(QColor::HexArgb)));
    return button;
}

std::optional<QString> systemFolderPicker(QWidget* parent, const QString& title) {
    // Over the window rather than the row: the lists a row sits in make what they hold
    // see-through with their style sheets, and a dialog parented inside them took those rules
    // (its column header came out black on black).
    const QString folder = QFileDialog::getExistingDirectory(parent ? parent->window() : nullptr, title);
    // Cancelling yields an empty string, which becomes nullopt so that pick() can tell it from a
    // folder.
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

} // namespace

QString restartDialogText(const QString& message) {
    return message +
           QStringLiteral("\n\nYour notebooks are closed while they move. quirn will reopen them when it starts.");
}

NotebookLocationRow::Location NotebookLocationRow::locationOf(AppState& state) {
    Location location;
    location.defaultFolder = state.dataDir();
    std::optional<QString> chosen;
    if (PreferenceStore* prefs = state.prefs()) chosen = readChosenLibraryDir(*prefs);
    // Records that a preference exists, even if the library was opened elsewhere. The constructor
    // offers the Default button on this basis.
    location.chosen = chosen.has_value();
    // Where the library was opened from, which is not the chosen folder when that had gone.
    const QString opened = state.library().libraryRoot();
    // The folder really opened comes first, then the preference, and the data directory last, when
    // there is neither.
    location.current = !opened.isEmpty() ? opened : chosen.value_or(state.dataDir());
    return location;
}

NotebookLocationRow::NotebookLocationRow(PalettePtr palette, AppState& state, Location location, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), location_(std::move(location)),
      picker_(systemFolderPicker), relaunch_([] { relaunchApp(); }) {
    setObjectName(QStringLiteral("notebookLocationRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        styledLabel(QStringLiteral("Where notebooks are kept"), DeskType::body().withColor(palette_->ink), this));
    folder_ = styledLabel(location_.current, DeskType::small().withColor(palette_->muted), this);
    folder_->setObjectName(QStringLiteral("currentFolder"));
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(folder_);
    row->addLayout(texts, 1);
    if (location_.chosen) {
        default_ = pill(QStringLiteral("Default"), *palette_, this);
        row->addWidget(default_, 0, Qt::AlignVCenter);
        // The returned task is dropped here: a QCoro task starts running at once and carries on
        // without its task object.
        connect(default_, &QPushButton::clicked, this, [this] { resetToDefault(); });
    }
    change_ = pill(QStringLiteral("Change…"), *palette_, this);
    row->addWidget(change_, 0, Qt::AlignVCenter);
    connect(change_, &QPushButton::clicked, this, [this] { pick(); });
    column->addLayout(row);
    status_ = styledLabel(QString(), DeskType::small().withColor(palette_->muted), this);
    status_->setObjectName(QStringLiteral("locationStatus"));
    // A hidden label takes no room in the layout until setStatus() gives it text.
    status_->hide();
    column->addWidget(status_);
}

QString NotebookLocationRow::statusText() const {
    // isHidden() looks at the label's own state. isVisible() would also be false while a parent is
    // hidden, and the text would then be lost to the caller.
    return status_->isHidden() ? QString() : status_->text();
}

QString NotebookLocationRow::folderText() const {
    return folder_->text();
}

void NotebookLocationRow::setStatus(const QString& status) {
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
}

// The flag guards pick() and resetToDefault() as well as the buttons, since both can be entered
// without a click. The Default button is absent when no folder was chosen.
void NotebookLocationRow::setBusy(const QString& status) {
    busy_ = true;
    change_->setText(QStringLiteral("Working…"));
    change_->setEnabled(false);
    if (default_) default_->setEnabled(false);
    setStatus(status);
}

QCoro::Task<void> NotebookLocationRow::pick() {
    if (busy_) co_return;
    QPointer<NotebookLocationRow> self(this);
    const std::optional<QString> chosen = picker_ ? picker_(this, QString::fromLatin1(kPickerTitle)) : std::nullopt;
    // The folder dialog runs its own event loop, so by now the row may be deleted, off screen or
    // busy with another move. The null test has to precede the calls through self.
    if (!chosen || !self || !self->onScreen() || self->busy_) co_return;
    // A refused folder ends here with its reason in the status line, before the library is closed
    // or a file touched.
    if (const auto problem = checkLocation(*chosen, location_.current)) {
        setStatus(locationProblemText(*problem));
        co_return;
    }
    const QString folder = normaliseFolder(*chosen);
    if (const auto service = syncedFolderIn(folder)) {
        auto asking = confirmSynced(*service, folder);
        const bool anyway = co_await asking;
        // Checked again because the question may have stayed open for long, and the row's state
        // can change meanwhile.
        if (!anyway || !self || !self->onScreen() || self->busy_) co_return;
    }
    auto moving = self->migrate(folder);
    co_await moving;
}

// Gives true just for "Use it anyway". The other button, Escape, a press outside the panel and the
// loss of the window all leave the initial false.
QCoro::Task<bool> NotebookLocationRow::confirmSynced(QString service, QString folder) {
    // Shared between the coroutine and the button's handler, so the value exists however long
    // either one lasts.
    auto answer = std::make_shared<bool>(false);
    auto* dialog = new NotebookOverlay(this, NotebookOverlay::Placement::centre, 460, true);
    dialog->setObjectName(QStringLiteral("syncedFolderDialog"));
    const MockPalette& palette = *dialog->palette();
    QWidget* panel = dialog->panel();
    auto* title = styledLabel(service + QStringLiteral(" syncs this folder"),
                              DeskType::title().withSize(20).withColor(palette.ink), panel);
    title->setObjectName(QStringLiteral("dialogTitle"));
    dialog->content()->addWidget(title);
    auto* text = styledLabel(QStringLiteral("Notebooks are databases, not documents. ") + service +
                                 QStringLiteral(" can copy one while quirn is writing to it, and the copy it keeps may "
                                                "not open again — quirn cannot repair that.\n\nTo use quirn on more "
                                                "than one machine, link the devices instead.\n\n") +
                                 folder,
                             DeskType::body().withColor(palette.muted), panel);
    text->setObjectName(QStringLiteral("dialogText"));
    dialog->content()->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* another = new DialogButton(QStringLiteral("Choose another"), palette, panel);
    auto* anyway = new DialogButton(QStringLiteral("Use it anyway"), palette, panel);
    actions->addWidget(another);
    actions->addWidget(anyway);
    dialog->content()->addLayout(actions);
    connect(another, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    connect(anyway, &QPushButton::clicked, dialog, [dialog, answer] {
        // The dialog lives on until its deferred deletion; a click arriving in that time must not
        // change a decision already taken.
        if (dialog->finishedAlready()) return;
        *answer = true;
        // The answer is set before this call because finish() resumes the coroutine below
        // immediately, and it reads the value at once.
        dialog->finish();
    });
    dialog->present();
    auto waiting = dialog->closed();
    co_await waiting;
    // The overlay may already be in its destructor at this point, so just the shared answer is
    // read.
    co_return std::move(*answer);
}

QCoro::Task<void> NotebookLocationRow::migrate(QString folder) {
    auto moving = moveNotebooks(folder, false);
    co_await moving;
}

QCoro::Task<void> NotebookLocationRow::resetToDefault() {
    // Skips the location check and the synced-folder question that pick() applies to a new folder.
    if (busy_) co_return;
    auto moving = moveNotebooks(location_.defaultFolder, true);
    co_await moving;
}

// Target is taken by value so that it lives in the coroutine's frame across the awaits. With back
// set, the move returns to the default folder and the stored choice is cleared instead of
// replaced.
QCoro::Task<void> NotebookLocationRow::moveNotebooks(QString target, bool back) {
    // The row may leave the screen (or be deleted) while this runs; what it needs is copied here.
    QPointer<NotebookLocationRow> self(this);
    // A plain pointer, so the application state has to outlive the move, whatever happens to the
    // row.
    AppState* state = &state_;
    const QString current = location_.current;
    // Kept because the row may later be taken out of this window, while the restart dialog still
    // has to cover it.
    window_ = window();
    QPointer<QWidget> host = window_;
    const std::function<void()> relaunch = relaunch_;
    // Must precede the first await: it sets busy_, and a second click during the closing would
    // otherwise start another move.
    setBusy(back ? QStringLiteral("Moving your notebooks back…") : QStringLiteral("Moving your notebooks…"));

    // The library lets go of its files before they are moved. From here on the session ends in a
    // restart, whether or not the move works.
    auto closing = state->library().closeForMigration();
    const bool complete = co_await closing;

    MigrationResult result;
    if (!complete) {
        // The open notebook's newest ink may live only beside its file; moving now could lose it.
        result.error = QStringLiteral("the open notebook could not be saved completely before the move");
    } else {
        try {
            // Moving to a chosen folder counts the notebooks as it goes; moving back says nothing more.
            LibraryMigration::Progress progress;
            if (!back) {
                // Captures the guarded pointer instead of this, so that progress reported after
                // the row has gone is ignored.
                progress = [self](int done, int total) {
                    if (self && self->onScreen())
                        self->setStatus(QStringLiteral("Moving notebook %1 of %2…").arg(done).arg(total));
                };
            }
            auto moving = LibraryMigration::move(current, target, progress);
            result = co_await moving;
        } catch (const std::exception& error) {
            // Listing failed or no free name was found: nothing was copied or deleted.
            result.error = QString::fromUtf8(error.what());
        }
    }
    // An error leaves the stored location untouched, so it still names the folder used before the
    // attempt. After a success the target is stored, or nullopt when moving back.
    if (result.error) {
        Log::w(QStringLiteral("Library"),
               back ? QStringLiteral("could not move the notebooks back")
                    : QStringLiteral("could not move the notebooks"),
               *result.error);
    } else if (PreferenceStore* prefs = state->prefs()) {
        // Recorded even when the row has gone: the notebooks are in the new folder now.
        writeChosenLibraryDir(*prefs, back ? std::nullopt : std::optional<QString>(target));
    }
    const QString message = back ? movedBackMessage(result, current) : movedMessage(result, target, current);
    if (self) {
        self->showRestart(message);
    } else if (host) {
        // The row is gone; the dialog still holds the window until the restart.
        auto* row = new NotebookLocationRow(QuirnTheme::of(host), *state, {current, QString(), false}, host);
        // This row exists to run showRestart() and is not meant to be seen; the host window owns
        // and deletes it.
        row->hide();
        // Has to come before showRestart(), which copies the relaunch function into the button's
        // handler.
        row->setRelaunch(relaunch);
        row->showRestart(message);
    }
}

void NotebookLocationRow::showRestart(const QString& message) {
    // A row made by moveNotebooks() for this purpose has had no window_ assigned, so the window it
    // sits in is used.
    QWidget* anchor = window_ ? window_.data() : window();
    // Not dismissible: Escape, presses on the barrier and close() leave it up, which keeps the
    // user away from a library that is closed.
    auto* dialog = new NotebookOverlay(anchor, NotebookOverlay::Placement::centre, 480, false);
    dialog->setObjectName(QStringLiteral("restartDialog"));
    const MockPalette& palette = *dialog->palette();
    QWidget* panel = dialog->panel();
    auto* title = styledLabel(QStringLiteral("quirn needs to restart"),
                              DeskType::title().withSize(20).withColor(palette.ink), panel);
    title->setObjectName(QStringLiteral("dialogTitle"));
    dialog->content()->addWidget(title);
    auto* text = styledLabel(restartDialogText(message), DeskType::body().withColor(palette.muted), panel);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->content()->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* restart = new DialogButton(QStringLiteral("Restart now"), palette.accent,
                                     QColor::fromRgba(fixed_colors::kOnAccent), panel);
    actions->addWidget(restart);
    dialog->content()->addLayout(actions);
    // Copied because the dialog belongs to the window and can outlast the row. An empty function
    // makes the button do nothing.
    const std::function<void()> relaunch = relaunch_;
    connect(restart, &QPushButton::clicked, dialog, [relaunch] {
        if (relaunch) relaunch();
    });
    dialog->present();
}

} // namespace quirn
