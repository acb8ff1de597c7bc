/*
 * Runs the notebook dialogs as coroutines: each builds an overlay, presents it, suspends until it
 * has closed and then acts on the recorded answer. Button handlers share that answer with the
 * coroutine and write it before calling finish(), so an answer still at its initial value means
 * the overlay was dismissed. Create and delete turn library errors into a notice and a false
 * result, rename and recolour let them reach the awaiting caller, and export only returns the
 * choice. The start functions launch these tasks from ordinary callbacks and drop the handle. The
 * AppState is held by reference across the waits, so it must outlive a running action.
 */
#include "notebook/notebook_actions.h"

#include "log/log.h"
#include "notebook/notebook_dialogs.h"
#include "state/app_state_library.h"
#include "theme/desk_type.h"
#include "theme/quirn_theme.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace quirn {

namespace {

constexpr int kDialogWidth = 420;
constexpr int kSheetWidth = 640;
constexpr int kExportWidth = 360;

// The label doubles as placeholder and accessible name, so the field still has a name for
// assistive tools once text hides the placeholder.
QLineEdit* textField(const QString& label, const QString& text, const MockPalette& palette, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setFont(DeskType::body().font);
    // Focus thickens the border by one pixel and takes one off the padding. Both states add up to
    // 9 vertically and 13 horizontally, so the text does not shift when focus arrives.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                        "border-radius: 10px; padding: 8px 12px; }"
                                        "QLineEdit:focus { border: 2px solid %4; padding: 7px 11px; }")
                             .arg(palette.faint.name(QColor::HexArgb), palette.ink.name(QColor::HexArgb),
                                  palette.hairline.name(QColor::HexArgb), palette.accent.name(QColor::HexArgb)));
    return field;
}

// Waits until the overlay closed, by an answer or otherwise.
bool onScreen(const QPointer<QWidget>& context) {
    // The QPointer becomes null when the view is destroyed, so it is tested before isVisible() is
    // called. A view that still exists but is hidden counts as off screen too, and gets no notice.
    return context && context->isVisible();
}

// What the sheet hands back. The name is trimmed and not empty; the subject is trimmed and may be
// empty.
struct CreateResult {
    QString name;
    quint32 colour = kCoverPalette[0];
    QString subject;
};

// The "New notebook" sheet; writes its answer into `answer` when "Create" is pressed.
NotebookOverlay* buildCreateSheet(QWidget* context, quint32 initialColour,
                                  std::shared_ptr<std::optional<CreateResult>> answer) {
    // The sheet is returned already presented, and the caller waits for it to close. answer is
    // left untouched unless Create succeeds, which is how the caller tells a cancel from a
    // confirmation.
    auto* sheet = new NotebookOverlay(context, NotebookOverlay::Placement::bottomSheet, kSheetWidth, true);
    sheet->setObjectName(QStringLiteral("newNotebookSheet"));
    const MockPalette& palette = *sheet->palette();
    QWidget* panel = sheet->panel();
    QVBoxLayout* content = sheet->content();

    auto* grab = new QWidget(panel);
    grab->setObjectName(QStringLiteral("grabBar"));
    grab->setFixedSize(36, 4);
    grab->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(palette.hairline.name(QColor::HexArgb)));
    content->addWidget(grab, 0, Qt::AlignHCenter);
    content->addWidget(titleLabel(QStringLiteral("New notebook"), palette, panel));

    QLineEdit* name = textField(QStringLiteral("Name"), QString(), palette, panel);
    name->setObjectName(QStringLiteral("nameField"));
    content->addWidget(name);

    content->addWidget(textLabel(QStringLiteral("Cover"), DeskType::small().withColor(palette.muted), panel));
    auto* swatches = new ColorRow(kCoverPalette, initialColour, panel);
    // The pick moves the selection and nothing else. The colour is read from the row when Create
    // is pressed, so changing one's mind before that costs nothing.
    swatches->setOnPick([swatches](quint32 colour) { swatches->setSelected(colour); });
    content->addWidget(swatches);

    QLineEdit* subject = textField(QStringLiteral("Subject (optional)"), QString(), palette, panel);
    subject->setObjectName(QStringLiteral("subjectField"));
    content->addWidget(subject);
    auto* hint = textLabel(QStringLiteral("e.g. GS-2 Polity"), DeskType::small().withColor(palette.muted), panel);
    hint->setObjectName(QStringLiteral("subjectHint"));
    content->addWidget(hint);

    QHBoxLayout* actions = actionsRow(content);
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), palette, panel);
    auto* create =
        new DialogButton(QStringLiteral("Create"), palette.accent, QColor::fromRgba(fixed_colors::kOnAccent), panel);
    actions->addWidget(cancel);
    actions->addWidget(create);

    // A name of blanks alone counts as empty. The direct call is needed because textChanged has
    // not fired for the initially empty field, and Create would otherwise start enabled.
    const auto recheck = [name, create] { create->setEnabled(!name->text().trimmed().isEmpty()); };
    recheck();
    QObject::connect(name, &QLineEdit::textChanged, create, recheck);
    QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->finish(); });
    // Captures the widgets as pointers and answer as a shared_ptr copy, so the result outlives
    // this function and does not depend on the sheet's widgets once it is written.
    QObject::connect(create, &QPushButton::clicked, sheet, [=] {
        const QString trimmed = name->text().trimmed();
        // Repeats the check on the text as it is now, so an empty name cannot be recorded whatever
        // state the button is in.
        if (trimmed.isEmpty()) return;
        *answer = CreateResult{trimmed, swatches->selected(), subject->text().trimmed()};
        // Must come after the answer is stored: closing lets the waiting coroutine go on and read
        // it.
        sheet->finish();
    });
    // Enter in either field confirms, as Create would; nothing while Create is disabled.
    const auto enter = [create] {
        if (create->isEnabled()) create->click();
    };
    QObject::connect(name, &QLineEdit::returnPressed, create, enter);
    QObject::connect(subject, &QLineEdit::returnPressed, create, enter);
    sheet->present();
    // Lets the student type the name at once, without clicking the field first.
    name->setFocus(Qt::OtherFocusReason);
    return sheet;
}

// Takes the task and message by value, so the coroutine keeps both for as long as it waits.
// Awaiting the task is what brings its exception here; with the handle simply dropped, no one
// would see it.
QCoro::Task<void> logFailures(QCoro::Task<void> task, QString message) {
    try {
        co_await task;
    } catch (const std::exception& error) {
        Log::w(QStringLiteral("Library"), message, error);
    }
}

// Returns a copy, so an action keeps working on the notebook that was open when it began, even if
// another is opened while its dialog is up.
std::optional<native::NotebookMetaDto> openNotebookOf(AppState& state) {
    return state.library().currentNotebook;
}

} // namespace

QString createFailureText(const QString& error) {
    return QStringLiteral("Couldn't create the notebook — ") + error;
}

// Returns false alike for a missing view, a cancelled sheet and a failed creation. Only the
// failure shows a notice, so a caller cannot tell these cases apart by the result.
QCoro::Task<bool> showCreateNotebookSheet(QWidget* context, AppState& state) {
    if (!context || !context->window()) co_return false;
    // The view may be destroyed while this coroutine is suspended. After the first wait the view
    // is reached through this guarded pointer, not through context.
    QPointer<QWidget> ctx(context);
    auto answer = std::make_shared<std::optional<CreateResult>>();
    NotebookOverlay* sheet = buildCreateSheet(context, kCoverPalette[0], answer);
    auto waiting = sheet->closed();
    co_await waiting;
    // Empty unless Create stored something, so cancelling or closing the sheet in another way ends
    // here without touching the library.
    if (!*answer) co_return false;
    const CreateResult result = **answer;

    QString notice;
    try {
        // Starts only after the sheet has closed, so a failure here is shown as a notice on the
        // calling view and the typed values are gone with the sheet.
        auto creating = state.library().createNotebook(result.colour, result.name, result.subject);
        co_await creating;
        co_return true;
    } catch (const UnsupportedOperation& error) {
        // This handler has to stand before the one for std::exception, which is a base of
        // UnsupportedOperation. In the other order the message would get the "Couldn't create"
        // prefix instead of being shown alone.
        notice = errorText(error);
    } catch (const std::exception& error) {
        notice = createFailureText(errorText(error));
    } catch (...) {
        notice = createFailureText(QStringLiteral("unknown error"));
    }
    // Reached after a failure only, since success has already returned. If the view has gone in
    // the meantime, the failure is reported through the return value alone.
    if (onScreen(ctx)) notifyNotebookAction(ctx, notice);
    co_return false;
}

// Takes the notebook by value because the caller's copy may be gone by the time the dialog closes.
// A failed rename is not caught here; it is thrown to whoever awaits the task.
QCoro::Task<void> showRenameNotebookDialog(QWidget* context, AppState& state, native::NotebookMetaDto notebook) {
    if (!context || !context->window()) co_return;
    auto answer = std::make_shared<std::optional<QString>>();
    auto* dialog = new NotebookOverlay(context, NotebookOverlay::Placement::centre, kDialogWidth, true);
    dialog->setObjectName(QStringLiteral("renameNotebookDialog"));
    const MockPalette& palette = *dialog->palette();
    QWidget* panel = dialog->panel();
    dialog->content()->addWidget(titleLabel(QStringLiteral("Rename notebook"), palette, panel));
    QLineEdit* field = textField(QStringLiteral("Name"), notebook.name, palette, panel);
    field->setObjectName(QStringLiteral("nameField"));
    // With the old name selected, typing replaces it, and pressing Enter straight away leaves it
    // unchanged.
    field->selectAll();
    dialog->content()->addWidget(field);
    QHBoxLayout* actions = actionsRow(dialog->content());
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), palette, panel);
    auto* save = new DialogButton(QStringLiteral("Save"), palette, panel);
    actions->addWidget(cancel);
    actions->addWidget(save);
    // Serves both Save and Enter. The first call wins: once the dialog has finished, a second one
    // must not overwrite the answer that the coroutine may be reading.
    const auto accept = [dialog, field, answer] {
        if (dialog->finishedAlready()) return;
        *answer = field->text().trimmed();
        dialog->finish();
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    QObject::connect(save, &QPushButton::clicked, dialog, accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, accept);
    dialog->present();
    field->setFocus(Qt::OtherFocusReason);

    auto waiting = dialog->closed();
    co_await waiting;
    // Skips the library call when the dialog was dismissed, the name is blank or nothing changed.
    // Saving " Polity " for a notebook called "Polity" trims to the same name and ends here. The
    // empty optional has to be tested first, as the later tests dereference it.
    if (!*answer || (*answer)->isEmpty() || **answer == notebook.name) co_return;
    auto renaming = state.library().renameNotebook(notebook.id, **answer);
    co_await renaming;
}

// There is no Save button: picking a swatch is the answer and closes the dialog. As with renaming,
// library errors pass on to the awaiting caller.
QCoro::Task<void> showChangeColorDialog(QWidget* context, AppState& state, native::NotebookMetaDto notebook) {
    if (!context || !context->window()) co_return;
    auto answer = std::make_shared<std::optional<quint32>>();
    auto* dialog = new NotebookOverlay(context, NotebookOverlay::Placement::centre, kDialogWidth, true);
    dialog->setObjectName(QStringLiteral("coverColourDialog"));
    const MockPalette& palette = *dialog->palette();
    QWidget* panel = dialog->panel();
    dialog->content()->addWidget(titleLabel(QStringLiteral("Cover colour"), palette, panel));
    auto* swatches = new ColorRow(kCoverPalette, notebook.color, panel);
    dialog->content()->addWidget(swatches);
    swatches->setOnPick([dialog, swatches, answer](quint32 colour) {
        // A second pick arriving after the dialog has finished is ignored, so the first colour
        // stands.
        if (dialog->finishedAlready()) return;
        swatches->setSelected(colour);
        *answer = colour;
        dialog->finish();
    });
    QHBoxLayout* actions = actionsRow(dialog->content());
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), palette, panel);
    actions->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    dialog->present();

    auto waiting = dialog->closed();
    co_await waiting;
    // Empty when Cancel was pressed or the dialog was closed without a pick.
    if (!*answer) co_return;
    // Stored also when it is the colour the notebook has, so sync hears of it.
    auto recolouring = state.library().setNotebookColor(notebook.id, **answer);
    co_await recolouring;
}

// Asks first and deletes only after a confirmed answer. Unlike rename and recolour, it catches
// library errors itself and turns them into a notice and false.
QCoro::Task<bool> showDeleteNotebookDialog(QWidget* context, AppState& state, native::NotebookMetaDto notebook) {
    if (!context || !context->window()) co_return false;
    QPointer<QWidget> ctx(context);
    // A plain bool is enough because there is one positive answer. It starts false, so each way of
    // closing other than Delete leaves the notebook alone.
    auto answer = std::make_shared<bool>(false);
    auto* dialog = new NotebookOverlay(context, NotebookOverlay::Placement::centre, kDialogWidth, true);
    dialog->setObjectName(QStringLiteral("deleteNotebookDialog"));
    const MockPalette& palette = *dialog->palette();
    QWidget* panel = dialog->panel();
    dialog->content()->addWidget(
        titleLabel(QStringLiteral("Delete \"") + notebook.name + QStringLiteral("\"?"), palette, panel));
    dialog->content()->addWidget(
        textLabel(QStringLiteral("All pages and strokes in this notebook will be permanently removed."),
                  DeskType::body().withColor(palette.muted), panel));
    QHBoxLayout* actions = actionsRow(dialog->content());
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), palette, panel);
    auto* remove = new DialogButton(QStringLiteral("Delete"), QColor::fromRgba(kDeleteRed), QColor(Qt::white), panel);
    actions->addWidget(cancel);
    actions->addWidget(remove);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    QObject::connect(remove, &QPushButton::clicked, dialog, [dialog, answer] {
        if (dialog->finishedAlready()) return;
        *answer = true;
        dialog->finish();
    });
    dialog->present();

    auto waiting = dialog->closed();
    co_await waiting;
    if (!*answer) co_return false;
    QString notice;
    try {
        // Uses the id from this coroutine's own copy of the notebook, so what is deleted is the
        // notebook named in the dialog, even if a different one is open by now.
        auto deleting = state.library().deleteNotebook(notebook.id);
        co_await deleting;
        co_return true;
    } catch (const std::exception& error) {
        notice = errorText(error);
    } catch (...) {
        notice = QStringLiteral("unknown error");
    }
    // Tells the student why the notebook is still there, provided the view that asked is still on
    // screen.
    if (onScreen(ctx)) notifyNotebookAction(ctx, QStringLiteral("Couldn't delete that notebook — ") + notice);
    co_return false;
}

// Does not export anything itself; it returns the choice for the caller to act on. The optional
// keeps a cancel apart from "Ink only", which is false, so callers must test has_value() before
// the bool.
QCoro::Task<std::optional<bool>> showExportPdfDialog(QWidget* context) {
    if (!context || !context->window()) co_return std::nullopt;
    auto answer = std::make_shared<std::optional<bool>>();
    auto* dialog = new NotebookOverlay(context, NotebookOverlay::Placement::centre, kExportWidth, true);
    dialog->setObjectName(QStringLiteral("exportPdfDialog"));
    // Kept as a pointer because the two choices below take the pointer itself, while the labels
    // and buttons take the palette it refers to.
    const PalettePtr palettePtr = dialog->palette();
    const MockPalette& palette = *palettePtr;
    QWidget* panel = dialog->panel();
    dialog->content()->addWidget(titleLabel(QStringLiteral("Export as PDF"), palette, panel));
    auto* paper = new ExportChoice(palettePtr, QStringLiteral("With paper"), ExportChoice::Icon::book,
                                   QStringLiteral("The page as you see it — parchment, ruled lines and all."), panel);
    auto* ink = new ExportChoice(palettePtr, QStringLiteral("Ink only"), ExportChoice::Icon::gesture,
                                 QStringLiteral("Just what you wrote, on a clear page. For handing work in, or "
                                                "dropping a diagram into something else."),
                                 panel);
    paper->setObjectName(QStringLiteral("withPaperChoice"));
    ink->setObjectName(QStringLiteral("inkOnlyChoice"));
    // One choice is selected from the start, so Export can be pressed without tapping either.
    paper->setSelected(true);
    // The two choices know nothing of each other, so each handler selects its own and clears the
    // other. Exactly one stays selected, and tapping the selected one again changes nothing.
    paper->setOnTap([paper, ink] {
        paper->setSelected(true);
        ink->setSelected(false);
    });
    ink->setOnTap([paper, ink] {
        ink->setSelected(true);
        paper->setSelected(false);
    });
    dialog->content()->addWidget(paper);
    dialog->content()->addWidget(ink);
    QHBoxLayout* actions = actionsRow(dialog->content());
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), palette, panel);
    auto* exportButton =
        new DialogButton(QStringLiteral("Export"), palette.accent, QColor::fromRgba(fixed_colors::kOnAccent), panel);
    actions->addWidget(cancel);
    actions->addWidget(exportButton);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    // Reading paper alone is enough, since ink is its opposite: selected paper gives true,
    // selected ink gives false.
    QObject::connect(exportButton, &QPushButton::clicked, dialog, [dialog, paper, answer] {
        if (dialog->finishedAlready()) return;
        *answer = paper->selected();
        dialog->finish();
    });
    dialog->present();

    auto waiting = dialog->closed();
    co_await waiting;
    // Still empty if Export was not pressed, which the caller receives as a cancel.
    co_return std::move(*answer);
}

// Looks for a bar already on the window before making one, so repeated notices reuse the same bar
// and do not stack up. Safe to call with a null view, which does nothing.
void notifyNotebookAction(QWidget* context, const QString& text) {
    if (!context) return;
    QWidget* window = context->window();
    if (!window) return;
    NoticeBar* bar = NoticeBar::of(window);
    if (!bar) bar = new NoticeBar(window);
    bar->show(text, kNotebookNoticeMs);
}

// --- detached runners ------------------------------------------------------------------------------

void startCreateNotebook(QWidget* context, AppState& state) {
    // The sheet reports its own failures.
    showCreateNotebookSheet(context, state);
}

void startRenameOpenNotebook(QWidget* context, AppState& state) {
    const auto nb = openNotebookOf(state);
    if (!nb) return;
    // The returned task is dropped on purpose. A QCoro task starts running when it is called and
    // goes on to its end without its handle, so this returns while the dialog is still open.
    logFailures(showRenameNotebookDialog(context, state, *nb), QStringLiteral("could not rename a notebook"));
}

void startChangeOpenNotebookColour(QWidget* context, AppState& state) {
    const auto nb = openNotebookOf(state);
    if (!nb) return;
    // Wrapped because the colour dialog lets library errors through; without the wrapper they
    // would vanish with the dropped task.
    logFailures(showChangeColorDialog(context, state, *nb), QStringLiteral("could not change a notebook's cover"));
}

namespace {
// No dialog here: the library call starts at once. The view comes as a QPointer and the id by
// value because this runs on after the starting function has returned.
QCoro::Task<void> duplicate(QPointer<QWidget> context, AppState& state, QString id) {
    QString notice;
    try {
        auto duplicating = state.library().duplicateNotebook(id);
        const native::NotebookMetaDto copy = co_await duplicating;
        // The copy is not opened: say that it was made and what it is called.
        if (onScreen(context))
            notifyNotebookAction(context, QStringLiteral("Duplicated as \u201C%1\u201D").arg(copy.name));
        // Leaves before the failure notice below, which is therefore reached from the handler
        // alone.
        co_return;
    } catch (const std::exception& error) {
        // Logged whether or not the view still exists, so a failure leaves a trace even when no
        // notice can be shown.
        Log::w(QStringLiteral("Library"), QStringLiteral("could not duplicate a notebook"), error);
        notice = errorText(error);
    }
    if (onScreen(context)) notifyNotebookAction(context, QStringLiteral("Couldn't duplicate the notebook — ") + notice);
}
} // namespace

void startDuplicateOpenNotebook(QWidget* context, AppState& state) {
    const auto nb = openNotebookOf(state);
    if (!nb) return;
    // The view is wrapped here, while it is still known to exist, so its destruction during the
    // wait can be noticed.
    duplicate(QPointer<QWidget>(context), state, nb->id);
}

void startDeleteOpenNotebook(QWidget* context, AppState& state) {
    const auto nb = openNotebookOf(state);
    if (!nb) return;
    // Needs no logging wrapper, since the dialog reports a failed deletion itself. Its true or
    // false result is not used.
    showDeleteNotebookDialog(context, state, *nb);
}

} // namespace quirn
