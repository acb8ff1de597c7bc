#include "canvas/canvas_status_views.h"

#include "theme/quirn_theme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

namespace {
constexpr QRgb kAmber = 0xFFE2A23B;
constexpr QRgb kLocatorAmber = 0xFFD9911C;

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

// --- EvalPromptBar ---------------------------------------------------------------------------------

EvalPromptBar::EvalPromptBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("evalPromptBar"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 12, 18, 12);
    col->setSpacing(6);
    headline_ = new QLabel(this);
    QFont hf = headline_->font();
    hf.setPixelSize(11);
    hf.setWeight(QFont::DemiBold);
    hf.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    headline_->setFont(hf);
    prompt_ = new QLabel(this);
    QFont pf = prompt_->font();
    pf.setPixelSize(22);
    pf.setWeight(QFont::DemiBold);
    prompt_->setFont(pf);
    prompt_->setWordWrap(true);
    prompt_->setMaximumHeight(QFontMetrics(pf).lineSpacing() * 3 + 4); // at most 3 lines
    prompt_->setStyleSheet(QStringLiteral("color: white;"));
    notice_ = new QLabel(this);
    notice_->setStyleSheet(QStringLiteral("color: white;"));
    notice_->hide();
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    back_ = new QPushButton(QStringLiteral("Back"), this);
    skip_ = new QPushButton(QStringLiteral("Skip"), this);
    next_ = new QPushButton(QStringLiteral("Next"), this);
    finish_ = new QPushButton(QStringLiteral("Finish"), this);
    for (QPushButton* b : {back_, skip_, next_, finish_}) {
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
    }
    row->addStretch(1);
    connect(back_, &QPushButton::clicked, this, [this] {
        if (actions_.back) actions_.back();
    });
    connect(skip_, &QPushButton::clicked, this, [this] {
        if (actions_.skip) actions_.skip();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (actions_.next) actions_.next();
    });
    connect(finish_, &QPushButton::clicked, this, [this] {
        if (actions_.finish) {
            const QString path = actions_.finish();
            showNotice(path.isEmpty() ? QStringLiteral("Nothing captured.")
                                      : QStringLiteral("Capture written to ") + path);
        } else if (actions_.finishLater) {
            actions_.finishLater();
        }
    });
    col->addWidget(headline_);
    col->addWidget(prompt_);
    col->addLayout(row);
    col->addWidget(notice_);
    setView({}, {});
}

QString EvalPromptBar::headline(const EvalPromptView& v) {
    const int n = static_cast<int>(v.expected.size());
    if (v.index < n) return QStringLiteral("WRITE  ·  %1 of %2  ·  %3 strokes").arg(v.index + 1).arg(n).arg(v.strokes);
    return QStringLiteral("All %1 written").arg(n);
}

QString EvalPromptBar::promptText(const EvalPromptView& v) {
    if (v.index >= 0 && v.index < static_cast<int>(v.expected.size())) return v.expected[v.index];
    return QStringLiteral("Finish to write the capture out.");
}

void EvalPromptBar::styleButton(QPushButton* b, bool enabled, bool primary) {
    b->setEnabled(enabled);
    b->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QString fill, text;
    if (!enabled) {
        fill = QStringLiteral("rgba(255,255,255,20)");
        text = QStringLiteral("rgba(255,255,255,90)");
    } else if (primary) {
        fill = QColor::fromRgba(kAmber).name();
        text = QStringLiteral("#2A1C05");
    } else {
        fill = QStringLiteral("rgba(255,255,255,46)");
        text = QStringLiteral("white");
    }
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 14px; padding: 6px 14px;"
                                    " font-weight: 600; }")
                         .arg(fill, text));
}

void EvalPromptBar::setView(const EvalPromptView& view, EvalPromptActions actions) {
    view_ = view;
    actions_ = std::move(actions);
    const PalettePtr pal = QuirnTheme::of(this);
    headline_->setText(headline(view_));
    headline_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(pal->accent)));
    prompt_->setText(promptText(view_));
    prompt_->show();
    finish_->show();
    const bool current = view_.index < static_cast<int>(view_.expected.size());
    back_->setVisible(current);
    skip_->setVisible(current);
    next_->setVisible(current);
    styleButton(back_, current && view_.index > 0 && actions_.back != nullptr, false);
    styleButton(skip_, current && actions_.skip != nullptr, false);
    styleButton(next_, current && view_.strokes > 0 && actions_.next != nullptr, true);
    styleButton(finish_, actions_.finish != nullptr || actions_.finishLater != nullptr, !current);
    notice_->hide();
}

void EvalPromptBar::showNotice(const QString& text) {
    notice_->setText(text);
    notice_->show();
}

void EvalPromptBar::showOutcome(const QString& text) {
    headline_->setText(QStringLiteral("Evaluation finished"));
    prompt_->hide();
    for (QPushButton* b : {back_, skip_, next_, finish_}) b->hide();
    showNotice(text);
}

void EvalPromptBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 30, 46, 235));
    p.drawRoundedRect(QRectF(rect()).adjusted(6, 4, -6, -4), 18, 18);
}

// --- YouSaidChip -----------------------------------------------------------------------------------

YouSaidChip::YouSaidChip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label_);
}

QString YouSaidChip::shownText(const QString& line) {
    static const QString kMark = QStringLiteral("\U0001F3A4 ");
    const int at = line.indexOf(kMark);
    if (at < 0) return line;
    QString out = line;
    out.remove(at, kMark.size());
    return out;
}

void YouSaidChip::setText(const QString& line, int maxWidth) {
    const QString text = shownText(line);
    const PalettePtr pal = QuirnTheme::of(this);
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(pal->ink)));
    const QFontMetrics fm(label_->font());
    const int inner = std::max(40, maxWidth - 28);
    // At most three lines, the last cut with an ellipsis.
    QString shown = text;
    const int lineH = fm.lineSpacing();
    QRect r = fm.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, shown);
    while (r.height() > lineH * 3 && shown.size() > 1) {
        shown.chop(std::max<qsizetype>(1, shown.size() / 20));
        r = fm.boundingRect(QRect(0, 0, inner, 10000), Qt::TextWordWrap, shown + QChar(0x2026));
        if (r.height() <= lineH * 3) shown += QChar(0x2026);
    }
    label_->setText(shown);
    label_->setToolTip(text);
    setMaximumWidth(maxWidth);
    adjustSize();
    update();
}

QString YouSaidChip::text() const {
    return label_->text();
}

void YouSaidChip::paintEvent(QPaintEvent*) {
    const PalettePtr pal = QuirnTheme::of(this);
    // The student's bubble: accent at 18 % over the panel's surface (glass over paper).
    QColor surface = pal->paper;
    const QColor glass = pal->glass;
    const double ga = glass.alphaF();
    surface = QColor::fromRgbF(glass.redF() * ga + surface.redF() * (1 - ga),
                               glass.greenF() * ga + surface.greenF() * (1 - ga),
                               glass.blueF() * ga + surface.blueF() * (1 - ga));
    const QColor a = pal->accent;
    const QColor fill =
        QColor::fromRgbF(a.redF() * 0.18 + surface.redF() * 0.82, a.greenF() * 0.18 + surface.greenF() * 0.82,
                         a.blueF() * 0.18 + surface.blueF() * 0.82);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Rounded corners except a small bottom-right one.
    QPainterPath path;
    const double r = 16, small = 4;
    path.moveTo(box.left() + r, box.top());
    path.lineTo(box.right() - r, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    path.lineTo(box.right(), box.bottom() - small);
    path.quadTo(box.bottomRight(), QPointF(box.right() - small, box.bottom()));
    path.lineTo(box.left() + r, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - r));
    path.lineTo(box.left(), box.top() + r);
    path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
    p.fillPath(path, fill);
}

// --- ZoomLocatorBox --------------------------------------------------------------------------------

ZoomLocatorBox::ZoomLocatorBox(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeAllCursor);
}

void ZoomLocatorBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor faint = QColor::fromRgba(kLocatorAmber);
    faint.setAlphaF(0.08f);
    p.setBrush(faint);
    p.setPen(QPen(QColor::fromRgba(kLocatorAmber), 1.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    // The move mark in the top-right corner: a small four-way cross.
    const QPointF c(width() - 10, 10);
    p.setPen(QPen(QColor::fromRgba(kLocatorAmber), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c - QPointF(5, 0), c + QPointF(5, 0));
    p.drawLine(c - QPointF(0, 5), c + QPointF(0, 5));
}

void ZoomLocatorBox::mousePressEvent(QMouseEvent* event) {
    last_ = event->scenePosition();
    event->accept();
}

void ZoomLocatorBox::mouseMoveEvent(QMouseEvent* event) {
    if (!last_) return;
    const QPointF d = event->scenePosition() - *last_;
    last_ = event->scenePosition();
    emit dragged(d);
}

void ZoomLocatorBox::mouseReleaseEvent(QMouseEvent*) {
    last_.reset();
}

} // namespace quirn
