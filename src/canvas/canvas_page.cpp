#include "canvas/canvas_page.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {

struct ToolRow {
    BrushTool tool;
    const char* label;
};
constexpr ToolRow kTools[] = {{BrushTool::pencil, "Pencil"},           {BrushTool::pen, "Pen"},
                              {BrushTool::highlighter, "Highlighter"}, {BrushTool::eraser, "Eraser"},
                              {BrushTool::select, "Select"},           {BrushTool::pan, "Pan"}};
constexpr Argb kInkColours[] = {0xFF0D0D0D, 0xFF2456C8, 0xFFD0342C, 0xFF2E7D32, 0xFFF2D43C};
constexpr QRgb kSavingColour = 0xFFC67F14;
constexpr QRgb kSavedColour = 0xFF2E7D77;
constexpr QRgb kFailedColour = 0xFFC62828;
constexpr QRgb kTitleColour = 0xFF21314B;

QToolButton* makeButton(QWidget* parent, const QString& text) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

CanvasPage::CanvasPage(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title strip.
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("canvasTitleStrip"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 8, 16, 8);
    title_ = new QLabel(strip);
    QFont tf = title_->font();
    tf.setPixelSize(15);
    tf.setWeight(QFont::DemiBold);
    title_->setFont(tf);
    title_->setStyleSheet(QStringLiteral("color: #%1;").arg(kTitleColour & 0xFFFFFF, 6, 16, QLatin1Char('0')));
    title_->setMinimumWidth(40);
    save_ = new QLabel(strip);
    QFont sf = save_->font();
    sf.setPixelSize(12);
    sf.setWeight(QFont::DemiBold);
    save_->setFont(sf);
    stripRow->addWidget(title_, 1);
    stripRow->addSpacing(12);
    stripRow->addWidget(save_);
    outer->addWidget(strip);

    column_ = new PageColumn(model_, std::move(smooth), this);
    outer->addWidget(column_, 1);

    // Toolkit.
    auto* kit = new QWidget(this);
    kit->setObjectName(QStringLiteral("canvasToolkit"));
    auto* row = new QHBoxLayout(kit);
    row->setContentsMargins(12, 6, 12, 6);
    auto* toolGroup = new QButtonGroup(kit);
    for (const ToolRow& t : kTools) {
        QToolButton* b = makeButton(kit, QString::fromLatin1(t.label));
        toolGroup->addButton(b);
        connect(b, &QToolButton::clicked, this, [this, tool = t.tool] {
            model_.setBrush(model_.brush().copyWith(tool));
            refresh();
        });
        tools_.push_back(b);
        row->addWidget(b);
    }
    row->addSpacing(12);
    auto* sizeGroup = new QButtonGroup(kit);
    for (BrushSize size : {BrushSize::small, BrushSize::medium, BrushSize::large}) {
        QToolButton* b = makeButton(kit, QString::fromLatin1(brushPreset(BrushTool::pen, size).label));
        sizeGroup->addButton(b);
        connect(b, &QToolButton::clicked, this, [this, size] {
            model_.setBrush(model_.brush().copyWith(std::nullopt, size));
            refresh();
        });
        sizes_.push_back(b);
        row->addWidget(b);
    }
    row->addSpacing(12);
    auto* colourGroup = new QButtonGroup(kit);
    for (Argb c : kInkColours) {
        QToolButton* b = makeButton(kit, QString());
        b->setFixedSize(22, 22);
        b->setToolTip(QColor::fromRgba(c).name());
        b->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: 11px; border: 2px solid transparent; }"
                           "QToolButton:checked { border: 2px solid #6A7286; }")
                .arg(QColor::fromRgba(c).name()));
        colourGroup->addButton(b);
        connect(b, &QToolButton::clicked, this, [this, c] {
            model_.setBrush(model_.brush().copyWith(std::nullopt, std::nullopt, c));
            refresh();
        });
        colours_.push_back(b);
        row->addWidget(b);
    }
    row->addSpacing(12);
    touch_ = makeButton(kit, QStringLiteral("Draw with touch"));
    connect(touch_, &QToolButton::toggled, this, [this](bool on) {
        if (on != model_.drawWithTouch()) model_.setDrawWithTouch(on);
    });
    row->addWidget(touch_);
    row->addStretch(1);
    auto* undo = new QToolButton(kit);
    undo->setText(QStringLiteral("Undo"));
    undo->setAutoRaise(true);
    connect(undo, &QToolButton::clicked, this, [this] { model_.undo(); });
    auto* redo = new QToolButton(kit);
    redo->setText(QStringLiteral("Redo"));
    redo->setAutoRaise(true);
    connect(redo, &QToolButton::clicked, this, [this] { model_.redo(); });
    row->addWidget(undo);
    row->addWidget(redo);
    outer->addWidget(kit);

    refresh();
}

QToolButton* CanvasPage::toolButton(BrushTool tool) const {
    return tools_[static_cast<std::size_t>(brushToolIndex(tool))];
}

QString CanvasPage::saveText() const {
    switch (model_.saveState()) {
    case SaveState::saving:
        return QStringLiteral("Saving…");
    case SaveState::failed:
        return QStringLiteral("Couldn't save");
    case SaveState::idle:
    case SaveState::saved:
        break;
    }
    return QStringLiteral("Saved");
}

void CanvasPage::refresh() {
    const QString name = model_.notebookName();
    title_->setText(name);
    const SaveState state = model_.saveState();
    const QRgb colour = state == SaveState::failed   ? kFailedColour
                        : state == SaveState::saving ? kSavingColour
                                                     : kSavedColour;
    save_->setText(saveText());
    save_->setToolTip(state == SaveState::failed ? model_.saveFailure() : saveText());
    save_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name()));
    const BrushConfig brush = model_.brush();
    toolButton(brush.tool)->setChecked(true);
    sizes_[static_cast<std::size_t>(brush.size)]->setChecked(true);
    for (std::size_t i = 0; i < colours_.size(); ++i)
        if (kInkColours[i] == brush.color) colours_[i]->setChecked(true);
    {
        const QSignalBlocker block(touch_);
        touch_->setChecked(model_.drawWithTouch());
    }
    column_->refresh();
}

} // namespace quirn
