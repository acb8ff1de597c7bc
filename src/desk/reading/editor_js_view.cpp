/*
 * Turns an editor document into a column of framed blocks and keeps them in step with the
 * narration. A rebuild can split the document into body and answers, gives each body block an id
 * and builds its widget; the id then leads to the frame, paragraphs, picture or experiment. When
 * only the narration marks change, just the blocks concerned are built again. The caller's board
 * and running experiments outlive a build: they are taken out before the old blocks are deleted
 * and put back afterwards. Answers sit in a collapsible note around a second view of the same
 * class.
 */
#include "desk/reading/editor_js_view.h"

#include "desk/reading/block_widgets.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/lesson_document.h"
#include "desk/reading/text_spans.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace quirn::reading {

namespace {

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

InlineStyle smallStyle(const QColor& color) {
    InlineStyle s;
    s.size = 12;
    s.weight = 500;
    s.lineHeight = 1.3;
    s.color = color;
    return s;
}

InlineStyle headingStyle(const MockPalette& palette, int level) {
    InlineStyle s;
    s.size = headingSize(level);
    s.weight = 700;
    s.letterSpacing = -0.5;
    s.lineHeight = 1.12;
    s.color = palette.ink;
    return s;
}

// Inline text with the narrated sentence (when found) cut out and drawn on the accent.
std::vector<InlineSpan> spansMaybeHighlighted(const QString& text, const InlineStyle& base, const MockPalette& palette,
                                              const std::optional<QString>& sentence) {
    // An empty sentence counts as none. With a span from 6 to 12, characters 0 to 5 are plain, the
    // six from 6 are lit, and the rest from 12 on is plain again; each part is turned into spans
    // on its own.
    const auto span = sentence && !sentence->isEmpty() ? sentenceSpanIn(text, *sentence) : std::nullopt;
    if (!span) return editorInlineSpans(text, base, palette);
    InlineStyle lit = base;
    lit.color = palette.ink;
    lit.background = withAlpha(palette.accent, 0.55);
    auto out = editorInlineSpans(text.left(span->start), base, palette);
    for (auto& s : editorInlineSpans(text.mid(span->start, span->length()), lit, palette)) out.push_back(std::move(s));
    for (auto& s : editorInlineSpans(text.mid(span->end), base, palette)) out.push_back(std::move(s));
    return out;
}

// The frame of every block: a left border in the deep accent while narrated, and the accent fill
// when the whole block (not a sentence of it) is narrated.
BoxLook frameLook(const MockPalette& palette, bool highlighted, bool sentenceShown) {
    BoxLook look;
    look.radius = 8;
    // Transparent has alpha 0, so BoxWidget paints nothing for it. The frame keeps its padding
    // either way, so lighting a block does not move its text.
    look.leftBorder = highlighted ? palette.accentDeep : QColor(Qt::transparent);
    look.fill = highlighted && !sentenceShown ? withAlpha(palette.accent, 0.28) : QColor(Qt::transparent);
    return look;
}

// A passage the student can ask the tutor about: a bar with an action over its bottom edge, shown
// only while the mouse is over the passage.
class AskablePassage : public QWidget {
public:
    // The button is a child but not in the layout: it floats over the content, resizeEvent places
    // it and setHover raises it. The layout takes over ownership of the content.
    AskablePassage(QWidget* content, const MockPalette& palette, std::function<void()> action, QWidget* parent)
        : QWidget(parent), palette_(palette) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(content);
        button_ = new QToolButton(this);
        button_->setObjectName(QStringLiteral("askPassage"));
        button_->setToolTip(QStringLiteral("Ask about this"));
        button_->setText(QStringLiteral("?"));
        button_->setFixedSize(20, 20);
        button_->setCursor(Qt::PointingHandCursor);
        button_->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 10px; color: %2;"
                                              " background: %3; font-weight: 700; }")
                                   .arg(withAlpha(palette.accentDeep, 0.45).name(QColor::HexArgb),
                                        palette.accentDeep.name(), palette.paper.name()));
        button_->hide();
        connect(button_, &QToolButton::clicked, this, [action] { action(); });
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return layoutHintWithoutHeightForWidth(*this); }

protected:
    // Hover and enter events can both arrive for one movement; setHover ignores the repeat. The
    // event still goes on to QWidget for its normal handling.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::Enter) setHover(true);
        if (e->type() == QEvent::HoverLeave || e->type() == QEvent::Leave) setHover(false);
        return QWidget::event(e);
    }
    // 20 is the button's fixed size, so this pins it to the lower right corner.
    void resizeEvent(QResizeEvent*) override { button_->move(width() - 20, height() - 20); }
    void paintEvent(QPaintEvent*) override {
        if (!hover_) return;
        QPainter p(this);
        // The 1-high bar is centred on height - 10, the middle of the 20-high button, and stops 28
        // short of the right edge: 20 for the button and a gap of 8.
        p.fillRect(QRectF(0, height() - 10.5, width() - 28, 1), withAlpha(palette_.accentDeep, 0.45));
    }

private:
    void setHover(bool on) {
        if (hover_ == on) return;
        hover_ = on;
        button_->setVisible(on);
        button_->raise();
        update();
    }
    MockPalette palette_;
    QToolButton* button_ = nullptr;
    bool hover_ = false;
};

// A card that may be selected (images and experiments): a 2-wide accent border while selected.
class SelectableCard : public QWidget {
public:
    // An empty onTap makes a card that only shows its selection and keeps the normal cursor. The
    // margins of 4 leave room for the border around the content.
    SelectableCard(QWidget* content, const MockPalette& palette, bool selected, std::function<void()> onTap,
                   QWidget* parent)
        : QWidget(parent), accent_(palette.accent), selected_(selected), onTap_(std::move(onTap)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 4, 4, 4);
        column->addWidget(content);
        if (onTap_) setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layoutHintWithoutHeightForWidth(*this); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!selected_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(accent_, 2));
        // Moving in by 1, half the pen's width, keeps the whole 2-wide border inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    }
    // A release over the content gets here only when the content leaves the mouse event unhandled.
    // Letting go outside the card does not count as a tap.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (onTap_ && rect().contains(e->position().toPoint())) onTap_();
    }

private:
    QColor accent_;
    bool selected_;
    std::function<void()> onTap_;
};

// The code of a code block: one monospace text without wrapping, scrolling sideways.
QWidget* codeBox(const QString& code, const MockPalette& palette, QWidget* parent) {
    BoxLook look;
    // The background is dark in both palettes, which is why the text below can have one fixed
    // light colour.
    look.fill = QColor::fromRgba(palette.dark ? 0xFF15161E : 0xFF1E2130);
    look.radius = 12;
    auto* box = new BoxWidget(look, QMargins(14, 14, 14, 14), parent);
    InlineStyle mono;
    mono.family = QStringLiteral("monospace");
    mono.fallbackFamilies = {QStringLiteral("Noto Sans Tamil"), QStringLiteral("Noto Sans Devanagari")};
    mono.size = 13;
    mono.color = QColor::fromRgba(0xFFDDE1EC);
    auto* label = styledLabel(code, mono);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(label);
    // The label keeps its natural width, so long lines scroll instead of being squeezed to the
    // width of the box.
    scroll->setWidgetResizable(false);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    label->adjustSize();
    // All lines are shown without vertical scrolling: a label 60 high gets an area of 64. The
    // height is fixed here once, so the code's text must not change afterwards.
    scroll->setFixedHeight(label->sizeHint().height() + 4);
    box->column()->addWidget(scroll);
    return box;
}

} // namespace

InlineStyle documentBodyStyle(const MockPalette& palette) {
    InlineStyle s;
    s.size = 17;
    s.lineHeight = 1.6;
    s.color = palette.ink;
    return s;
}

// The column must exist before rebuild, which fills it. With no ids yet, that first call goes
// through the full build and not the restyle path.
EditorJsView::EditorJsView(EditorJsInputs inputs, QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    rebuild(std::move(inputs));
}

// The parent check leaves a board alone that has been placed in another widget meanwhile.
EditorJsView::~EditorJsView() {
    // The board is the caller's: hand it back rather than delete it with our children.
    if (board_ && board_->parent() == this) board_->setParent(nullptr);
}

// Empties the column for the next build. The order matters: deleting a frame deletes its children,
// so the board and the running experiments must leave their frames first. The id maps point into
// the deleted widgets and are emptied with them; liveExperiments_ stays, for buildBlock to draw
// on.
void EditorJsView::clear() {
    if (board_) {
        column_->removeWidget(board_);
        board_->hide();
        board_->setParent(nullptr);
    }
    // Live experiments stay with the view until the next build has placed them again.
    for (auto& [id, live] : liveExperiments_)
        if (live.view) live.view->setParent(this);
    // takeAt hands over the item, so both it and its widget are deleted here; spacings and the
    // final stretch are items without a widget.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
    ids_.clear();
    bodyBlocks_.clear();
    frames_.clear();
    paragraphs_.clear();
    figures_.clear();
    experiments_.clear();
    answerNote_ = nullptr;
}

// Lists the inputs that shape every block, leaving out the highlights and sentences. A new input
// that changes how blocks look belongs here too, or a change of it would reach only the blocks
// restyle builds again. Palettes are compared as pointers, so a new palette object leads to a full
// build even with equal colours. The document comes last, so it is compared only when all the rest
// agrees.
bool EditorJsView::onlyMarksDiffer(const EditorJsInputs& next) const {
    return inputs_.palette == next.palette && inputs_.assetBase == next.assetBase && inputs_.board == next.board &&
           inputs_.boardAnchor == next.boardAnchor && inputs_.splitSections == next.splitSections &&
           inputs_.selectedBlock == next.selectedBlock && inputs_.fallbackPrefix == next.fallbackPrefix &&
           inputs_.takenIds == next.takenIds && inputs_.document == next.document;
}

namespace {
// No entry gives nullopt, which differs from an entry holding an empty sentence.
std::optional<QString> sentenceOf(const EditorJsInputs& in, const QString& id) {
    const auto it = in.sentences.find(id);
    return it == in.sentences.end() ? std::nullopt : std::optional<QString>(it->second);
}
} // namespace

// A narration tick changes only which blocks are lit and their sentences: build just those blocks
// again, in place, and keep every other block's widgets (and their laid-out text) as they are.
void EditorJsView::restyle(EditorJsInputs inputs) {
    // The old inputs are kept for comparison while the new ones go in place, since buildBlock
    // reads inputs_.
    EditorJsInputs before = std::move(inputs_);
    inputs_ = std::move(inputs);
    for (size_t i = 0; i < ids_.size() && i < bodyBlocks_.size(); ++i) {
        const QString& id = ids_[i];
        // When the highlight moves from block a to block b, the count goes from 1 to 0 for a and
        // from 0 to 1 for b, so those two are built again and the others are skipped. A block that
        // stays lit but gets another sentence is caught by the second test.
        if (before.highlighted.count(id) == inputs_.highlighted.count(id) &&
            sentenceOf(before, id) == sentenceOf(inputs_, id))
            continue;
        const auto old = frames_.find(id);
        if (old == frames_.end()) continue; // a block that shows nothing
        // Read before buildBlock, which puts the new frame under the same id.
        QWidget* previous = old->second;
        // Never null here: what makes buildBlock return nullptr lies in the block's data, and that
        // has not changed. A running experiment moves into the new frame during this call, so it
        // is no longer a child of the old one when that is deleted below.
        QWidget* fresh = buildBlock(bodyBlocks_[i].first, id, bodyBlocks_[i].second);
        // The layout gives back the old item, which is then ours to delete; the old widget is
        // deleted separately.
        if (QLayoutItem* item = column_->replaceWidget(previous, fresh)) delete item;
        delete previous;
        fresh->show();
    }
}

// Shows the given inputs, either by restyling in place or by a full build. Pointers to widgets
// that callers got from the lookup methods may be stale after either.
void EditorJsView::rebuild(EditorJsInputs inputs) {
    if (!ids_.empty() && onlyMarksDiffer(inputs)) return restyle(std::move(inputs));
    clear();
    inputs_ = std::move(inputs);
    board_ = inputs_.board;
    const auto blocks = documentBlocks(inputs_.document);
    LessonLayout layout;
    if (inputs_.splitSections) {
        layout = splitLesson(blocks);
    } else {
        // Without splitting, everything counts as body, so no block gets the exercise buttons and
        // there is no answer note.
        for (const auto& b : blocks) layout.body.push_back({b, LessonRegion::body});
    }
    std::vector<CadraJson> body;
    for (const auto& b : layout.body) body.push_back(b.block);
    // Ids are assigned to the whole body at once and run parallel to it: ids_[i] names body[i].
    ids_ = assignBlockIds(body, inputs_.fallbackPrefix, inputs_.takenIds);

    for (size_t i = 0; i < body.size(); ++i) {
        const QString& id = ids_[i];
        const bool exercise = layout.body[i].region == LessonRegion::exercise;
        // Stored even when the block turns out to show nothing, so that restyle can use one index
        // for ids_ and bodyBlocks_.
        bodyBlocks_.emplace_back(body[i], exercise);
        QWidget* block = buildBlock(body[i], id, exercise);
        if (block) {
            column_->addWidget(block);
            // A heading stays closer to the text it introduces. A delimiter needs no gap after it,
            // because its own 26-high box already holds the space around the line.
            column_->addSpacing(blockType(body[i]) == QLatin1String("header")      ? 6
                                : blockType(body[i]) == QLatin1String("delimiter") ? 0
                                                                                   : 12);
        }
        // The board follows its anchor block, even one that shows nothing. When no id matches the
        // anchor, the board is not placed.
        if (board_ && inputs_.boardAnchor == id) {
            column_->addSpacing(4);
            board_->setParent(this);
            column_->addWidget(board_);
            board_->show();
            column_->addSpacing(14);
        }
    }
    if (layout.hasAnswers()) {
        std::vector<CadraJson> answers;
        for (const auto& b : layout.answers) answers.push_back(b.block);
        // The answers take over only what is needed to show them, not the callbacks for asking and
        // selecting. The body's ids are passed as taken, with a separate fallback prefix, so that
        // an id names one block across both views and blockWidget can search them in turn.
        EditorJsInputs child;
        child.palette = inputs_.palette;
        child.assetBase = inputs_.assetBase;
        child.experimentView = inputs_.experimentView;
        child.fallbackPrefix = kAnswerFallbackPrefix;
        child.takenIds = std::set<QString>(ids_.begin(), ids_.end());
        column_->addSpacing(10);
        answerNote_ = new AnswerNote(layout.answersHeading, std::move(answers), child, this);
        connect(answerNote_, &AnswerNote::toggled, this, &EditorJsView::blocksChanged);
        column_->addWidget(answerNote_);
    }
    // Room left over when the view is taller than its blocks goes below the last block, never into
    // a block (a code box or a card would stretch).
    column_->addStretch(1);
    // Must come last, once experiments_ lists everything this build has placed.
    dropUnusedExperiments();
}

// Deletes each kept view that this build did not place: its id is gone from the document, or the
// id now shows another widget, such as the plain title card. Entries without a view or without a
// shown block are erased, so the next build starts from what is on screen.
void EditorJsView::dropUnusedExperiments() {
    for (auto it = liveExperiments_.begin(); it != liveExperiments_.end();) {
        const auto shown = experiments_.find(it->first);
        if (it->second.view && (shown == experiments_.end() || shown->second != it->second.view))
            delete it->second.view;
        it = it->second.view && shown != experiments_.end() ? std::next(it) : liveExperiments_.erase(it);
    }
}

// Builds one block in its frame and enters it in the id maps. Returns nullptr for a block with
// nothing to show: an image without an address, an experiment without usable bytecode, or an
// unknown type without text. These return before the frame is entered, and restyle relies on that
// to skip them. Contents are made without a parent and get one when a layout takes them.
QWidget* EditorJsView::buildBlock(const CadraJson& block, const QString& id, bool exercise) {
    const MockPalette& palette = *inputs_.palette;
    const QString type = blockType(block);
    const CadraJson& data = blockData(block);
    const bool highlighted = inputs_.highlighted.count(id) > 0;
    std::optional<QString> sentence;
    if (const auto it = inputs_.sentences.find(id); it != inputs_.sentences.end() && !it->second.isEmpty())
        sentence = it->second;
    const InlineStyle body = documentBodyStyle(palette);
    std::vector<InlineTextView*> paragraphs;
    // Every text made here is also collected in order, and paragraphsOf later returns that list.
    // Captions, quiz titles and markers are plain labels and so are not in it.
    const auto textView = [&](const QString& markup, const InlineStyle& style, const std::optional<QString>& lit) {
        auto* view = new InlineTextView(spansMaybeHighlighted(markup, style, palette, lit), style);
        paragraphs.push_back(view);
        return view;
    };

    QWidget* content = nullptr;
    // Whether the narrated sentence was found in this block (then the block gets no fill).
    bool sentenceShown = false;
    if (type == QLatin1String("header")) {
        // The sentence is not looked for in a heading, so sentenceShown stays false and a narrated
        // heading is lit as a whole.
        content = textView(htmlToMd(member(data, "text")), headingStyle(palette, headingLevel(data)), std::nullopt);
    } else if (type == QLatin1String("paragraph")) {
        const QString text = htmlToMd(member(data, "text"));
        sentenceShown = sentence && sentenceSpanIn(text, *sentence).has_value();
        content = textView(text, body, sentenceShown ? sentence : std::nullopt);
    } else if (type == QLatin1String("list")) {
        const bool ordered = jsonTextForm(member(data, "style")) == QLatin1String("ordered");
        QStringList items;
        if (const CadraJson* array = member(data, "items"); array && array->is_array())
            for (const auto& item : *array) items << htmlToMd(item.is_object() ? member(item, "content") : &item);
        // One item holding the sentence is enough to drop the fill of the whole list. Each item is
        // then searched again on its own, so only the items that contain it are lit.
        if (sentence)
            for (const auto& item : items) sentenceShown = sentenceShown || sentenceSpanIn(item, *sentence).has_value();
        auto* list = new TextColumn;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        InlineStyle marker = body;
        marker.weight = 700;
        marker.color = palette.accentDeep;
        for (int i = 0; i < int(items.size()); ++i) {
            auto* row = new TextColumn(list);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            line->setSpacing(0);
            auto* mark = styledLabel(ordered ? QString::number(i + 1) + QLatin1Char('.') : QStringLiteral("•"), marker);
            mark->setFixedWidth(24);
            mark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            line->addWidget(mark);
            line->addWidget(textView(items[i], body, sentenceShown ? sentence : std::nullopt), 1);
            // Only lists in the exercise region get a button per item. Blank items have none, and
            // neither does a list whose narrated sentence is being shown.
            if (exercise && inputs_.onAskExercise && !sentenceShown && !items[i].trimmed().isEmpty()) {
                auto* ask = new QToolButton(row);
                ask->setObjectName(QStringLiteral("askExercise"));
                ask->setToolTip(QStringLiteral("Discuss with Brio"));
                ask->setText(QStringLiteral("?"));
                ask->setMinimumSize(32, 32);
                ask->setAutoRaise(true);
                const QString text = items[i];
                const auto handler = inputs_.onAskExercise;
                QObject::connect(ask, &QToolButton::clicked, ask, [handler, text] { handler(text); });
                line->addWidget(ask, 0, Qt::AlignTop);
            }
            rows->addWidget(row);
        }
        content = list;
    } else if (type == QLatin1String("quote")) {
        // The empty outline is an invalid colour, which BoxWidget does not paint. The quiz and
        // experiment cards do the reverse: no left border, but an outline.
        BoxLook look{palette.faint, palette.accent, 3, {}, 10};
        auto* box = new BoxWidget(look, QMargins(14, 10, 14, 10));
        InlineStyle quote = body;
        quote.color = palette.muted;
        box->column()->addWidget(textView(htmlToMd(member(data, "text")), quote, std::nullopt));
        const QString caption = htmlToMd(member(data, "caption"));
        if (!caption.isEmpty()) {
            box->column()->addSpacing(6);
            box->column()->addWidget(styledLabel(QStringLiteral("— ") + caption, smallStyle(palette.muted)));
        }
        content = box;
    } else if (type == QLatin1String("code")) {
        // Code skips htmlToMd, which the other texts go through, so that its characters are not
        // taken for markup.
        content = codeBox(jsonTextForm(member(data, "code")), palette, nullptr);
    } else if (type == QLatin1String("delimiter")) {
        auto* divider = new QWidget;
        divider->setFixedHeight(26);
        divider->setObjectName(QStringLiteral("delimiter"));
        const QColor hairline = palette.hairline;
        auto* line = new QFrame(divider);
        line->setFrameShape(QFrame::NoFrame);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(hairline.name(QColor::HexArgb)));
        auto* l = new QVBoxLayout(divider);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(line, 0, Qt::AlignVCenter);
        content = divider;
    } else if (type == QLatin1String("image")) {
        const CadraJson* file = member(data, "file");
        // The address under "file" wins; the one directly in the data is used when that is missing
        // or empty.
        QString url = file ? jsonTextForm(member(*file, "url")) : QString();
        if (url.isEmpty()) url = jsonTextForm(member(data, "url"));
        if (url.isEmpty()) return nullptr;
        QString caption = htmlToMd(member(data, "caption"));
        // The alternative text stands in for a missing caption. Either one also becomes the text
        // of the failure box.
        if (caption.isEmpty()) caption = htmlToMd(member(data, "alt"));
        const QString resolved = resolveAssetUrl(url, inputs_.assetBase);
        auto* column = new TextColumn;
        auto* l = new QVBoxLayout(column);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto* picture = new NetworkPicture(resolved, isSvgUrl(resolved), caption, palette, 14);
        // The picture itself is noted, not the card that may be put around it, so figureOf gives
        // the same kind of widget either way.
        figures_[id] = picture;
        QWidget* shown = picture;
        if (inputs_.onSelectImage) {
            const bool selected = inputs_.selectedBlock == id;
            const auto handler = inputs_.onSelectImage;
            // Tapping the selected picture passes an empty id, which clears the selection. The
            // flag is fixed when the card is built; that holds because a new selectedBlock makes
            // onlyMarksDiffer false and leads to a full build.
            shown = new SelectableCard(
                picture, palette, selected,
                [handler, id, caption, selected] { handler(selected ? QString() : id, caption); }, nullptr);
        }
        l->addWidget(shown);
        if (!caption.isEmpty()) {
            l->addSpacing(6);
            auto* c = styledLabel(caption, smallStyle(palette.muted));
            c->setWordWrap(true);
            l->addWidget(c);
        }
        content = column;
    } else if (type == QLatin1String("alert")) {
        const QString kind = member(data, "type") ? jsonTextForm(member(data, "type")) : QStringLiteral("info");
        const AlertColors colors = alertColors(kind, palette);
        auto* box = new BoxWidget(BoxLook{colors.fill, colors.border, 3, {}, 10}, QMargins(14, 10, 14, 10));
        QString message = htmlToMd(member(data, "message"));
        // Only a missing "message" falls back to "text"; one that is present but empty stays
        // empty.
        if (!member(data, "message")) message = htmlToMd(member(data, "text"));
        box->column()->addWidget(textView(message, body, std::nullopt));
        content = box;
    } else if (type == QLatin1String("quiz")) {
        auto* card = new BoxWidget(BoxLook{palette.faint, {}, 0, palette.hairline, 12}, QMargins(14, 12, 14, 12));
        InlineStyle title;
        title.size = 15;
        title.weight = 700;
        title.color = palette.ink;
        card->column()->addWidget(styledLabel(quizTitle(data), title));
        InlineStyle question = body;
        question.weight = 600;
        InlineStyle letter = body;
        letter.weight = 700;
        letter.color = palette.accentDeep;
        if (const CadraJson* questions = member(data, "questions"); questions && questions->is_array()) {
            // Counts across the whole quiz card, so the first question reads "1. " and the next
            // "2. ".
            int n = 0;
            for (const auto& q : *questions) {
                card->column()->addSpacing(8);
                card->column()->addWidget(textView(
                    QString::number(++n) + QStringLiteral(". ") + htmlToMd(member(q, "text")), question, std::nullopt));
                const QStringList options = quizOptions(q);
                for (int i = 0; i < int(options.size()); ++i) {
                    auto* row = new TextColumn;
                    auto* line = new QHBoxLayout(row);
                    line->setContentsMargins(8, 5, 0, 0);
                    line->setSpacing(0);
                    line->addWidget(styledLabel(QString(optionLetter(i)) + QStringLiteral(".  "), letter), 0,
                                    Qt::AlignTop);
                    // Options read as the question views' options do (a bare TeX option is a formula).
                    line->addWidget(textView(optionMarkup(options[i]), body, std::nullopt), 1);
                    card->column()->addWidget(row);
                }
            }
        }
        content = card;
    } else if (type == QLatin1String("experiment")) {
        const QString encoded = jsonTextForm(member(data, "bytecode")).trimmed();
        if (encoded.isEmpty()) return nullptr;
        QString title = htmlToMd(member(data, "title"));
        if (title.isEmpty()) title = QStringLiteral("Experiment");
        QWidget* view = nullptr;
        // The bundle is decoded once, when its view is first made; a rebuild puts that view back.
        if (const auto live = liveExperiments_.find(id);
            live != liveExperiments_.end() && live->second.view && live->second.encoded == encoded) {
            view = live->second.view;
        } else {
            // With this option a bad character makes the result invalid, where Qt would otherwise
            // skip it and decode the rest.
            const auto decoded =
                QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty()) return nullptr;
            if (inputs_.experimentView) {
                // The experiment may call back after this view is gone, hence the guarded pointer.
                // The callback is read from inputs_ at the time of the call, so a view kept
                // through several rebuilds reports to the current one.
                QPointer<EditorJsView> self(this);
                view = inputs_.experimentView(inputs_.palette, decoded.decoded, title, [self, id] {
                    if (self && self->inputs_.onExperimentChanged) self->inputs_.onExperimentChanged(id);
                });
            }
            if (view) {
                // The view of the older bytecode goes only once its successor exists. If none was
                // made, dropUnusedExperiments removes it at the end of a full build.
                if (live != liveExperiments_.end() && live->second.view) delete live->second.view;
                liveExperiments_[id] = {encoded, view};
            }
        }
        // Reached when there is no function to make a view, or when it made none: a card with just
        // the title takes its place.
        if (!view) {
            auto* card = new BoxWidget(BoxLook{palette.faint, {}, 0, palette.hairline, 12}, QMargins(14, 14, 14, 14));
            InlineStyle t;
            t.size = 15;
            t.weight = 700;
            t.color = palette.ink;
            card->column()->addWidget(styledLabel(title, t));
            card->setMinimumHeight(120);
            view = card;
        }
        // Noted before the selection card goes around it, because dropUnusedExperiments compares
        // this pointer with the stored view and would delete a running experiment if they
        // differed.
        experiments_[id] = view;
        if (inputs_.onSelectExperiment) {
            const bool selected = inputs_.selectedBlock == id;
            const auto handler = inputs_.onSelectExperiment;
            view = new SelectableCard(
                view, palette, selected, [handler, id, selected] { handler(selected ? QString() : id); }, nullptr);
        }
        content = view;
    } else {
        // A type not handled above still shows its text, if it has any.
        const QString text = htmlToMd(member(data, "text"));
        if (text.isEmpty()) return nullptr;
        content = textView(text, body, std::nullopt);
    }

    if (inputs_.onAskPassage) {
        // A block without visible text has nothing to ask about and stays unwrapped. The handler
        // gets the text as read, without markup.
        const QString visible = visibleInlineText(plainTextForBlock(type, data));
        if (!visible.isEmpty()) {
            const auto handler = inputs_.onAskPassage;
            content = new AskablePassage(
                content, palette, [handler, id, visible] { handler(id, visible); }, nullptr);
        }
    }
    // The left padding of 11 is the 3-wide border plus 8, so the content sits 8 from the border
    // and 8 from the right edge.
    auto* frame = new BoxWidget(frameLook(palette, highlighted, sentenceShown), QMargins(11, 4, 8, 4));
    frame->setObjectName(QStringLiteral("block:") + id);
    frame->column()->addWidget(content);
    frames_[id] = frame;
    paragraphs_[id] = std::move(paragraphs);
    return frame;
}

// A caller that limits the width gets the true height at that width: with a maximum of 700 the
// hint is 700 by the height of the blocks laid out at 700. Without a limit, Qt's own hint is used.
QSize EditorJsView::sizeHint() const {
    if (maximumWidth() >= QWIDGETSIZE_MAX) return QWidget::sizeHint();
    return {maximumWidth(), heightForWidth(maximumWidth())};
}

QSize AnswerNote::sizeHint() const {
    return layoutHintWithoutHeightForWidth(*this);
}

// Searches the body first, then the answers. A block in the answers is found while they are still
// hidden, so the result need not be visible.
QWidget* EditorJsView::blockWidget(const QString& id) const {
    if (const auto it = frames_.find(id); it != frames_.end()) return it->second;
    if (answerNote_ && answerNote_->answers()) return answerNote_->answers()->blockWidget(id);
    return nullptr;
}

std::vector<InlineTextView*> EditorJsView::paragraphsOf(const QString& id) const {
    if (const auto it = paragraphs_.find(id); it != paragraphs_.end()) return it->second;
    if (answerNote_ && answerNote_->answers()) return answerNote_->answers()->paragraphsOf(id);
    return {};
}

// Looks among this view's own blocks and, unlike blockWidget, does not go on into the answer note.
QWidget* EditorJsView::figureOf(const QString& id) const {
    const auto it = figures_.find(id);
    return it == figures_.end() ? nullptr : it->second;
}

QWidget* EditorJsView::experimentOf(const QString& id) const {
    const auto it = experiments_.find(id);
    return it == experiments_.end() ? nullptr : it->second;
}

// Starts closed, but builds the answers at once, so that their blocks can be looked up and opening
// the note only has to show them.
AnswerNote::AnswerNote(const QString& heading, std::vector<CadraJson> blocks, const EditorJsInputs& parent,
                       QWidget* owner)
    : QWidget(owner), palette_(parent.palette) {
    const MockPalette& palette = *palette_;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(0);
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("answersHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    // The filter makes the whole header row act as a button: its labels leave mouse events
    // unhandled, so these pass on to the header.
    header_->installEventFilter(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    InlineStyle lockStyle;
    lockStyle.size = 18;
    lockStyle.color = palette.accentDeep;
    lock_ = styledLabel(QStringLiteral("▾"), lockStyle, header_);
    row->addWidget(lock_);
    InlineStyle title;
    title.size = 15;
    title.weight = 700;
    title.color = palette.ink;
    row->addWidget(styledLabel(heading.isEmpty() ? QStringLiteral("Answers and hints") : heading, title, header_), 1);
    action_ = styledLabel(QStringLiteral("Reveal"), smallStyle(palette.accentDeep), header_);
    action_->setObjectName(QStringLiteral("answersAction"));
    row->addWidget(action_);
    column->addWidget(header_);
    hint_ =
        styledLabel(QStringLiteral("Hidden while you work. Try the questions first."), smallStyle(palette.muted), this);
    column->addSpacing(4);
    column->addWidget(hint_);
    EditorJsInputs child = parent;
    // The blocks are wrapped in an object with a "blocks" array, so the inner view can read them
    // like a whole document.
    CadraJson document = CadraJson::object();
    document["blocks"] = CadraJson::array();
    for (auto& b : blocks) document["blocks"].push_back(std::move(b));
    child.document = std::move(document);
    answers_ = new EditorJsView(std::move(child), this);
    answers_->hide();
    column->addWidget(answers_);
}

// A repeated value does nothing, so toggled is emitted once per change. It comes after the parts
// are shown or hidden, so a listener that measures the note sees the new state.
void AnswerNote::setRevealed(bool revealed) {
    if (revealed_ == revealed) return;
    revealed_ = revealed;
    action_->setText(revealed ? QStringLiteral("Hide") : QStringLiteral("Reveal"));
    lock_->setText(revealed ? QStringLiteral("▴") : QStringLiteral("▾"));
    hint_->setVisible(!revealed);
    answers_->setVisible(revealed);
    emit toggled(revealed);
}

// Acts on the release and consumes it; other events take the normal path.
bool AnswerNote::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
        setRevealed(!revealed_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AnswerNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, palette_->faint);
    p.setPen(QPen(palette_->hairline, 1));
    p.drawPath(path);
}

} // namespace quirn::reading
