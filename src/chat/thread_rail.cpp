#include "chat/thread_rail.h"

#include "chat/chat_threads.h"
#include "chat/chat_widgets.h"
#include "chat/lazy_column.h"
#include "notebook/notebook_dialogs.h"
#include "platform/clock.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quirn::chat {

QString ageText(const QDateTime& updatedAt, const QDateTime& now) {
    const qint64 secs = updatedAt.secsTo(now);
    if (secs < 60) return QStringLiteral("now");
    if (secs < 3600) return QStringLiteral("%1m").arg(secs / 60);
    if (secs < 86400) return QStringLiteral("%1h").arg(secs / 3600);
    if (secs < 7 * 86400) return QStringLiteral("%1d").arg(secs / 86400);
    const QDate d = updatedAt.toLocalTime().date();
    return QStringLiteral("%1/%2").arg(d.day()).arg(d.month());
}

// --- a row ----------------------------------------------------------------------------------------

ThreadRow::ThreadRow(PalettePtr palette, const ChatThread& thread, bool active, std::function<void()> onOpen,
                     std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), active_(active), onOpen_(std::move(onOpen)),
      onRemove_(std::move(onRemove)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(thread.title);
    title_ = new ElidedLabel(thread.title, 14, palette_->ink, true, this);
    const QString preview = ChatThread::previewFrom(thread.messages);
    if (!preview.isEmpty()) preview_ = new ElidedLabel(preview, 12, palette_->muted, false, this);
    age_ = new ElidedLabel(ageText(thread.updatedAt, QDateTime::currentDateTime()), 12, palette_->muted, false, this);
    auto* del = new ChatIconButton(ChatGlyph::close, QStringLiteral("Delete conversation"), palette_->muted, 26, this);
    connect(del, &QAbstractButton::clicked, this, [this] { askToRemove(); });
    delete_ = del;
    showDelete(active_);
}

void ThreadRow::showDelete(bool shown) {
    // The button stands where the age is.
    delete_->setVisible(shown);
    age_->setVisible(!shown);
}

void ThreadRow::enterEvent(QEnterEvent*) {
    showDelete(true);
}

void ThreadRow::leaveEvent(QEvent*) {
    showDelete(active_);
}

ThreadRow::~ThreadRow() = default;

QString ThreadRow::titleText() const {
    return title_->text();
}

QString ThreadRow::previewText() const {
    return preview_ ? preview_->text() : QString();
}

QString ThreadRow::ageShown() const {
    return age_->text();
}

QSize ThreadRow::sizeHint() const {
    int h = 10 + title_->sizeHint().height() + 10;
    if (preview_) h += 3 + preview_->sizeHint().height();
    return {240, h + 6};
}

void ThreadRow::resizeEvent(QResizeEvent*) {
    const QSize ageSize = age_->sizeHint();
    age_->setGeometry(width() - 12 - ageSize.width(), 10, ageSize.width(), ageSize.height());
    delete_->move(width() - 8 - delete_->width(), 6);
    const int textW = std::max(0, std::min(age_->x(), delete_->x()) - 8 - 12);
    title_->setGeometry(12, 10, textW, title_->sizeHint().height());
    if (preview_) preview_->setGeometry(12, title_->geometry().bottom() + 4, textW, preview_->sizeHint().height());
}

void ThreadRow::paintEvent(QPaintEvent*) {
    if (!active_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(palette_->faint);
    p.setPen(QPen(palette_->hairline, 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -6.5), 12, 12);
}

void ThreadRow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    longPressed_ = false;
    press_ = Clock::instance().after(kLongPressMs, [this] {
        longPressed_ = true;
        askToRemove();
    });
}

void ThreadRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const bool wasLong = longPressed_;
    press_.reset();
    longPressed_ = false;
    if (!wasLong && rect().contains(e->position().toPoint()) && onOpen_) onOpen_();
}

NotebookOverlay* ThreadRow::confirmation() const {
    return confirm_ && !confirm_->finishedAlready() ? confirm_.data() : nullptr;
}

void ThreadRow::askToRemove() {
    // A conversation is the student's record; one slip must not delete it.
    if (confirm_ && !confirm_->finishedAlready()) return;
    auto* dialog = new NotebookOverlay(this, NotebookOverlay::Placement::centre, 380, true);
    dialog->setObjectName(QStringLiteral("deleteConversation"));
    const MockPalette& palette = *dialog->palette();
    QWidget* panel = dialog->panel();
    dialog->content()->addWidget(titleLabel(QStringLiteral("Delete this conversation?"), palette, panel));
    dialog->content()->addWidget(textLabel(QStringLiteral("Its messages, boards and pictures are deleted with it."),
                                           DeskType::body().withColor(palette.muted), panel));
    QHBoxLayout* row = actionsRow(dialog->content());
    auto* keep = new DialogButton(QStringLiteral("Keep"), palette, panel);
    keep->setObjectName(QStringLiteral("keep"));
    auto* del = new DialogButton(QStringLiteral("Delete"), QColor(0xD3, 0x4B, 0x4B), QColor(Qt::white), panel);
    del->setObjectName(QStringLiteral("delete"));
    row->addWidget(keep);
    row->addWidget(del);
    confirm_ = dialog;
    auto remove = onRemove_;
    QObject::connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    QObject::connect(del, &QPushButton::clicked, dialog, [dialog, remove] {
        if (dialog->finishedAlready()) return;
        dialog->finish();
        if (remove) QTimer::singleShot(0, remove);
    });
    dialog->present();
}

// --- the rail -------------------------------------------------------------------------------------

ThreadRail::ThreadRail(PalettePtr palette, ChatThreads& threads, std::function<void(QString)> onOpen,
                       std::function<void()> onNew, std::function<void()> onHide, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), threads_(&threads), onOpen_(std::move(onOpen)) {
    heading_ = chatLabel(QStringLiteral("Conversations"), 17, palette_->ink, true, this);
    auto* add = new ChatIconButton(ChatGlyph::plus, QStringLiteral("New conversation"), palette_->ink, 34, this);
    connect(add, &QAbstractButton::clicked, this, [onNew = std::move(onNew)] {
        if (onNew) onNew();
    });
    new_ = add;
    if (onHide) {
        auto* hide =
            new ChatIconButton(ChatGlyph::hideLeft, QStringLiteral("Hide conversations"), palette_->muted, 34, this);
        connect(hide, &QAbstractButton::clicked, this, [onHide = std::move(onHide)] { onHide(); });
        hide_ = hide;
    }
    list_ = new LazyColumn(this);
    list_->setInsets(0, 0);
    list_->setBuilder([this](int i, QWidget* parent) -> QWidget* {
        const auto& t = shown_[size_t(i)];
        const QString id = t->id;
        QPointer<ChatThreads> store = threads_;
        auto open = onOpen_;
        return new ThreadRow(
            palette_, *t, threads_ && threads_->activeId() == id,
            [open, id] {
                if (open) open(id);
            },
            [store, id] {
                if (store) store->remove(id);
            },
            parent);
    });
    connect(&threads, &ChatThreads::changed, this, [this] { rebuild(); });
    rebuild();
}

void ThreadRail::rebuild() {
    if (!threads_) return;
    shown_ = threads_->ordered();
    list_->setCount(int(shown_.size()));
    list_->rebuildAll();
}

ThreadRow* ThreadRail::rowAt(int index) const {
    return dynamic_cast<ThreadRow*>(list_->rowAt(index));
}

int ThreadRail::contentHeight() const {
    return 14 + 34 + 8 + int(shown_.size()) * 62 + 12;
}

void ThreadRail::resizeEvent(QResizeEvent*) {
    int right = width() - 10;
    if (hide_) {
        hide_->move(right - hide_->width(), 14);
        right = hide_->x() - 2;
    }
    new_->move(right - new_->width(), 14);
    heading_->setGeometry(18, 14, std::max(0, new_->x() - 18), 34);
    list_->setGeometry(10, 14 + 34 + 8, std::max(0, width() - 20), std::max(0, height() - 56 - 12));
}

// --- the sheet ------------------------------------------------------------------------------------

ThreadSheet::ThreadSheet(PalettePtr palette, ChatThreads& threads, QWidget* window)
    : QWidget(window), palette_(std::move(palette)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("threadSheet"));
    QPointer<ChatThreads> store(&threads);
    QPointer<ThreadSheet> self(this);
    rail_ = new ThreadRail(
        palette_, threads,
        [store, self](const QString& id) {
            if (self) self->close();
            if (store) store->open(id);
        },
        [store, self] {
            if (self) self->close();
            if (store) store->startNew();
        },
        {}, this);
    if (window) setGeometry(window->rect());
}

QRect ThreadSheet::panelRect() const {
    const int h = std::min(int(height() * 0.7), rail_->contentHeight());
    return QRect(0, height() - h, width(), h);
}

void ThreadSheet::resizeEvent(QResizeEvent*) {
    rail_->setGeometry(panelRect().adjusted(0, 8, 0, 0));
}

void ThreadSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 60));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette_->paper);
    p.drawRoundedRect(QRectF(panelRect()).adjusted(0, 0, 0, 20), 18, 18);
}

void ThreadSheet::mousePressEvent(QMouseEvent* e) {
    // A tap on the dimmed window above the sheet closes it.
    if (!panelRect().contains(e->position().toPoint())) close();
}

} // namespace quirn::chat
