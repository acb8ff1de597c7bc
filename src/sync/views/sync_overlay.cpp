/*
 * Draws the sync state as one scrolling column of text, cards and device rows, and passes the
 * user's answers to the engine, the library or the client. The constructor builds the fixed frame
 * once; rebuild() then empties and refills the inner column from AppState and the fields load()
 * sets, so a change is shown by updating state first and rebuilding after. Network work runs in
 * QCoro coroutines that may finish when the window is already gone. They hold a share of the
 * alive_ flag, which the destructor clears, and check it before calling back.
 */
#include "sync/views/sync_overlay.h"

#include "auth/key_manager.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_sync.h"
#include "sync/sync_engine.h"
#include "sync/views/sync_view_parts.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

using namespace syncviews;

namespace {

const QString kThisDeviceLabel = QString::fromLatin1(SyncEngine::kDeviceLabel);

// Asks before a device is removed: true only for "Remove".
bool askToRemove(QWidget* parent, const PalettePtr& palette, const QString& label) {
    // The dialog lives on the stack and exec() runs its own event loop, so the call returns once
    // the user has answered. Escape or closing the window rejects the dialog and therefore counts
    // as "no".
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("revokeDialog"));
    dialog.setWindowTitle(QStringLiteral("Remove ") + label + QStringLiteral("?"));
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(
        textLabel(QStringLiteral("Remove ") + label + QStringLiteral("?"), DeskType::title().withColor(palette->ink)));
    column->addWidget(textLabel(QStringLiteral("It will stop syncing straight away. Notebooks already downloaded to it "
                                               "stay on that device \u2014 removing it here cannot reach them."),
                                DeskType::body().withColor(palette->muted)));
    // The row and its pills start without a parent; addLayout() below hands them to the dialog,
    // which deletes them when it goes out of scope.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = pill(palette, QStringLiteral("Cancel"), false);
    auto* remove = pill(palette, QStringLiteral("Remove"), true, palette->accentDeep);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, &dialog, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(remove);
    column->addLayout(row);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

QString syncDeviceName(const QString& label, const QString& otherLabel, bool second) {
    if (label.isEmpty()) return QStringLiteral("another device");
    // This test has to come before the own-label test. With both labels equal to this device's
    // own, the first reads "this device" and the second "another device"; the other way round both
    // would read "this device".
    if (second && label == otherLabel) return QStringLiteral("another device");
    if (label == kThisDeviceLabel) return QStringLiteral("this device");
    return label;
}

QString syncMegabytes(qint64 bytes) {
    // One MB is 1024 * 1024 bytes here. 5767168 bytes give "5.5", exactly 10485760 still gives
    // "10.0", and 15728640 give "15". The unit is left to the caller.
    const double mb = double(bytes) / 1048576.0;
    return bytes <= 10 * 1048576LL ? QString::number(mb, 'f', 1) : QString::number(mb, 'f', 0);
}

// The first condition that holds decides the line: backup off, then notebooks locked with another
// key, then nothing pending, then the count. Two locked and three pending notebooks therefore give
// the "locked" sentence, and the three go unmentioned.
QString syncSummary(bool enabled, int wrongKeyCount, int pendingCount) {
    if (!enabled) return QStringLiteral("Your notebooks stay on this device. Sign in to back them up.");
    if (wrongKeyCount > 0)
        return QStringLiteral("Some of your notebooks were written on another device and are locked to it.");
    if (pendingCount < 1)
        return QStringLiteral("Everything on this device is backed up. Only you can read it \u2014 the backup is "
                              "encrypted before it leaves.");
    return QString::number(pendingCount) +
           (pendingCount == 1 ? QStringLiteral(" notebook is") : QStringLiteral(" notebooks are")) +
           QStringLiteral(" waiting to upload.");
}

// Keeps a reference to the state, so the AppState has to outlive this window. The first rebuild()
// runs before anything is loaded; loading_ starts as true, so the device section shows its waiting
// mark until load() has run.
SyncOverlay::SyncOverlay(PalettePtr palette, AppState& state, std::function<void()> onLinkDevice, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), onLinkDevice_(std::move(onLinkDevice)) {
    setObjectName(QStringLiteral("syncOverlay"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Created without a parent, as are the holder, pane and content below; each gets its owner
    // when it is put into a layout, the pane or the scroll area.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    styleDeskScrollArea(scroll, *palette_);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* pane = new GlassPane(palette_, 16, QMargins(24, 22, 24, 22));
    pane->setMaximumWidth(620);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    pane->setChild(content_);
    // Top alignment keeps the pane at its own height; without it a short column would be stretched
    // over the whole window.
    centre->addWidget(pane, 1, Qt::AlignTop);
    scroll->setWidget(holder);
    outer->addWidget(scroll);
    // Passing this as the context drops the connection when the window is destroyed. The handler
    // redraws and does not call load(), so a state change does not fetch the device list again.
    connect(&state_, &AppState::changed, this, [this] { rebuild(); });
    rebuild();
}

// The flag sits on the heap and is shared with running coroutines, so they can still read it after
// this object and its members are gone.
SyncOverlay::~SyncOverlay() {
    *alive_ = false;
}

void SyncOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loads on the first show alone. Hiding and showing the window again, or restoring it from
    // minimised, keeps the list already fetched.
    if (opened_) return;
    opened_ = true;
    load();
}

namespace {

// The arguments are taken by value because the coroutine outlives the call that starts it; a
// reference to the caller's flag or callback could dangle after the first suspension. The client
// is a plain pointer and has to stay valid until the request is over. On failure done gets an
// empty optional and a message to show.
QCoro::Task<void> listDevices(SyncOverlay* self, std::shared_ptr<bool> alive, SyncClient* client,
                              std::function<void(std::optional<std::vector<RemoteDevice>>, QString)> done) {
    std::optional<std::vector<RemoteDevice>> devices;
    QString error;
    try {
        auto listing = client->listDevices();
        devices = co_await listing;
    } catch (const SyncException& e) {
        error = e.message();
    } catch (...) {
        error = QStringLiteral("Could not load devices");
    }
    // The callback captures the overlay, so nothing may touch it before this test. The flag is a
    // plain bool without locking, which requires the coroutine to resume on the thread that
    // destroys the window.
    if (!*alive) co_return;
    Q_UNUSED(self);
    done(std::move(devices), error);
}

} // namespace

// Shows the waiting state, starts three independent jobs and returns without waiting for them.
// Only the device listing reports back here; catching up and the page decisions show through
// AppState at a later rebuild.
void SyncOverlay::load() {
    SyncEngine* engine = state_.sync().engine();
    SyncClient* client = state_.sync().client();
    // With sync off there is nothing to fetch, but loading_ still has to be cleared, or the device
    // section would show its waiting mark for good.
    if (!engine || !engine->enabled() || !client) {
        state_.refreshSyncEnabled();
        loading_ = false;
        rebuild();
        return;
    }
    // Set before the rebuild so that the waiting mark replaces the rows, and an old error is gone.
    // devices_ keeps the previous list until the new answer arrives.
    loading_ = true;
    error_.clear();
    rebuild();
    // A QCoro task starts at once and runs on after its Task object is dropped, so the local
    // variable may go out of scope here without cancelling the work.
    auto catchingUp = engine->catchUp();
    Q_UNUSED(catchingUp);
    auto refreshing = state_.library().refreshPendingDecisions();
    Q_UNUSED(refreshing);
    auto listing =
        listDevices(this, alive_, client, [this](std::optional<std::vector<RemoteDevice>> devices, QString error) {
            // A failed listing stores an empty optional, so the old rows are not kept beside the
            // error, and rebuild() also leaves out the card that depends on knowing the devices.
            devices_ = std::move(devices);
            error_ = error;
            loading_ = false;
            rebuild();
        });
    Q_UNUSED(listing);
}

namespace {

// Despite its name this only revokes and reports success; loading again is left to the callback.
// Any exception becomes false, so its message is lost and the caller supplies the wording.
QCoro::Task<void> removeThenLoad(SyncOverlay* self, std::shared_ptr<bool> alive, SyncClient* client, QString id,
                                 std::function<void(bool)> done) {
    bool ok = true;
    try {
        auto revoking = client->revokeDevice(id);
        co_await revoking;
    } catch (...) {
        ok = false;
    }
    if (!*alive) co_return;
    Q_UNUSED(self);
    done(ok);
}

} // namespace

void SyncOverlay::revoke(const RemoteDevice& device, std::optional<bool> confirm) {
    SyncClient* client = state_.sync().client();
    if (!state_.sync().engine() || !client) return;
    // The dialog opens only when no answer was passed in; a given false stops here just like
    // "Cancel".
    const bool yes = confirm ? *confirm : askToRemove(this, palette_, device.label);
    if (!yes) return;
    auto removing = removeThenLoad(this, alive_, client, device.id, [this](bool ok) {
        // After a success the list is fetched again instead of edited here, so the row shows what
        // the server now says. After a failure the message takes the place of the device rows
        // until a load() with sync on clears it.
        if (ok) {
            load();
        } else {
            error_ = QStringLiteral("Could not remove that device");
            rebuild();
        }
    });
    Q_UNUSED(removing);
}

// Returns a box without a parent; the caller's layout takes ownership. An empty title adds no
// title label, and an empty choices list adds no button row.
QWidget* SyncOverlay::card(const QString& title, const QString& text, bool accentBorder,
                           const std::vector<std::pair<QString, std::function<void()>>>& choices) {
    const MockPalette& pal = *palette_;
    auto* box = tinted(pal.faint, accentBorder ? pal.accent : pal.hairline);
    box->setObjectName(QStringLiteral("syncCard"));
    // tinted() styles the box through its object name. The rename above stops that selector from
    // matching, so the same look has to be set again under the new name, which in turn keeps the
    // border off the labels inside.
    box->setStyleSheet(
        QStringLiteral("#syncCard{background:%1;border:1px solid %2;border-radius:12px;}")
            .arg(pal.faint.name(QColor::HexArgb), (accentBorder ? pal.accent : pal.hairline).name(QColor::HexArgb)));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    if (!title.isEmpty())
        col->addWidget(textLabel(title, DeskType::title().withColor(pal.ink), QStringLiteral("cardTitle")));
    col->addWidget(textLabel(text, DeskType::body().withColor(pal.muted), QStringLiteral("cardText")));
    if (!choices.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The first choice gets the filled pill and the following ones the faint kind, so the
        // order of the list decides which answer stands out.
        bool primary = true;
        for (const auto& [label, act] : choices) {
            auto* b = pill(palette_, label, primary);
            // The connection keeps its own copy of the action. The actions therefore capture what
            // they need by value, since the choices list is gone by the time of a click.
            connect(b, &QPushButton::clicked, this, act);
            row->addWidget(b);
            primary = false;
        }
        row->addStretch(1);
        col->addLayout(row);
    }
    return box;
}

QWidget* SyncOverlay::devicesSection() {
    const MockPalette& pal = *palette_;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("devicesSection"));
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(new Eyebrow(QStringLiteral("Your devices"), palette_));
    head->addStretch(1);
    // The key decides the wording alone; both labels run the same callback.
    auto* link = linkButton(palette_, state_.keyManager().hasMasterKey() ? QStringLiteral("Link a device")
                                                                         : QStringLiteral("Set up"));
    connect(link, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a window made without a callback simply
        // ignores the click.
        if (onLinkDevice_) onLinkDevice_();
    });
    head->addWidget(link);
    col->addLayout(head);

    // Exactly one of the four states is drawn, in this order of precedence: loading, error, no
    // devices, rows. A list never fetched and an empty one read the same.
    if (loading_) {
        col->addWidget(
            textLabel(QStringLiteral("\u2026"), DeskType::body().withColor(pal.muted), QStringLiteral("spinner")));
    } else if (!error_.isEmpty()) {
        col->addWidget(textLabel(error_, DeskType::body().withColor(pal.accentDeep), QStringLiteral("devicesError")));
    } else if (!devices_ || devices_->empty()) {
        col->addWidget(textLabel(QStringLiteral("No devices linked yet."), DeskType::body().withColor(pal.muted)));
    } else {
        for (const RemoteDevice& d : *devices_) {
            auto* row = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel* name = textLabel(d.label, DeskType::body().withColor(d.revokedAt ? pal.muted : pal.ink),
                                     QStringLiteral("deviceLabel"));
            // A removed device stays in the list, muted and struck out, with "Removed" in place of
            // its fingerprint and no button to remove it again.
            if (d.revokedAt) {
                QFont f = name->font();
                f.setStrikeOut(true);
                name->setFont(f);
            }
            texts->addWidget(name);
            texts->addWidget(textLabel(d.revokedAt ? QStringLiteral("Removed") : d.fingerprint,
                                       DeskType::small().withColor(pal.muted)));
            row->addLayout(texts, 1);
            if (!d.revokedAt) {
                auto* remove = linkButton(palette_, QStringLiteral("Remove"));
                // The click handler needs its own copy: a later load() replaces devices_, and a
                // reference into the old list would dangle.
                const RemoteDevice device = d;
                connect(remove, &QPushButton::clicked, this, [this, device] { revoke(device); });
                row->addWidget(remove, 0, Qt::AlignVCenter);
            }
            col->addLayout(row);
        }
    }
    return section;
}

// Throws away all that the column holds and builds it anew, so no widget pointer from an earlier
// pass may be kept. The engine can be null, which reads as backup off with both counts at zero.
void SyncOverlay::rebuild() {
    clearLayout(column_);
    const MockPalette& pal = *palette_;
    SyncEngine* engine = state_.sync().engine();
    const bool enabled = engine && engine->enabled();
    column_->addWidget(new Eyebrow(QStringLiteral("Devices & sync"), palette_));
    column_->addWidget(
        textLabel(enabled ? QStringLiteral("Backing up your notebooks") : QStringLiteral("Backup is off"),
                  DeskType::display().withColor(pal.ink), QStringLiteral("title")));
    column_->addWidget(
        textLabel(syncSummary(enabled, engine ? engine->wrongKeyCount() : 0, engine ? engine->pendingCount() : 0),
                  DeskType::body().withColor(pal.muted), QStringLiteral("summary")));

    // Waits for a known list, so that nobody is told they have a single device before the answer
    // is in. Removed devices do not count: two entries with one revoked give live = 1 and show the
    // card, as does an empty list.
    if (enabled && devices_) {
        int live = 0;
        for (const RemoteDevice& d : *devices_)
            if (!d.revokedAt) ++live;
        if (live < 2)
            column_->addWidget(card(
                QStringLiteral("Only this device can read your backup"),
                QStringLiteral("Your notebooks are encrypted with a key that never leaves your devices \u2014 which is "
                               "what stops anyone else reading them, including us. It also means that if you lose this "
                               "device, nobody can unlock the backup. Linking a second device is what makes it a real "
                               "backup."),
                false, {{QStringLiteral("Link another device"), [this] {
                             if (onLinkDevice_) onLinkDevice_();
                         }}}));
    }
    // This asks for an engine, not for enabled sync, so open decisions and conflicts stay visible
    // while the backup is switched off.
    if (engine) {
        AppStateLibrary& library = state_.library();
        for (const native::PendingDecisionDto& d : library.pendingPageDecisions) {
            const QString first = syncDeviceName(d.firstDevice, d.secondDevice, false);
            const QString second = syncDeviceName(d.secondDevice, d.firstDevice, true);
            const QString page = d.pageId;
            // Copies the page id, because the decision it comes from belongs to a library list
            // that can change before the click. True stands for the first button in both cards
            // below: the first device's version, or keeping the page.
            auto settle = [this, page](bool keep) {
                auto resolving = state_.library().resolvePageDecision(page, keep);
                Q_UNUSED(resolving);
            };
            if (d.kind == native::PendingDecisionKind::erasuresDisagree) {
                column_->addWidget(card(
                    QStringLiteral("Which version of this page?"),
                    QStringLiteral("You rubbed things out on this page on ") + first +
                        QStringLiteral(", and rubbed out something different on ") + second +
                        QStringLiteral(". Both lots of ink are here for now. Keeping one version discards the other "
                                       "device\u2019s changes to this page \u2014 not just what it rubbed out."),
                    false,
                    {{QStringLiteral("Keep ") + first + QStringLiteral("\u2019s"), [settle] { settle(true); }},
                     {QStringLiteral("Keep ") + second + QStringLiteral("\u2019s"), [settle] { settle(false); }}}));
            } else {
                column_->addWidget(
                    card(QStringLiteral("Keep this page?"),
                         QStringLiteral("You deleted it on ") + first + QStringLiteral(", and then wrote on it on ") +
                             second + QStringLiteral(". It is back for now \u2014 nothing has been lost either way."),
                         false,
                         {{QStringLiteral("Keep the page"), [settle] { settle(true); }},
                          {QStringLiteral("Delete it"), [settle] { settle(false); }}}));
            }
        }
        for (const QString& id : engine->conflictedIds()) {
            auto choose = [this, id](ConflictChoice choice) {
                // Fetches the engine again at the time of the click, as the one seen while drawing
                // may no longer be there; without one the click does nothing.
                if (SyncEngine* e = state_.sync().engine()) {
                    auto resolving = e->resolveConflict(id, choice);
                    Q_UNUSED(resolving);
                }
            };
            column_->addWidget(card(
                library.notebookNameFor(id),
                QStringLiteral("You changed this notebook here, and another device changed it too. "
                               "Keeping one means losing the other \u2014 there is no way to put "
                               "two versions of handwriting together."),
                true,
                {{QStringLiteral("Keep this device\u2019s"), [choose] { choose(ConflictChoice::keepMine); }},
                 {QStringLiteral("Use the other device\u2019s"), [choose] { choose(ConflictChoice::useCloud); }}}));
        }
        // Both counts here choose between a fixed singular sentence and a plural one with the
        // number in front: n = 1 gives "1 notebook was", n = 3 gives "3 notebooks were".
        if (const int n = engine->wrongKeyCount(); n > 0)
            column_->addWidget(card(
                n == 1 ? QStringLiteral("1 notebook was written on another device")
                       : QString::number(n) + QStringLiteral(" notebooks were written on your other devices"),
                QStringLiteral("They are backed up and safe, but they were locked with a key this device doesn\u2019t "
                               "have \u2014 so only your other devices can open them. Link this one and they\u2019ll "
                               "appear."),
                true, {{QStringLiteral("Link this device"), [this] {
                            if (onLinkDevice_) onLinkDevice_();
                        }}}));
        if (const int n = engine->importFailures(); n > 0)
            column_->addWidget(card(
                n == 1 ? QStringLiteral("1 notebook couldn't be saved on this device")
                       : QString::number(n) + QStringLiteral(" notebooks couldn't be saved on this device"),
                QStringLiteral("Nothing has been lost \u2014 they are still on the server and will be tried again. If "
                               "this keeps happening, your browser or disk may be out of room."),
                false, {}));
        if (engine->quotaNearlyFull()) {
            const SyncClient* client = state_.sync().client();
            // The empty title leaves this card with text alone. Only the second figure is followed
            // by the unit, as in "9.5 of 10.0 MB", and a figure that is not known counts as zero.
            column_->addWidget(card({},
                                    QStringLiteral("Your backup is nearly full \u2014 ") +
                                        syncMegabytes(client->quotaUsed().value_or(0)) + QStringLiteral(" of ") +
                                        syncMegabytes(client->quotaLimit().value_or(0)) +
                                        QStringLiteral(" MB. Photo pages are what fill it; removing a few frees the "
                                                       "most space."),
                                    false, {}));
        }
    }
    // Added in every state, so linking a device stays possible with sync off.
    column_->addWidget(devicesSection());
}

QStringList SyncOverlay::shownTexts() const {
    // Starts at the refilled content, not at the window, so the scroll area and pane around it
    // play no part.
    return collectTexts(content_);
}

} // namespace quirn
