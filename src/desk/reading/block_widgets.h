#pragma once
// Small painted pieces the reading views share: rounded boxes with a left border, the block
// frame that shows a narration highlight, a network picture with its loading and failure boxes,
// and plain labels in an inline style.
#include "desk/reading/inline_paragraph.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

class QNetworkReply;
class QVBoxLayout;

namespace quirn::reading {

// The size hint of a widget's layout without the height for its hinted width. Qt's own hint of a
// widget with a layout asks its text for the height at the width the text hints, which is not
// the width the text is given; every width a paragraph is asked about is another layout of it,
// and the heights that count come from heightForWidth at the real width.
QSize layoutHintWithoutHeightForWidth(const QWidget& widget);

// A plain container of laid-out text with that hint.
class TextColumn : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return layoutHintWithoutHeightForWidth(*this); }
};

struct BoxLook {
    QColor fill;         // invalid: none
    QColor leftBorder;   // invalid: none
    qreal leftWidth = 3; // of the left border
    QColor outline;      // a 1-wide border all round; invalid: none
    qreal radius = 10;
};

// A box painted with a look, holding a vertical layout with the given inner spacing.
class BoxWidget : public QWidget {
    Q_OBJECT
public:
    BoxWidget(const BoxLook& look, QMargins padding, QWidget* parent = nullptr);
    void setLook(const BoxLook& look);
    const BoxLook& look() const { return look_; }
    QVBoxLayout* column() const { return column_; }
    QSize sizeHint() const override { return layoutHintWithoutHeightForWidth(*this); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BoxLook look_;
    QVBoxLayout* column_;
};

// A label in an inline style: font, colour, no mark-up.
QLabel* styledLabel(const QString& text, const InlineStyle& style, QWidget* parent = nullptr);

// A picture fetched over http or https: a 180-high box with a progress ring while it loads, a
// 120-high box with the caption (or "Image") when it fails, else the picture fitted to the width
// and clipped to rounded corners. SVG when `svg`, else any raster format Qt reads. The bytes are
// read as they arrive, and a reply past 16 MB is dropped there and fails.
class NetworkPicture : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, failed, shown };
    NetworkPicture(const QString& url, bool svg, const QString& failureText, const MockPalette& palette, qreal radius,
                   QWidget* parent = nullptr);
    ~NetworkPicture() override;
    State state() const { return state_; }
    const QImage& image() const { return image_; }
    // For tests and offline views: show these bytes as if fetched (empty bytes fail).
    void showBytes(const QByteArray& bytes);

    // A picture larger than this fails: a reply that says it is larger is dropped at once, and
    // one that goes past it while arriving is dropped there.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void fail();
    void take();
    void tooLarge();

    bool svg_;
    QString failureText_;
    PalettePtr palette_;
    qreal radius_;
    State state_ = State::loading;
    QImage image_;
    QByteArray svgBytes_;
    QByteArray received_;
    QPointer<QNetworkReply> reply_;
};

} // namespace quirn::reading
