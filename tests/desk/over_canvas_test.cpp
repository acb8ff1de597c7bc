// The switcher and the notebooks window over the real canvas page (a small in-memory notebook
// with some handwriting), in both palettes: their pictures land in the artifacts folder as
// canvas_switcher_<light|dark>.png and canvas_notebooks_<light|dark>.png, and the glass reads as
// the palette's glass over what lies behind it.
#include "canvas/canvas_page.h"
#include "desk/notebook_menu.h"
#include "desk/notebooks_overlay.h"
#include "ui/desk_components.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace quirn;
using native::NotebookMetaDto;

namespace {

// Holds the notebook in a map instead of application state. The constructor puts all its strokes
// on page 0. Erasing, undo, redo and page changes do nothing, so ink can only be added and the
// current page stays 0.
class MemoryInk final : public CanvasInkModel {
public:
    // Strokes by page index. A page with no entry counts as blank.
    std::map<int, std::vector<StrokePtr>> ink;
    BrushConfig brushConfig;

    MemoryInk() {
        // A few lines of "handwriting" and a boxed result on the first page.
        for (int line = 0; line < 9; ++line) {
            std::vector<SP> pts;
            const double y = 26 * (3 + line * 2) - 8;
            const double len = 260 + (line * 97) % 330;
            for (double x = 80; x < 80 + len; x += 3)
                pts.push_back(SP{x, y + 6 * std::sin(x / 7.0) + 3 * std::sin(x / 2.3), 1.6});
            ink[0].push_back(
                CommittedStroke::make(std::move(pts), line % 3 == 2 ? 0xFF2456C8 : 0xFF0D0D0D, BrushTool::pen, 1));
        }
        std::vector<SP> box;
        for (double t = 0; t <= 1.0; t += 0.01) {
            // Each unit of a walks one side of the box: top, right, bottom, then left. At t =
            // 0.125, a is 0.5 and the point is (520, 520), midway along the top; at a = 2.5 it is
            // (520, 610), midway back along the bottom. At a = 4 it would be back at (420, 520).
            const double a = t * 4;
            const double x = a < 1 ? 420 + 200 * a : a < 2 ? 620 : a < 3 ? 620 - 200 * (a - 2) : 420;
            const double y = a < 1 ? 520 : a < 2 ? 520 + 90 * (a - 1) : a < 3 ? 610 : 610 - 90 * (a - 3);
            box.push_back(SP{x, y, 2.2});
        }
        ink[0].push_back(CommittedStroke::make(std::move(box), 0xFFD0342C, BrushTool::pen, 1));
        std::vector<SP> mark;
        for (double x = 90; x < 400; x += 4) mark.push_back(SP{x, 26 * 6 - 6, 10});
        ink[0].push_back(CommittedStroke::make(std::move(mark), 0xFFF2D43C, BrushTool::highlighter, 0.18));
    }
    int pageCount() const override { return 3; }
    int currentPage() const override { return 0; }
    StrokeList strokes(int page) const override {
        // Looks the page up with find because the method is const and operator[] would insert an
        // entry. Pages 1 and 2 start without one and give an empty list.
        auto it = ink.find(page);
        return makeStrokeList(it == ink.end() ? std::vector<StrokePtr>{} : it->second);
    }
    BrushConfig brush() const override { return brushConfig; }
    void setBrush(const BrushConfig& b) override { brushConfig = b; }
    bool drawWithTouch() const override { return false; }
    void setDrawWithTouch(bool) override {}
    void commitStroke(int page, StrokePtr s) override { ink[page].push_back(std::move(s)); }
    void eraseWith(int, std::span<const SP>) override {}
    void showPage(int) override {}
    void undo() override {}
    void redo() override {}
    // titleAnchor() searches the page for a label with exactly this text, so the two must change
    // together.
    QString notebookName() const override { return QStringLiteral("Physics"); }
    SaveState saveState() const override { return SaveState::saved; }
};

// Gives one point for each raw sample, at the same position and with the radius midway between the
// limits: 1 and 3 give 2. Nothing is smoothed, and the sample's other data does not affect the
// width.
StrokeSmoother passThrough() {
    return [](std::span<const RawSample> raw, double minR, double maxR) {
        std::vector<SP> out;
        for (const RawSample& s : raw) out.push_back(SP{s.x, s.y, (minR + maxR) / 2});
        return out;
    };
}

NotebookMetaDto meta(const QString& id, const QString& name, quint32 color, const QString& subject, double lastOpened) {
    NotebookMetaDto n;
    n.id = id;
    n.name = name;
    n.color = color;
    n.subject = subject;
    n.lastOpened = lastOpened;
    return n;
}

// The callbacks hold their own copies of the list and the id, so the view stays valid after the
// caller's temporaries are gone. Opening a notebook does nothing.
NotebookLibraryView libraryOf(const QList<NotebookMetaDto>& notebooks, QString current) {
    NotebookLibraryView v;
    v.notebooks = [notebooks] { return notebooks; };
    v.currentId = [current] { return current; };
    v.openNotebook = [](const NotebookMetaDto&) {};
    return v;
}

QList<NotebookMetaDto> library(qint64 now) {
    // Hours in milliseconds, kept in 64 bits: the oldest entry is 40 * 24 * h = 3,456,000,000 ms
    // back, more than a 32-bit int can hold.
    const qint64 h = 3600 * 1000;
    // The entries are deliberately out of time order, with ages from 20 seconds to 40 days, and b
    // and c share the same time. The notebooks test expects one card for each of these eight.
    return {meta("a", "Physics", 0xFF6C8EF5, "", now - 2 * h),
            meta("b", "Stars and galaxies", 0xFF9781DE, "Astrophysics", now - 30 * h),
            meta("c", "Organic chemistry", 0xFF2FA79B, "", now - 30 * h),
            meta("d", "History essays", 0xFFE0748B, "History", now - 9 * 24 * h),
            meta("e", "Scratchpad", 0xFFF2A93B, "", now - 20 * 1000),
            meta("f", "French", 0xFF4C93D6, "Languages", now - 3 * 24 * h),
            meta("g", "Maths revision", 0xFF2E7D77, "Mathematics", now - 5 * 24 * h),
            meta("h", "Biology", 0xFFC2536A, "", now - 40 * 24 * h)};
}

// The canvas as the home shell shows it: the page filling the window.
struct CanvasWindow {
    // Declared before the window because members are destroyed in reverse order: the window
    // deletes its child page while the model the page was given still exists.
    MemoryInk model;
    QWidget window;
    CanvasPage* page = nullptr;
    CanvasWindow() {
        window.resize(1280, 800);
        page = new CanvasPage(model, passThrough(), &window);
        page->setGeometry(window.rect());
        window.show();
        QApplication::processEvents();
    }
    // The notebook's name in the canvas title strip, in window coordinates.
    QRect titleAnchor() const {
        for (auto* l : page->findChildren<QLabel*>())
            if (l->text() == QLatin1String("Physics")) return QRect(l->mapTo(&window, QPoint(0, 0)), l->size());
        // Used when no label matches, so the switcher still gets a plausible place to open from.
        return QRect(72, 12, 160, 32);
    }
};

// The home shell's frame of a window: the paper at 0.42 over the screen.
class Veil : public QWidget {
public:
    Veil(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {}

protected:
    // The painter is a temporary, so it finishes painting before the handler returns. Over opaque
    // content each channel becomes 0.42 of the paper plus 0.58 of what was there.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), withAlpha(palette_->paper, 0.42)); }

private:
    PalettePtr palette_;
};

// Weighted brightness from 0 for black to 1 for white, since the weights add up to 1. It works on
// the stored channel values without linearising them, so the tests' thresholds are on that scale.
double luminance(QColor c) {
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// Averages every second pixel in both directions, about a quarter of the area. QRect's bottom and
// right are inclusive, hence the <= tests. The area is in image pixels and must lie inside the
// image. An empty area returns an invalid colour instead of dividing by zero.
QColor meanColor(const QImage& img, const QRect& area) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
            ++n;
        }
    QColor c;
    if (n) c.setRgbF(float(r / n), float(g / n), float(b / n));
    return c;
}

} // namespace

TEST(DeskOverCanvas, SwitcherGlassShowsTheCanvasThroughThePalettesGlass) {
    quirn::test::ScopedFakeClock clock;
    // The library's times are counted back from the fake clock, not from the machine's.
    const qint64 now = clock.clock.wallMs();
    for (bool dark : {false, true}) {
        const PalettePtr palette = dark ? MockPalette::darkBase() : MockPalette::lightBase();
        CanvasWindow canvas;
        // The canvas where the panel will stand, before it opens.
        const QImage before = canvas.window.grab().toImage();
        auto* menu = new NotebookMenu(&canvas.window, palette, libraryOf(library(now), "a"), canvas.titleAnchor(), true,
                                      NotebookMenuActions{});
        QApplication::processEvents();
        const QImage img =
            quirn::test::snapshotWidget(canvas.window, dark ? "canvas_switcher_dark" : "canvas_switcher_light");
        ASSERT_FALSE(img.isNull());
        // Between the search field and the label the panel shows only its glass: the blurred
        // canvas (darkened at most by the pane's own shadow under it) under the glass fill, never
        // the grey of a window background.
        const QRect panel = menu->panel()->geometry();
        // 58 pixels below the panel's top edge, on its vertical centre line. A change to the
        // panel's padding or search field height can put this point on other content.
        const QPoint probe(panel.center().x(), panel.top() + 12 + 42 + 4);
        const QColor shown = img.pixelColor(probe);
        // The blur cannot be read directly, so the mean of the uncovered canvas over the whole
        // panel stands in for it. That is why the bounds below allow 0.03 either way.
        const QColor behind = meanColor(before, panel);
        const double brightest = luminance(blendOver(palette->glass, behind));
        const double darkest = luminance(blendOver(palette->glass, blendOver(panelShadow(*palette), behind)));
        EXPECT_LE(luminance(shown), brightest + 0.03) << (dark ? "dark " : "light ") << shown.name().toStdString();
        EXPECT_GE(luminance(shown), darkest - 0.03) << (dark ? "dark " : "light ") << shown.name().toStdString();
        menu->close();
        // Deletions posted with deleteLater normally wait for the event loop. This runs them now,
        // before the canvas window is destroyed and the next palette starts.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(DeskOverCanvas, NotebooksWindowOverTheVeiledCanvas) {
    quirn::test::ScopedFakeClock clock;
    const qint64 now = clock.clock.wallMs();
    for (bool dark : {false, true}) {
        const PalettePtr palette = dark ? MockPalette::darkBase() : MockPalette::lightBase();
        CanvasWindow canvas;
        auto* veil = new Veil(palette, &canvas.window);
        veil->setGeometry(canvas.window.rect());
        // The overlay is a child of the veil and the veil of the window, so both are deleted with
        // the canvas at the end of each pass. The window is already visible, so the veil stays
        // hidden until show(), which brings the overlay up with it.
        auto* overlay = new NotebooksOverlay(
            palette, libraryOf(library(now), "a"), [](const NotebookMetaDto&) {}, [] {}, veil);
        overlay->setGeometry(veil->rect());
        veil->show();
        QApplication::processEvents();
        EXPECT_EQ(overlay->cardCount(), 8);
        EXPECT_EQ(overlay->openCardIds(), QStringList{"a"});
        const QImage img =
            quirn::test::snapshotWidget(canvas.window, dark ? "canvas_notebooks_dark" : "canvas_notebooks_light");
        ASSERT_FALSE(img.isNull());
        // The veil is part of what the glass blurs: in the dark palette the panel stays dark over
        // the light canvas.
        const QRect panel = overlay->panel()->geometry();
        // Samples near the panel's left edge at mid height. In the dark palette a white canvas
        // would still have a luminance of at least 0.58 through the veil alone, so passing below
        // 0.45 also needs the panel's dark glass.
        const QColor shown = img.pixelColor(panel.left() + 14, panel.center().y());
        if (dark)
            EXPECT_LT(luminance(shown), 0.45) << shown.name().toStdString();
        else
            EXPECT_GT(luminance(shown), 0.75) << shown.name().toStdString();
    }
}
