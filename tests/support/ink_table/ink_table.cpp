/*
 * Builds two tables of named pen strokes, handwriting and shapes, from ideal paths that are either
 * computed from formulas or taken from font glyphs. Each ideal path is resampled by a simulated
 * hand with uneven spacing and sideways wobble, then shifted so its bounding box starts at one
 * fixed corner. The random generators have fixed seeds and are shared along a table, so the order
 * in which rows are built decides how they come out. Each table, like the set of loaded fonts, is
 * built on first use and kept in a function-local static, so callers share one copy by reference.
 */
#include "support/ink_table/ink_table.h"

#include "hand_sources.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>

namespace quirn::test {

namespace {

namespace fs = std::filesystem;
using inktrain::Hand;
using inktrain::Polyline;
using inktrain::Pt;

constexpr double kPi = std::numbers::pi;
constexpr QPointF kOrigin(80, 200); // where each stroke's box begins

double lengthOf(const std::vector<QPointF>& path) {
    double d = 0;
    for (std::size_t i = 1; i < path.size(); ++i)
        d += std::hypot(path[i].x() - path[i - 1].x(), path[i].y() - path[i - 1].y());
    return d;
}

// A hand moving a pen along an ideal path: the samples come closer where it slows (at the ends
// and in tight turns) and further apart where it hurries, and wander a little across the path.
class PenHand {
public:
    // The seed fixes the whole run of random numbers. Each trace() draws from the same generator,
    // so a stroke depends on the calls made before it.
    explicit PenHand(unsigned seed) : rng_(seed) {}

    // The standard fixes what mt19937 yields but not how the distribution maps it, so strokes can
    // differ slightly between standard libraries.
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

    // `wobble`: the slow swing across the path (units); `jitter`: the shake of each sample.
    std::vector<QPointF> trace(const std::vector<QPointF>& ideal, double wobble = 1.0, double jitter = 0.4,
                               double fastest = 6.0) {
        if (ideal.size() < 2) return ideal;
        // at[i] is the distance along the path from its start to ideal[i], so a pen position s can
        // be turned back into a segment and a fraction of it.
        std::vector<double> at{0};
        for (std::size_t i = 1; i < ideal.size(); ++i)
            at.push_back(at.back() + std::hypot(ideal[i].x() - ideal[i - 1].x(), ideal[i].y() - ideal[i - 1].y()));
        const double total = at.back();
        // When all points coincide there is no length to walk, and u = s / total below would
        // divide by zero.
        if (total <= 0) return {ideal.front()};
        // Two sines are drawn anew for each stroke: a slow one of about one swing over the whole
        // path and a faster one of 2.5 to 5, each with its own phase.
        const double f1 = uniform(0.6, 1.6), f2 = uniform(2.5, 5.0), p1 = uniform(0, 2 * kPi), p2 = uniform(0, 2 * kPi);
        std::vector<QPointF> out;
        // seg is the end index of the current segment. It never moves back, because s only grows,
        // so the walk over the path is linear.
        std::size_t seg = 1;
        for (double s = 0;;) {
            while (seg + 1 < ideal.size() && at[seg] < s) ++seg;
            // Repeated points give a segment of zero length; t then stays 0 instead of dividing by
            // zero.
            const double span = at[seg] - at[seg - 1];
            const double t = span > 0 ? std::clamp((s - at[seg - 1]) / span, 0.0, 1.0) : 0;
            const QPointF a = ideal[seg - 1], b = ideal[seg];
            QPointF p = a + (b - a) * t;
            QPointF along = b - a;
            const double len = std::hypot(along.x(), along.y());
            // Unit vector across the direction of travel. On a zero-length segment it is zero,
            // which leaves the jitter but no swing.
            const QPointF normal = len > 0 ? QPointF(-along.y() / len, along.x() / len) : QPointF(0, 0);
            const double u = s / total;
            // The weights 0.7 and 0.3 add up to 1, so the swing stays within wobble units on
            // either side of the path.
            const double swing =
                wobble * (0.7 * std::sin(2 * kPi * f1 * u + p1) + 0.3 * std::sin(2 * kPi * f2 * u + p2));
            p += normal * swing + QPointF(uniform(-jitter, jitter), uniform(-jitter, jitter));
            out.push_back(p);
            // Tested after the push, so the end of the path is sampled too before the loop stops.
            if (s >= total) break;
            // Slow at the ends, quicker in between.
            const double speed = 1.5 + (fastest - 1.5) * std::pow(std::sin(kPi * std::clamp(u, 0.0, 1.0)), 0.6);
            // At the ends the speed is 1.5, giving steps of about 1 to 2 units; halfway, with
            // fastest at 6, they reach up to 7.8. The speed never falls to zero, so the loop
            // advances, and the cap at total makes the last sample land exactly on the end.
            s = std::min(total, s + speed * uniform(0.7, 1.3));
        }
        return out;
    }

private:
    std::mt19937 rng_;
};

// Moves the stroke so that the top-left of its bounding box sits at origin. It is applied after
// tracing, so the wobble is already part of the box and cannot push a sample left of or above the
// origin.
std::vector<QPointF> placed(std::vector<QPointF> pts, QPointF origin = kOrigin) {
    if (pts.empty()) return pts;
    double left = pts[0].x(), top = pts[0].y();
    for (QPointF p : pts) {
        left = std::min(left, p.x());
        top = std::min(top, p.y());
    }
    for (QPointF& p : pts) p += origin - QPointF(left, top);
    return pts;
}

// A path sampled from a curve over t in 0 .. 1.
std::vector<QPointF> curve(const std::function<QPointF(double)>& f, int steps = 2000) {
    std::vector<QPointF> out;
    // Both ends are included, so the default of 2000 steps gives 2001 points.
    for (int i = 0; i <= steps; ++i) out.push_back(f(double(i) / steps));
    return out;
}

// Joins the corners by straight sides of 40 equal steps. Each side leaves out its own end, which
// is the next side's start, so no corner appears twice; the last corner is added on its own. The
// list must hold at least one corner.
std::vector<QPointF> polyline(std::initializer_list<QPointF> corners) {
    std::vector<QPointF> c(corners), out;
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        for (int j = 0; j < 40; ++j) out.push_back(c[i] + (c[i + 1] - c[i]) * (j / 40.0));
    out.push_back(c.back());
    return out;
}

// --- handwriting of our own writer ----------------------------------------------------------

// A chain of loops as an "eeee" or "llll" is written: a prolate cycloid.
std::vector<QPointF> loops(double width, int count, double height) {
    // r is chosen so that count turns advance by width. With d larger than r the pen runs
    // backwards for part of each turn, which closes a loop; with d at or below r there would be
    // none. For width 540 and count 9, r is about 9.5 and d about 16.2.
    const double r = width / (2 * kPi * count), d = 1.7 * r;
    // Scales the vertical swing of plus or minus d to half the height, so the loops are as tall as
    // asked whatever their width.
    const double ky = height / (2 * d);
    return curve([=](double u) {
        // Starting a quarter turn in puts the first point at mid-height, where cos(t) is 0.
        const double t = u * 2 * kPi * count + kPi / 2;
        return QPointF(r * t - d * std::sin(t), -ky * d * std::cos(t));
    });
}

// The amplitude is measured from the middle line, so amplitude 12 makes a wave 24 tall; width 480
// at wavelength 60 gives 8 full waves.
std::vector<QPointF> wave(double width, double amplitude, double wavelength) {
    return curve([=](double u) { return QPointF(u * width, amplitude * std::sin(2 * kPi * u * width / wavelength)); });
}

// Humps as "mmm" and "nnn" are written (arches meeting at the baseline), or cups as "uuu" are.
std::vector<QPointF> humps(double width, int count, double height, bool cups, bool retrace) {
    std::vector<QPointF> out;
    const double each = width / count;
    for (int k = 0; k < count; ++k) {
        // With retrace, the pen goes from the meeting point back along a vertical to 0.9 of the
        // height before the next arch, which starts at the meeting point again. For height 60 that
        // is 54 units up and back down.
        if (retrace && k > 0)
            for (int i = 0; i <= 30; ++i) out.emplace_back(k * each, -(cups ? -1 : 1) * height * 0.9 * i / 30.0);
        for (int i = 0; i <= 200; ++i) {
            const double u = i / 200.0;
            const double y = height * std::sin(kPi * u);
            // Page y grows downwards, so an arch has negative y and a cup positive.
            out.emplace_back(k * each + u * each, cups ? y : -y);
        }
    }
    return out;
}

// There are 2 * teeth + 1 corners, even ones at the top and odd ones at the bottom. With width 200
// and 2 teeth they stand at x 0, 50, 100, 150 and 200, which draws a W.
std::vector<QPointF> zigzag(double width, int teeth, double height) {
    std::vector<QPointF> out;
    for (int k = 0; k <= 2 * teeth; ++k) {
        const QPointF p(width * k / (2.0 * teeth), k % 2 ? height : 0);
        if (!out.empty()) {
            const QPointF a = out.back();
            // Starts at 1 and stops before 40, because the corner a is already in out and p is
            // pushed after the loop.
            for (int j = 1; j < 40; ++j) out.push_back(a + (p - a) * (j / 40.0));
        }
        out.push_back(p);
    }
    return out;
}

// A flowing signature: forward with loops where the sideways swing outruns the pen.
std::vector<QPointF> signature(double width, double height, unsigned seed) {
    // A generator of its own, so the ideal signature depends on its seed alone; the tracing
    // afterwards still draws on the shared hand.
    std::mt19937 rng(seed);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // The pen moves backwards where 2 * pi * f1 * a1 exceeds width. Over these ranges that product
    // runs from about 0.75 to 2.6 times width, so some draws loop and others merely bunch up.
    const double f1 = u(4, 7), a1 = u(0.03, 0.06) * width, f2 = u(3, 6), f3 = u(7, 11), p2 = u(0, 6), p3 = u(0, 6);
    return curve([=](double t) {
        const double x = t * width + a1 * std::sin(2 * kPi * f1 * t);
        // The last term starts 0.3 of the height low and fades to 0, so the writing climbs as it
        // goes along.
        const double y = height * (0.35 * std::sin(2 * kPi * f2 * t + p2) + 0.15 * std::sin(2 * kPi * f3 * t + p3)) +
                         height * 0.3 * (1 - t);
        return QPointF(x, y);
    });
}

// Angles are in radians and page y grows downwards, so positive turns run clockwise and negative
// ones anticlockwise. More than 1 turn overlaps the start, less leaves a gap: 0.72 turns covers
// about 259 degrees, an open c.
std::vector<QPointF> ellipse(double width, double height, double turns = 1.04, double start = 2.0) {
    return curve([=](double t) {
        const double a = start + 2 * kPi * turns * t;
        return QPointF(width / 2 * std::cos(a), height / 2 * std::sin(a));
    });
}

// --- handwriting from fonts ------------------------------------------------------------------

std::vector<QPointF> toPage(const Polyline& s) {
    std::vector<QPointF> out;
    for (const Pt& p : s) out.emplace_back(p.x, -p.y); // fonts grow upwards, pages downwards
    return out;
}

// Dense enough for the hand to follow.
std::vector<QPointF> densified(const std::vector<QPointF>& pts) {
    std::vector<QPointF> out;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const QPointF a = pts[i], b = pts[i + 1];
        // Roughly one point per unit: a segment 4.7 long is cut into 4 parts, and one shorter than
        // a unit still gives its start point.
        const int n = std::max(1, int(std::hypot(b.x() - a.x(), b.y() - a.y())));
        for (int j = 0; j < n; ++j) out.push_back(a + (b - a) * (double(j) / n));
    }
    if (!pts.empty()) out.push_back(pts.back());
    return out;
}

// A straight stroke (a 1, the stem of a 9 or a d) is a line wherever it is written, and snapping
// it keeps how it looks: such strokes are not handwriting the snap could spoil.
bool straight(const std::vector<QPointF>& samples) {
    // Judged on 64 points evenly along the stroke, so the shake of the pen does not count.
    std::vector<QPointF> pts;
    const double total = lengthOf(samples);
    // The loop below reads samples[0] and samples[1], so shorter input has to leave here.
    if (samples.size() < 2 || total <= 0) return false;
    double walked = 0;
    std::size_t i = 1;
    for (int k = 0; k < 64; ++k) {
        const double at = total * k / 63.0;
        // walked and i carry over from one k to the next because at only grows. Stopping at the
        // last segment keeps i in range when rounding leaves at slightly beyond the summed length.
        while (i + 1 < samples.size() &&
               walked + std::hypot(samples[i].x() - samples[i - 1].x(), samples[i].y() - samples[i - 1].y()) < at) {
            walked += std::hypot(samples[i].x() - samples[i - 1].x(), samples[i].y() - samples[i - 1].y());
            ++i;
        }
        const double seg = std::hypot(samples[i].x() - samples[i - 1].x(), samples[i].y() - samples[i - 1].y());
        const double t = seg > 0 ? std::clamp((at - walked) / seg, 0.0, 1.0) : 0;
        pts.push_back(samples[i - 1] + (samples[i] - samples[i - 1]) * t);
    }
    const QPointF a = samples.front(), b = samples.back();
    const double chord = std::hypot(b.x() - a.x(), b.y() - a.y());
    // A stroke that ends exactly where it began has no chord to measure against, and is not
    // straight.
    if (chord <= 0) return false;
    double worst = 0;
    for (QPointF p : pts) {
        const QPointF d = p - a;
        // The cross product with the chord, divided by the chord's length, is the point's distance
        // from the line through both ends.
        worst = std::max(worst, std::abs(d.x() * (b.y() - a.y()) - d.y() * (b.x() - a.x())) / chord);
    }
    // Both tests are needed: a pen that doubles back along the same line stays close to the chord
    // but is too long. For a chord of 100, points may stray 6 units and the stroke may be 106
    // long.
    return worst <= 0.06 * chord && lengthOf(pts) <= 1.06 * chord;
}

// Called on a glyph's own points, before they are densified, so a stem stored as two or three
// points is already dropped by the count.
bool bigEnoughToMatter(const std::vector<QPointF>& pts) {
    // Smaller strokes are never candidates for a shape at all.
    if (pts.size() < 4) return false;
    double l = pts[0].x(), r = l, t = pts[0].y(), b = t;
    for (QPointF p : pts) {
        l = std::min(l, p.x());
        r = std::max(r, p.x());
        t = std::min(t, p.y());
        b = std::max(b, p.y());
    }
    // With rules 26 apart, the stroke must be at least 41.6 tall or 78 wide; either is enough.
    return b - t >= 1.6 * 26 || r - l >= 3 * 26;
}

// The trailing slash matters, because the caller appends the file name to this string directly.
std::string hersheyDir() {
    return "/usr/share/hershey-fonts/";
}

std::string fontsDir() {
    return std::string(QUIRN_TEST_FONTS_DIR);
}

// names[i] is the name of hands[i]; both are filled while hands() builds its static.
struct Hands {
    std::vector<Hand> hands;
    std::vector<std::string> names;
};

const Hands& hands() {
    static const Hands all = [] {
        Hands h;
        // Added without looking for a file, so there is a hand to write with even when no fonts
        // are installed.
        h.hands.push_back(inktrain::ourFont());
        for (const char* face : {"scripts", "rowmans", "futural"}) {
            const std::string path = hersheyDir() + face + ".jhf";
            if (fs::exists(path)) h.hands.push_back(inktrain::hersheyFont(path, face));
        }
        for (const char* font : {"caveat", "indie-flower", "homemade-apple", "cedarville-cursive", "kalam",
                                 "patrick-hand", "shadows-into-light", "nanum-pen-script"}) {
            const fs::path woff =
                fs::path(fontsDir()) / font / "files" / (std::string(font) + "-latin-400-normal.woff");
            if (!fs::exists(woff)) continue;
            try {
                h.hands.push_back(inktrain::tracedFont(woff.string(), font));
            } catch (const std::exception&) {
                // A font that cannot be read is left out like one that is not installed.
            }
        }
        // Collected after loading, so a font that was missing or unreadable is not named as used.
        for (const Hand& hand : h.hands) h.names.push_back(hand.name);
        return h;
    }();
    return all;
}

// A word of a cursive face written as one stroke: each letter's main stroke joined to the next.
std::vector<QPointF> joinedWord(const Hand& hand, const std::string& word, double size) {
    std::vector<QPointF> out;
    double x = 0;
    for (char c : word) {
        auto g = hand.glyphs.find(std::string(1, c));
        // A character the face lacks is skipped without moving x, so its neighbours close up.
        if (g == hand.glyphs.end()) continue;
        for (const Polyline& s : g->second.strokes) {
            std::vector<QPointF> pts = toPage(s);
            double l = 1e9, r = -1e9, t = 1e9, b = -1e9;
            for (QPointF p : pts) {
                l = std::min(l, p.x());
                r = std::max(r, p.x());
                t = std::min(t, p.y());
                b = std::max(b, p.y());
            }
            // Measured in glyph units before scaling: at size 70, a stroke less than 10.5 page
            // units both ways is left out of the joined word.
            if (std::max(r - l, b - t) < 0.15) continue; // the dot of an i goes on afterwards
            // Strokes are appended end to end with no break, so the gap from one stroke's last
            // point to the next one's first becomes the joining line once the word is densified.
            for (QPointF p : pts) out.emplace_back((p.x() + x) * size, p.y() * size);
        }
        // 0.6 stands in for a glyph without a positive advance, which would otherwise put the next
        // letter on top of this one.
        x += g->second.advance > 0 ? g->second.advance : 0.6;
    }
    return out;
}

std::vector<TableStroke> buildHandwriting() {
    std::vector<TableStroke> rows;
    // One hand traces the whole table. Adding, removing or moving a row, or a font that is not
    // installed, changes the random numbers of the rows after it.
    PenHand hand(7);
    auto add = [&](std::string name, const std::vector<QPointF>& ideal, double wobble = 1.0, double jitter = 0.4) {
        rows.push_back({std::move(name), placed(hand.trace(ideal, wobble, jitter))});
    };

    // Our own writer: the strokes the page took for lines.
    add("loops eeee 540x36", loops(540, 9, 36));
    add("loops eeee 300x28", loops(300, 6, 28));
    add("loops llll 320x80", loops(320, 5, 80));
    // Here and below, the two trailing numbers are wobble and jitter, raised for a hastier hand;
    // the top speed stays at its default.
    add("loops eeee 620x44, quick", loops(620, 8, 44), 1.5, 0.8);
    add("wave 480, amplitude 12, wavelength 60", wave(480, 12, 60));
    add("wave 480, amplitude 20, wavelength 120", wave(480, 20, 120));
    add("wave 400, amplitude 8, wavelength 50", wave(400, 8, 50));
    add("wave 600, amplitude 30, wavelength 200", wave(600, 30, 200));
    add("wave 480, amplitude 6, wavelength 80 (gentle)", wave(480, 6, 80));
    add("wave 300, amplitude 5, wavelength 40", wave(300, 5, 40), 0.5, 0.3);
    add("humps mmm 240x60", humps(240, 6, 60, false, false));
    add("humps mmm 240x60 retraced", humps(240, 6, 60, false, true));
    add("humps nnn 200x45", humps(200, 4, 45, false, true));
    add("humps m 120x50", humps(120, 2, 50, false, true));
    add("cups uuu 240x50", humps(240, 5, 50, true, true));
    add("cups uu 120x45", humps(120, 2, 45, true, false));
    add("zig-zag W 200x40", zigzag(200, 2, 40));
    add("zig-zag www 300x50", zigzag(300, 6, 50));
    add("zig-zag sawtooth 400x30", zigzag(400, 10, 30));
    // Corners are in page coordinates, so the larger y is the foot of the letter.
    add("zig-zag M 120x120", polyline({{0, 120}, {25, 0}, {60, 80}, {95, 0}, {120, 120}}));
    add("zig-zag small M 40x40", polyline({{0, 40}, {8, 0}, {20, 26}, {32, 0}, {40, 40}}));
    add("zig-zag N 90x100", polyline({{0, 100}, {0, 0}, {90, 100}, {90, 0}}));
    add("zig-zag Z 100x90", polyline({{0, 0}, {100, 0}, {0, 90}, {100, 90}}));
    for (unsigned seed : {1u, 2u, 3u, 4u}) add("signature " + std::to_string(seed), signature(320, 80, seed));
    add("letter o 30 across", ellipse(30, 28, 1.05));
    add("letter c 60 across", ellipse(56, 60, 0.72, 0.8));
    add("digit 0 50x80", ellipse(50, 80, 1.05, -1.6));
    // Ink round words rather than handwriting, which a circle would spread over their neighbours.
    add("ellipse round an option 160x60", ellipse(160, 60, 1.06));
    add("ellipse round an option 220x70", ellipse(220, 70, 1.1, 3.0));
    add("ellipse round a word 120x80", ellipse(120, 80, 1.02, 1.0));

    // Cursive words of the Hershey script face, each one stroke.
    for (const Hand& h : hands().hands) {
        // Without the installed scripts face, the table has no joined words.
        if (h.name != "scripts") continue;
        for (const char* word : {"minimum", "summer", "wave", "seen", "queen", "number", "mum", "new", "union", "swim",
                                 "moment", "seven"}) {
            const std::vector<QPointF> w = joinedWord(h, word, 70);
            if (w.size() >= 2) add(std::string("scripts \"") + word + "\" joined", densified(w), 0.8, 0.3);
        }
    }

    // Every stroke, big enough to be a candidate, of words and digits written large in each hand.
    std::mt19937 rng(23);
    for (const Hand& h : hands().hands) {
        for (const char* text : {"mum", "new", "sun", "we", "mew nun", "0123456789", "2025"}) {
            // Counts skipped strokes as well, so the number in a row's name is the stroke's place
            // in the written line.
            std::size_t k = 0;
            for (const Polyline& s : inktrain::writeLine(h, text, rng, 70)) {
                ++k;
                const std::vector<QPointF> pts = toPage(s);
                if (!bigEnoughToMatter(pts)) continue;
                std::vector<QPointF> written = placed(hand.trace(densified(pts), 0.6, 0.3));
                // Judged on the traced stroke, the one a test would receive. A stroke dropped here
                // has already used up random numbers from the hand.
                if (straight(written)) continue;
                rows.push_back({h.name + " stroke " + std::to_string(k) + " of \"" + text + "\"", std::move(written)});
            }
        }
    }
    return rows;
}

std::vector<QPointF> roundedRect(double w, double h, int startCorner, bool clockwise, double round, double end) {
    // Corners clockwise on the page from the top-left; the pen starts at `startCorner` and goes
    // round `end` times (a little past or short of where it began).
    const QPointF c[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    std::vector<QPointF> corners;
    for (int i = 0; i < 4; ++i) {
        // Adding 8 keeps the index positive when counting down: from corner 1 anticlockwise the
        // order is 1, 0, 3, 2.
        const int k = clockwise ? (startCorner + i) % 4 : (startCorner - i + 8) % 4;
        corners.push_back(c[k]);
    }
    std::vector<QPointF> one;
    for (int i = 0; i < 4; ++i) {
        const QPointF a = corners[std::size_t(i)], b = corners[std::size_t((i + 1) % 4)];
        const QPointF next = corners[std::size_t((i + 2) % 4)];
        const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
        // Divides by the side's length, so both w and h must be non-zero.
        const QPointF d = (b - a) / len;
        const QPointF d2 = (next - b) / std::hypot(next.x() - b.x(), next.y() - b.y());
        // Side with a slight bow, then a rounded corner.
        const double bow = 0.012 * len;
        const int n = std::max(10, int(len));
        for (int j = 0; j < n; ++j) {
            const double t = double(j) / n;
            // Leaves out the stretch near a corner that the curve covers. The first side keeps its
            // beginning, since the pen sets down right at that corner: with round 4, a first side
            // of 160 keeps 0 to 156, and a following one of 100 keeps 4 to 96.
            if (t * len < (i == 0 ? 0 : round) || t * len > len - round) continue;
            one.push_back(a + d * (t * len) + QPointF(-d.y(), d.x()) * (bow * std::sin(kPi * t)));
        }
        // The corner as the pen rounds it: a curve from just before it to just after it.
        const QPointF from = b - d * round, to = b + d2 * round;
        // A quadratic Bezier with the corner itself as control point, so the pen cuts inside the
        // corner without touching it.
        for (int j = 0; j <= 8; ++j) {
            const double t = j / 8.0;
            one.push_back(from * (1 - t) * (1 - t) + b * 2 * t * (1 - t) + to * t * t);
        }
    }
    // Past or short of the start.
    std::vector<QPointF> out = one;
    const double total = lengthOf(one);
    // Extra length to draw, negative when the pen stops short. A 300x80 rectangle with end 1.04
    // goes on for about 30 units; a 200x120 one with 0.97 loses about 19.
    const double extra = (end - 1.0) * total;
    if (extra > 0) {
        double walked = 0;
        // Going past the start means walking the loop's first points a second time.
        for (std::size_t i = 1; i < one.size() && walked < extra; ++i) {
            walked += std::hypot(one[i].x() - one[i - 1].x(), one[i].y() - one[i - 1].y());
            out.push_back(one[i]);
        }
    } else if (extra < 0) {
        double walked = 0;
        // Takes points off the end until enough length is gone, but leaves at least two so there
        // is still a stroke.
        while (out.size() > 2 && walked < -extra) {
            const QPointF a = out[out.size() - 1], b = out[out.size() - 2];
            walked += std::hypot(a.x() - b.x(), a.y() - b.y());
            out.pop_back();
        }
    } else {
        out.push_back(one.front());
    }
    return out;
}

std::vector<TableStroke> buildShapes() {
    std::vector<TableStroke> rows;
    // A separate hand with its own seed, so changes to the handwriting table leave the shapes as
    // they are.
    PenHand hand(11);
    // The first word of name must be the expected shape, because expectedShape() reads it from
    // there.
    auto add = [&](std::string name, const std::vector<QPointF>& ideal, double wobble = 1.0, double jitter = 0.4) {
        rows.push_back({std::move(name), placed(hand.trace(ideal, wobble, jitter))});
    };
    // A line from a to b that bulges sideways most at its middle, by bow times its length: 0.025
    // over 500 is 12.5 units. The sign of bow picks the side, and a and b must differ.
    auto bowed = [](QPointF a, QPointF b, double bow) {
        return curve([=](double t) {
            const QPointF d = b - a;
            const double len = std::hypot(d.x(), d.y());
            return a + d * t + QPointF(-d.y() / len, d.x() / len) * (bow * len * std::sin(kPi * t));
        });
    };
    add("line across 300", bowed({0, 0}, {300, 4}, 0.01));
    add("line across 300 leftwards", bowed({300, 0}, {0, 6}, -0.015), 1.5);
    add("line across 500, bowed", bowed({0, 0}, {500, 10}, 0.025), 1.2);
    add("line across 90", bowed({0, 0}, {90, 2}, 0.01), 0.6);
    add("line down 160", bowed({0, 0}, {3, 160}, 0.012));
    add("line down 300 upwards", bowed({0, 300}, {-4, 0}, 0.01));
    add("line diagonal 250 at 30 degrees", bowed({0, 0}, {216, 125}, 0.015));
    add("line diagonal 200 at 45 degrees up", bowed({0, 141}, {141, 0}, -0.01));
    add("line steep 220", bowed({0, 0}, {60, 212}, 0.01));
    add("line underline 400, quick", bowed({0, 0}, {400, -3}, 0.008), 1.8, 0.8);

    add("circle 80 across", ellipse(80, 78, 1.02, 0.3));
    add("circle 120 across anticlockwise", ellipse(120, 116, -1.03, 2.0));
    add("circle 200 across", ellipse(200, 190, 1.06, 4.0), 2.0);
    // 0.95 turns leaves 18 degrees of the circle open.
    add("circle 300 across, short of closing", ellipse(300, 290, 0.95, 1.0), 2.5);
    add("circle 160 across, a little past closing", ellipse(160, 156, 1.12, -1.0), 1.5);
    add("circle 140 across, lopsided", ellipse(140, 126, 1.03, 0.6), 4.0, 0.8);
    add("circle 90 across, shaky", ellipse(90, 84, 1.05, 2.5), 2.5, 1.2);
    // As y grows downwards, an angle of -pi/2 is the top of the circle.
    add("circle 100 across from the top", ellipse(100, 104, 1.04, -kPi / 2));

    add("rectangle 160x100 from the top-left", roundedRect(160, 100, 0, true, 4, 1.0));
    add("rectangle 300x80 from the top-left, past the start", roundedRect(300, 80, 0, true, 3, 1.04), 1.2);
    add("rectangle 100x100 from the top-right anticlockwise", roundedRect(100, 100, 1, false, 4, 1.0));
    add("rectangle 80x200 from the bottom-right", roundedRect(80, 200, 2, true, 5, 0.985));
    add("rectangle 400x250 from the bottom-left anticlockwise", roundedRect(400, 250, 3, false, 6, 1.02), 2.0);
    add("rectangle 200x120, short of closing", roundedRect(200, 120, 0, true, 4, 0.97));
    add("rectangle 240x160 anticlockwise from the top-left", roundedRect(240, 160, 0, false, 8, 1.0), 1.5);
    add("rectangle 220x140, shaky", roundedRect(220, 140, 0, true, 6, 1.02), 3.0, 1.0);
    return rows;
}

} // namespace

const std::vector<TableStroke>& handwritingThatNeverSnaps() {
    // Built on the first call; later calls return the same rows, so references into them stay
    // valid between tests.
    static const std::vector<TableStroke> rows = buildHandwriting();
    return rows;
}

const std::vector<TableStroke>& shapesThatSnap() {
    static const std::vector<TableStroke> rows = buildShapes();
    return rows;
}

std::string expectedShape(const TableStroke& stroke) {
    // "circle 80 across" gives "circle". A name without a space comes back whole, since substr
    // takes npos as up to the end.
    return stroke.name.substr(0, stroke.name.find(' '));
}

std::vector<std::string> sources() {
    // Listed by hand because its strokes come from the formulas above rather than from a loaded
    // font, so it is there whatever is installed.
    std::vector<std::string> out{"our cursive writer"};
    for (const std::string& n : hands().names) out.push_back(n);
    return out;
}

} // namespace quirn::test
