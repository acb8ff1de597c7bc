#include "inkmodels/ink_reader.h"

#include "inkmodels/ink_router.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <string_view>

namespace quirn::core::inkmodels {

namespace {

constexpr int kCloudPoints = 40;
constexpr std::size_t kMaxPoints = 1u << 20; // per reading
constexpr std::size_t kMaxStrokes = 4000;    // per reading
constexpr std::size_t kCandidates = 6;
constexpr std::size_t kScreened = 14; // templates matched in full per glyph
constexpr double kFitWeight = 0.35;   // box fit against the line, per font unit of misfit
constexpr double kWordGap = 0.42;     // a gap of this many digit heights starts a new word
constexpr double kConfidenceTau = 0.04;
constexpr double kStrokeWeight = 0.015; // per stroke more or fewer than the template has, up to 2
constexpr double kCaseSlack = 0.06;     // shape cost within which a small letter starts the fit

using Cloud = std::vector<Pt>;

Box boxOf(const std::vector<const Polyline*>& strokes) {
    Box b;
    for (const Polyline* s : strokes)
        for (const Pt& p : *s) b.add(p);
    return b;
}

// kCloudPoints points spread evenly along the strokes' path (a dot gets one point), centred on
// the box and scaled by its larger side, no less than `minSide`, so the aspect stays.
Cloud makeCloud(const std::vector<const Polyline*>& strokes, const Box& box, double minSide) {
    double total = 0;
    for (const Polyline* s : strokes) total += pathLength(*s);
    Cloud raw;
    if (total <= 0) {
        for (const Polyline* s : strokes)
            for (const Pt& p : *s) raw.push_back(p);
    } else {
        const double step = total / (kCloudPoints - 1);
        for (const Polyline* s : strokes) {
            raw.push_back(s->front());
            double carry = 0;
            for (std::size_t i = 1; i < s->size(); ++i) {
                Pt a = (*s)[i - 1];
                const Pt b = (*s)[i];
                double seg = std::hypot(b.x - a.x, b.y - a.y);
                while (carry + seg >= step && seg > 0) {
                    const double t = (step - carry) / seg;
                    a = Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                    raw.push_back(a);
                    seg = std::hypot(b.x - a.x, b.y - a.y);
                    carry = 0;
                }
                carry += seg;
            }
        }
    }
    // Exactly kCloudPoints: pick evenly from what was made.
    Cloud cloud;
    cloud.reserve(kCloudPoints);
    for (int i = 0; i < kCloudPoints; ++i) cloud.push_back(raw[std::size_t(i) * raw.size() / kCloudPoints]);
    const double side = std::max({box.width(), box.height(), minSide, 1e-9});
    const double cx = (box.left + box.right) / 2, cy = (box.bottom + box.top) / 2;
    for (Pt& p : cloud) p = Pt{(p.x - cx) / side, (p.y - cy) / side};
    return cloud;
}

double cloudDistance(const Cloud& a, const Cloud& b, int start) {
    const int n = int(a.size());
    bool matched[kCloudPoints] = {};
    double sum = 0;
    int i = start;
    for (int k = 0; k < n; ++k) {
        double best = std::numeric_limits<double>::infinity();
        int index = 0;
        for (int j = 0; j < n; ++j) {
            if (matched[j]) continue;
            const double dx = a[i].x - b[j].x, dy = a[i].y - b[j].y;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                index = j;
            }
        }
        matched[index] = true;
        sum += (1 - double(k) / n) * std::sqrt(best);
        i = (i + 1) % n;
    }
    return sum;
}

// $P greedy cloud matching, both ways, from a few starting points; about the mean distance of
// matched points in units of the glyph's larger side.
double shapeDistance(const Cloud& a, const Cloud& b) {
    const int n = int(a.size());
    const int step = std::max(1, int(std::floor(std::sqrt(double(n)))));
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; i += step) best = std::min({best, cloudDistance(a, b, i), cloudDistance(b, a, i)});
    return best / (n / 2.0);
}

// Mean distance from each point to the nearest point of the other cloud, both ways: cheap, for
// screening templates before the cloud matching.
double nearestDistance(const Cloud& a, const Cloud& b) {
    double sum = 0;
    for (const Cloud* pair[2] = {&a, &b}; const Cloud* from : pair) {
        const Cloud& to = from == &a ? b : a;
        for (const Pt& p : *from) {
            double best = std::numeric_limits<double>::infinity();
            for (const Pt& q : to) best = std::min(best, (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
            sum += std::sqrt(best);
        }
    }
    return sum / double(a.size() + b.size());
}

struct Glyphed {
    std::vector<std::size_t> indices;
    std::vector<const Polyline*> strokes;
    Box box;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A first guess of the digit height from the strokes alone, used for floors before any match.
double roughScale(const std::vector<Polyline>& strokes) {
    double maxH = 0;
    std::vector<Box> boxes;
    for (const Polyline& s : strokes) {
        Box b;
        for (const Pt& p : s) b.add(p);
        boxes.push_back(b);
        maxH = std::max(maxH, b.height());
    }
    std::vector<double> tall;
    for (const Box& b : boxes)
        if (b.height() >= 0.3 * maxH) tall.push_back(b.height());
    return std::max(median(tall), 1e-6);
}

// The writing's slant: the mean x shift per unit of height along its nearly upright pieces.
double slantOf(const std::vector<Polyline>& strokes) {
    double sum = 0, weight = 0;
    for (const Polyline& s : strokes)
        for (std::size_t i = 1; i < s.size(); ++i) {
            const double dx = s[i].x - s[i - 1].x, dy = s[i].y - s[i - 1].y;
            if (std::abs(dy) <= 2 * std::abs(dx) || dy == 0) continue;
            sum += dx / dy * std::abs(dy);
            weight += std::abs(dy);
        }
    return weight > 0 ? std::clamp(sum / weight, -0.6, 0.6) : 0;
}

// The strokes with the slant taken out, so upright templates fit.
std::vector<Polyline> upright(const std::vector<Polyline>& strokes) {
    const double slant = slantOf(strokes);
    std::vector<Polyline> out = strokes;
    for (Polyline& s : out)
        for (Pt& p : s) p.x -= slant * p.y;
    return out;
}

} // namespace

std::vector<Polyline> uprightStrokes(const std::vector<Polyline>& strokes) {
    return upright(strokes);
}

double writingSlant(const std::vector<Polyline>& strokes) {
    return slantOf(strokes);
}

std::vector<Polyline> inkStrokes(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) {
    uint64_t total = 0;
    for (uint32_t c : counts) total += c;
    if (total != points.size()) throw InkModelError("the point counts do not add up to the points");
    if (points.size() > kMaxPoints) throw InkModelError("too much ink to read at once");
    std::vector<Polyline> out;
    std::size_t at = 0;
    for (uint32_t c : counts) {
        if (c == 0) continue;
        if (out.size() == kMaxStrokes) throw InkModelError("too much ink to read at once");
        Polyline s;
        s.reserve(c);
        for (std::size_t i = at; i < at + c; ++i) {
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
                throw InkModelError("the ink holds a point that is not a number");
            s.push_back(Pt{points[i].x, points[i].y});
        }
        out.push_back(std::move(s));
        at += c;
    }
    return out;
}

std::vector<std::vector<std::size_t>> segmentGlyphs(const std::vector<Polyline>& strokes) {
    std::vector<Box> boxes;
    for (const Polyline& s : strokes) {
        Box b;
        for (const Pt& p : s) b.add(p);
        boxes.push_back(b);
    }
    std::vector<std::size_t> order(strokes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return boxes[a].left < boxes[b].left; });
    const double slack = 0.08 * roughScale(strokes);
    std::vector<std::vector<std::size_t>> groups;
    Box current;
    for (std::size_t index : order) {
        const Box& b = boxes[index];
        if (!groups.empty()) {
            // One glyph when either part's middle lies over the other (a little slack for slant).
            const double mid = (b.left + b.right) / 2, groupMid = (current.left + current.right) / 2;
            if ((mid >= current.left - slack && mid <= current.right + slack) ||
                (groupMid >= b.left - slack && groupMid <= b.right + slack)) {
                groups.back().push_back(index);
                current.add(Pt{b.left, b.bottom});
                current.add(Pt{b.right, b.top});
                continue;
            }
        }
        groups.push_back({index});
        current = b;
    }
    return groups;
}

std::vector<std::vector<std::size_t>> segmentLines(const std::vector<Polyline>& strokes) {
    std::vector<Box> boxes;
    for (const Polyline& s : strokes) {
        Box b;
        for (const Pt& p : s) b.add(p);
        boxes.push_back(b);
    }
    const double rough = roughScale(strokes);
    // Bands of the tall strokes that overlap vertically, top line first.
    std::vector<std::size_t> tall;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].height() >= 0.35 * rough) tall.push_back(i);
    std::sort(tall.begin(), tall.end(), [&](std::size_t a, std::size_t b) { return boxes[a].top > boxes[b].top; });
    struct Band {
        Box box;
        std::vector<std::size_t> strokes;
        void add(const Band& other) {
            box.add(Pt{other.box.left, other.box.bottom});
            box.add(Pt{other.box.right, other.box.top});
            strokes.insert(strokes.end(), other.strokes.begin(), other.strokes.end());
        }
    };
    std::vector<Band> bands;
    for (std::size_t i : tall) {
        const Band b{boxes[i], {i}};
        bool joined = false;
        for (Band& band : bands) {
            const double overlap = std::min(band.box.top, b.box.top) - std::max(band.box.bottom, b.box.bottom);
            if (overlap > 0.25 * std::min(band.box.height(), b.box.height())) {
                band.add(b);
                joined = true;
                break;
            }
        }
        if (!joined) bands.push_back(b);
    }
    std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.box.top > b.box.top; });
    // Whether every stroke of `lower` starts where ink of `upper` is: each its own descender, which
    // the pen lifted from and set down again just below.
    auto hangsFrom = [&](const Band& lower, const Band& upper) {
        const double touch = 0.25 * rough;
        for (std::size_t i : lower.strokes) {
            const Pt top = *std::max_element(strokes[i].begin(), strokes[i].end(),
                                             [](const Pt& a, const Pt& b) { return a.y < b.y; });
            const bool touches = std::any_of(upper.strokes.begin(), upper.strokes.end(), [&](std::size_t j) {
                return std::any_of(strokes[j].begin(), strokes[j].end(),
                                   [&](const Pt& p) { return std::hypot(p.x - top.x, p.y - top.y) <= touch; });
            });
            if (!touches) return false;
        }
        return true;
    };
    // A band close to a line may be a piece of it, not a line. Above a line a short band stands a
    // little apart: the top of a t or a d the pen lifted from, dots drawn as ticks, an accent.
    // Below a line, descenders the pen lifted from hang from their letters; a line of small letters
    // written close under a taller line is as short, but its letters do not hang from it.
    for (std::size_t k = 0; k + 1 < bands.size();) {
        Band& upper = bands[k];
        const Band& lower = bands[k + 1];
        const double taller = std::max(upper.box.height(), lower.box.height());
        const double gap = upper.box.bottom - lower.box.top;
        const bool above = upper.box.height() < 0.6 * lower.box.height() && gap < 0.5 * taller;
        const bool below = lower.box.height() < upper.box.height() && gap < 0.5 * taller && hangsFrom(lower, upper);
        if (above || below) {
            upper.add(lower);
            bands.erase(bands.begin() + std::ptrdiff_t(k + 1));
            k = k > 0 ? k - 1 : 0;
        } else {
            ++k;
        }
    }
    if (bands.size() <= 1) {
        std::vector<std::size_t> all(strokes.size());
        std::iota(all.begin(), all.end(), 0);
        return {all};
    }
    // Every stroke joins the band nearest its middle.
    std::vector<std::vector<std::size_t>> lines(bands.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const double mid = (boxes[i].bottom + boxes[i].top) / 2;
        std::size_t best = 0;
        double bestGap = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < bands.size(); ++k) {
            const Box& band = bands[k].box;
            const double gap = mid > band.top ? mid - band.top : mid < band.bottom ? band.bottom - mid : 0;
            if (gap < bestGap) {
                bestGap = gap;
                best = k;
            }
        }
        lines[best].push_back(i);
    }
    std::erase_if(lines, [](const std::vector<std::size_t>& l) { return l.empty(); });
    return lines;
}

CharModel CharModel::parse(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("format", std::string()) != "quirn-charlm")
        throw InkModelError("not a character model");
    CharModel m;
    try {
        const nlohmann::json classes = j.value("classes", nlohmann::json::object());
        const nlohmann::json start = j.value("start", nlohmann::json::object());
        const nlohmann::json after = j.value("after", nlohmann::json::object());
        for (const auto& [cls, chars] : classes.items())
            for (const std::string& ch : utf8Chars(chars.get<std::string>())) m.classOfChar_[ch] = cls;
        for (const auto& [cls, cost] : start.items()) m.start_[cls] = cost.get<double>();
        for (const auto& [prev, row] : after.items())
            for (const auto& [cls, cost] : row.items()) m.after_[prev][cls] = cost.get<double>();
        const nlohmann::json end = j.value("end", nlohmann::json::object());
        for (const auto& [cls, cost] : end.items()) m.end_[cls] = cost.get<double>();
        if (j.contains("brackets")) {
            const nlohmann::json& b = j.at("brackets");
            m.open_ = b.at("open").get<std::string>();
            m.close_ = b.at("close").get<std::string>();
            m.unopened_ = b.value("unopened", 0.0);
            m.unclosed_ = b.value("unclosed", 0.0);
            if (utf8Chars(m.open_).size() != 1 || utf8Chars(m.close_).size() != 1 || m.open_ == m.close_)
                throw InkModelError("the character model's brackets are not two characters");
        }
        if (j.contains("wordSlack")) m.wordSlack_ = j.at("wordSlack").get<double>();
        if (j.contains("words")) {
            m.byLength_.assign(kLongestWord + 1, {});
            std::istringstream words(j.at("words").get<std::string>());
            for (std::string w; words >> w;) {
                const bool plain = w.size() >= 2 && w.size() <= kLongestWord &&
                                   std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
                if (!plain) throw InkModelError("the character model's words are not lower-case words");
                m.byLength_[w.size()].push_back(w);
                m.words_.push_back(std::move(w));
            }
            std::sort(m.words_.begin(), m.words_.end());
        }
    } catch (const nlohmann::json::exception&) {
        throw InkModelError("the character model is malformed");
    }
    return m;
}

bool CharModel::knows(const std::string& word) const {
    return std::binary_search(words_.begin(), words_.end(), word);
}

const std::vector<std::string>& CharModel::wordsOfLength(std::size_t letters) const {
    static const std::vector<std::string> none;
    return letters < byLength_.size() ? byLength_[letters] : none;
}

std::string CharModel::classOf(const std::string& ch) const {
    const auto it = classOfChar_.find(ch);
    return it == classOfChar_.end() ? "other" : it->second;
}

double CharModel::start(const std::string& ch) const {
    const auto it = start_.find(classOf(ch));
    return it == start_.end() ? 0 : it->second;
}

double CharModel::after(const std::string& prev, const std::string& ch) const {
    const auto row = after_.find(classOf(prev));
    if (row == after_.end()) return 0;
    const auto it = row->second.find(classOf(ch));
    return it == row->second.end() ? 0 : it->second;
}

double CharModel::end(const std::string& ch) const {
    const auto it = end_.find(classOf(ch));
    return it == end_.end() ? 0 : it->second;
}

int CharModel::bracket(const std::string& ch) const {
    if (open_.empty()) return 0;
    return ch == open_ ? 1 : ch == close_ ? -1 : 0;
}

double ReadLine::confidence() const {
    if (glyphs.empty()) return 0;
    double sum = 0;
    for (const ReadGlyph& g : glyphs) sum += g.confidence;
    return sum / double(glyphs.size());
}

std::vector<Polyline> withoutHeadLines(const std::vector<Polyline>& strokes) {
    Box all;
    std::vector<Box> boxes;
    for (const Polyline& s : strokes) {
        Box b;
        for (const Pt& p : s) {
            b.add(p);
            all.add(p);
        }
        boxes.push_back(b);
    }
    std::vector<Polyline> out;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const Box& b = boxes[i];
        bool head = b.width() > 0 && b.height() <= 0.15 * b.width() && b.bottom >= all.bottom + 0.75 * all.height();
        if (head) {
            int hanging = 0;
            for (std::size_t k = 0; k < strokes.size(); ++k)
                if (k != i && boxes[k].top >= b.bottom - 0.15 * all.height() && boxes[k].bottom < b.bottom) ++hanging;
            head = hanging >= 1;
        }
        if (!head) out.push_back(strokes[i]);
    }
    return out.empty() ? strokes : out;
}

InkReader::InkReader(const GlyphFont& font, CharModel lm, ReaderOptions options)
    : lm_(std::move(lm)), options_(options) {
    for (Glyph g : font.glyphs()) {
        if (options_.dropHeadLines) {
            g.strokes = withoutHeadLines(g.strokes);
            g.box = Box{};
            for (const Polyline& s : g.strokes)
                for (const Pt& p : s) g.box.add(p);
        }
        std::vector<const Polyline*> strokes;
        for (const Polyline& s : g.strokes) strokes.push_back(&s);
        shapes_.push_back(Shape{g.ch, g.box, int(g.strokes.size())});
        templates_.push_back(Template{g, makeCloud(strokes, g.box, 0.25)});
    }
}

std::vector<InkReader::Candidate> InkReader::candidates(const std::vector<const Polyline*>& strokes, const Box& box,
                                                        double rough) const {
    std::vector<Candidate> out;
    const Cloud cloud = makeCloud(strokes, box, 0.25 * rough);
    std::vector<std::pair<double, std::size_t>> screen;
    for (std::size_t t = 0; t < templates_.size(); ++t)
        screen.push_back({nearestDistance(cloud, templates_[t].cloud), t});
    const std::size_t keep = std::min(screen.size(), kScreened);
    std::partial_sort(screen.begin(), screen.begin() + std::ptrdiff_t(keep), screen.end());
    for (std::size_t k = 0; k < keep; ++k) {
        const std::size_t t = screen[k].second;
        const double strokeGap = std::abs(double(strokes.size()) - double(templates_[t].glyph.strokes.size()));
        out.push_back(
            Candidate{t, shapeDistance(cloud, templates_[t].cloud) + kStrokeWeight * std::min(2.0, strokeGap)});
    }
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    if (out.size() > kCandidates) out.resize(kCandidates);
    return out;
}

namespace {

struct Scored {
    std::size_t t;
    double shape;
    double total;
};

// A word whose best reading is no known word settles on the known word its candidates spell for
// the least cost, when that is at most `slack` a glyph dearer: a hand's t read as a plus, an n
// as an h. Only words that are mostly letters are tried, so numbers and sums stay as read.
void settleOnKnownWord(const std::vector<InkReader::Shape>& shapes, const CharModel& lm,
                       std::vector<std::vector<Scored>>& cands, std::size_t from, std::size_t to,
                       std::vector<std::size_t>& picked, std::vector<bool>& absorbed) {
    const std::size_t n = to - from;
    if (n < 2 || n > CharModel::kLongestWord) return;
    auto letterOf = [](const std::string& ch) -> int {
        if (ch.size() != 1) return -1;
        if (ch[0] >= 'a' && ch[0] <= 'z') return ch[0] - 'a';
        if (ch[0] >= 'A' && ch[0] <= 'Z') return ch[0] - 'A';
        return -1;
    };
    std::string read;
    std::size_t letters = 0, capitals = 0;
    double readCost = 0;
    for (std::size_t i = from; i < to; ++i) {
        const Scored& s = cands[i][picked[i]];
        const std::string& ch = shapes[s.t].ch;
        const int l = letterOf(ch);
        letters += l >= 0;
        capitals += l >= 0 && ch[0] <= 'Z';
        read += l >= 0 ? char('a' + l) : '?';
        readCost += s.total;
    }
    if (2 * letters <= n) return;
    // Spelled with the candidates of `word`: the first glyph keeps its case, the others are small
    // letters where the glyph has one (a capital inside a small word is a misread l or i), unless
    // the whole word was read in capitals.
    const bool shouting = capitals == n;
    // `positions` are the word's glyphs (0 to n) that spell `word`; the others are dots absorbed
    // into an i or j beside them, which read as nothing.
    auto spell = [&](const std::string& word, const std::vector<std::array<std::size_t, 26>>& which,
                     const std::vector<std::size_t>& positions) {
        for (std::size_t i = 0; i < n; ++i) absorbed[from + i] = true;
        for (std::size_t j = 0; j < positions.size(); ++j) {
            const std::size_t i = positions[j];
            absorbed[from + i] = false;
            std::size_t k = which[i][std::size_t(word[j] - 'a')];
            if (j > 0 && !shouting) {
                const std::string small(1, word[j]);
                bool found = false;
                for (std::size_t q = 0; q < cands[from + i].size(); ++q)
                    if (shapes[cands[from + i][q].t].ch == small) {
                        k = q;
                        found = true;
                    }
                // A hand's small i or a can look so like its capital that the small letter is not
                // among the glyph's candidates at all; inside a small word it is still small.
                if (!found)
                    for (std::size_t t = 0; t < shapes.size(); ++t)
                        if (shapes[t].ch == small) cands[from + i][k].t = t;
            }
            picked[from + i] = k;
        }
    };
    // Per glyph and letter: the cheapest candidate that is that letter (either case).
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::vector<std::array<double, 26>> cost(n);
    std::vector<std::array<std::size_t, 26>> which(n);
    for (std::size_t i = 0; i < n; ++i) {
        cost[i].fill(kNone);
        for (std::size_t k = 0; k < cands[from + i].size(); ++k) {
            const Scored& s = cands[from + i][k];
            const int l = letterOf(shapes[s.t].ch);
            if (l < 0) continue;
            // The glyph's own reading wins a tie, so its case is kept.
            const bool own = k == picked[from + i];
            if (s.total < cost[i][std::size_t(l)] || (own && s.total == cost[i][std::size_t(l)])) {
                cost[i][std::size_t(l)] = s.total;
                which[i][std::size_t(l)] = k;
            }
        }
    }
    std::vector<std::size_t> all(n), undotted, dots;
    std::iota(all.begin(), all.end(), std::size_t(0));
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& ch = shapes[cands[from + i][picked[from + i]].t].ch;
        (ch == "." || ch == "," || ch == "'" ? dots : undotted).push_back(i);
    }
    if (lm.knows(read)) {
        std::vector<std::array<std::size_t, 26>> own(n);
        for (std::size_t i = 0; i < n; ++i) own[i][std::size_t(read[i] - 'a')] = picked[from + i];
        spell(read, own, all);
        return;
    }
    double best = readCost + lm.wordSlack() * double(n);
    const std::string* settled = nullptr;
    const std::vector<std::size_t>* spelledBy = nullptr;
    // Every glyph a letter; or, when the hand's i lost its dot to a glyph of its own, the other
    // glyphs, each dot next to an i or a j.
    auto search = [&](const std::vector<std::size_t>& positions, double dotCost) {
        for (const std::string& w : lm.wordsOfLength(positions.size())) {
            double c = dotCost;
            for (std::size_t j = 0; j < positions.size() && c <= best; ++j)
                c += cost[positions[j]][std::size_t(w[j] - 'a')];
            if (c > best) continue;
            bool dotted = true;
            for (std::size_t d : dots) {
                if (&positions == &all) break;
                bool beside = false;
                for (std::size_t j = 0; j < positions.size(); ++j)
                    if ((positions[j] + 1 == d || positions[j] == d + 1) && (w[j] == 'i' || w[j] == 'j')) beside = true;
                dotted = dotted && beside;
            }
            if (!dotted) continue;
            best = c;
            settled = &w;
            spelledBy = &positions;
        }
    };
    search(all, 0);
    if (!dots.empty() && undotted.size() >= 2) {
        double dotCost = 0;
        for (std::size_t d : dots) dotCost += cands[from + d][picked[from + d]].total;
        search(undotted, dotCost);
    }
    if (settled) spell(*settled, which, *spelledBy);
}

} // namespace

MathOdds InkReader::mathOdds(const std::vector<Polyline>& input, const std::string& mathChars) const {
    MathOdds odds;
    if (input.empty() || shapes_.empty()) return odds;
    const std::vector<Polyline> strokes = upright(input);
    const double rough = roughScale(strokes);
    auto groups = segmentGlyphs(strokes);
    const std::vector<std::string> maths = utf8Chars(mathChars);
    double sum = 0;
    for (const auto& group : groups) {
        std::vector<const Polyline*> parts;
        for (std::size_t i : group) parts.push_back(&strokes[i]);
        const Box box = boxOf(parts);
        // A dot on its own (an i's, a full stop) says nothing either way.
        if (std::max(box.width(), box.height()) < 0.15 * rough) continue;
        double all = 0, math = 0;
        const std::vector<Candidate> cands = candidates(parts, box, rough);
        std::vector<double> weights;
        for (const Candidate& c : cands) {
            // The candidates' costs are distances from the templates.
            const double w = std::exp(-c.cost * 8);
            weights.push_back(w);
            all += w;
            if (std::find(maths.begin(), maths.end(), shapes_[c.shape].ch) != maths.end()) math += w;
        }
        if (!cands.empty() && shapes_[cands[0].shape].ch == "=" && weights[0] > 0.7 * all) odds.equals = true;
        if (all <= 0) continue;
        sum += math / all;
        ++odds.glyphs;
    }
    if (odds.glyphs > 0) odds.share = sum / odds.glyphs;
    return odds;
}

ReadLine InkReader::read(const std::vector<Polyline>& input) const {
    ReadLine line;
    if (input.empty() || shapes_.empty()) return line;
    const std::vector<Polyline> slanted = options_.dropHeadLines ? withoutHeadLines(input) : input;
    const std::vector<Polyline> strokes = upright(slanted);
    const double rough = roughScale(strokes);
    std::vector<Glyphed> glyphs;
    auto groups = segmentGlyphs(strokes);
    for (const auto& group : groups) {
        Glyphed g;
        g.indices = group;
        for (std::size_t i : group) g.strokes.push_back(&strokes[i]);
        g.box = boxOf(g.strokes);
        glyphs.push_back(std::move(g));
    }

    // Shape candidates of each glyph, best first.
    std::vector<std::vector<Scored>> cands(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        for (const Candidate& c : candidates(glyphs[i].strokes, glyphs[i].box, rough))
            cands[i].push_back(Scored{c.shape, c.cost, c.cost});

    // Fit the line's scale and baseline to the chosen matches, then score every candidate's box
    // against that line; a few rounds settle it.
    std::vector<std::size_t> choice(glyphs.size(), 0);
    // Shapes that differ from their capital only in size (c, o, s, x...) start the fit as small
    // letters: a line of capitals fits itself as well as one of small letters, and small letters
    // are what is mostly written; capitals that show their size elsewhere on the line still win.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const std::string& best = shapes_[cands[i][0].t].ch;
        if (best.size() != 1 || best[0] < 'A' || best[0] > 'Z') continue;
        for (std::size_t k = 1; k < cands[i].size(); ++k)
            if (shapes_[cands[i][k].t].ch == std::string(1, char(best[0] - 'A' + 'a')) &&
                cands[i][k].shape - cands[i][0].shape <= kCaseSlack)
                choice[i] = k;
    }
    std::vector<bool> raised(glyphs.size(), false);
    double scale = rough, base = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> scales, bases;
        // Glyphs whose size is known from their shape set the line; twins (o, O and 0) follow it,
        // unless there is nothing else.
        for (bool withTwins : {false, true}) {
            if (!scales.empty()) break;
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                if (raised[i]) continue;
                const Shape& tg = shapes_[cands[i][choice[i]].t];
                if (tg.twins >= 0 && !withTwins) continue;
                if (tg.box.height() >= 0.4) scales.push_back(glyphs[i].box.height() / tg.box.height());
            }
        }
        if (scales.empty()) {
            // Only flat marks (a minus, a dot): take the widths.
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                const Shape& tg = shapes_[cands[i][choice[i]].t];
                if (tg.box.width() > 0.1) scales.push_back(glyphs[i].box.width() / tg.box.width());
            }
        }
        scale = std::max(scales.empty() ? rough : median(scales), 1e-6);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            if (raised[i]) continue;
            const Shape& tg = shapes_[cands[i][choice[i]].t];
            bases.push_back(glyphs[i].box.bottom - scale * tg.box.bottom);
            bases.push_back(glyphs[i].box.top - scale * tg.box.top);
        }
        base = median(bases);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const Box& b = glyphs[i].box;
            raised[i] = options_.math && i > 0 && b.bottom >= base + 0.55 * scale && b.height() <= 0.8 * scale &&
                        b.height() >= 0.2 * scale;
            for (Scored& s : cands[i]) {
                const Box& tb = shapes_[s.t].box;
                double misfit = 0;
                if (!raised[i]) {
                    misfit = std::abs(b.bottom - (base + scale * tb.bottom)) / scale +
                             std::abs(b.top - (base + scale * tb.top)) / scale +
                             0.5 * std::abs(b.width() - scale * tb.width()) / scale;
                }
                s.total = s.shape + kFitWeight * misfit;
            }
            std::size_t best = 0;
            for (std::size_t k = 1; k < cands[i].size(); ++k)
                if (cands[i][k].total < cands[i][best].total) best = k;
            choice[i] = best;
        }
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (raised[i] && shapes_[cands[i][choice[i]].t].ch == "^") raised[i] = false;

    // Words by the gaps between glyph boxes.
    line.scale = scale;
    line.baseline = base;
    double right = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i == 0 || (!options_.math && glyphs[i].box.left - right > kWordGap * scale)) line.wordStarts.push_back(i);
        right = std::max(right, glyphs[i].box.right);
    }

    // Along each word, the character model picks among close candidates (best path). With paired
    // brackets the path also carries how many brackets are open (up to kDeepest).
    constexpr int kDeepest = 4;
    const int depths = lm_.pairsBrackets() ? kDeepest + 1 : 1;
    std::vector<std::size_t> picked(glyphs.size(), 0);
    std::vector<bool> absorbed(glyphs.size(), false); // an i's dot read on its own: nothing
    for (std::size_t w = 0; w < line.wordStarts.size(); ++w) {
        const std::size_t from = line.wordStarts[w];
        const std::size_t to = w + 1 < line.wordStarts.size() ? line.wordStarts[w + 1] : glyphs.size();
        // cost[r][k * depths + d]: the best path to candidate k of glyph r with d brackets open.
        constexpr double kNever = std::numeric_limits<double>::infinity();
        std::vector<std::vector<double>> cost(to - from);
        std::vector<std::vector<std::size_t>> back(to - from);
        // After `ch` with `d` open: how many are open and what that costs.
        auto opened = [&](const std::string& ch, int d) {
            const int next = d + lm_.bracket(ch);
            if (next < 0) return std::pair{0, lm_.unopened()};
            return std::pair{std::min(next, kDeepest), 0.0};
        };
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t r = i - from;
            cost[r].assign(cands[i].size() * std::size_t(depths), kNever);
            back[r].assign(cands[i].size() * std::size_t(depths), 0);
            for (std::size_t k = 0; k < cands[i].size(); ++k) {
                const std::string& ch = shapes_[cands[i][k].t].ch;
                if (r == 0) {
                    const auto [d, extra] = opened(ch, 0);
                    cost[r][k * std::size_t(depths) + std::size_t(d)] = cands[i][k].total + lm_.start(ch) + extra;
                    continue;
                }
                for (std::size_t p = 0; p < cands[i - 1].size(); ++p) {
                    const double step = lm_.after(shapes_[cands[i - 1][p].t].ch, ch);
                    for (int pd = 0; pd < depths; ++pd) {
                        const std::size_t prior = p * std::size_t(depths) + std::size_t(pd);
                        if (cost[r - 1][prior] == kNever) continue;
                        const auto [d, extra] = opened(ch, pd);
                        const std::size_t at = k * std::size_t(depths) + std::size_t(d);
                        const double c = cost[r - 1][prior] + step + extra + cands[i][k].total;
                        if (c < cost[r][at]) {
                            cost[r][at] = c;
                            back[r][at] = prior;
                        }
                    }
                }
            }
        }
        std::size_t best = 0;
        double bestCost = kNever;
        const std::size_t last = to - 1;
        for (std::size_t q = 0; q < cost.back().size(); ++q) {
            if (cost.back()[q] == kNever) continue;
            const int d = int(q % std::size_t(depths));
            const double c =
                cost.back()[q] + lm_.end(shapes_[cands[last][q / std::size_t(depths)].t].ch) + d * lm_.unclosed();
            if (c < bestCost) {
                bestCost = c;
                best = q;
            }
        }
        for (std::size_t r = to - from; r-- > 0;) {
            picked[from + r] = best / std::size_t(depths);
            best = back[r][best];
        }
        if (!options_.math && lm_.hasLexicon()) settleOnKnownWord(shapes_, lm_, cands, from, to, picked, absorbed);
    }

    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        ReadGlyph g;
        const Scored& s = cands[i][picked[i]];
        g.ch = absorbed[i] ? std::string() : shapes_[s.t].ch;
        g.cost = s.total;
        std::vector<const Polyline*> written; // the box as written, slant and all
        for (std::size_t k : glyphs[i].indices) written.push_back(&slanted[k]);
        g.box = boxOf(written);
        g.raised = raised[i];
        double sum = 0;
        for (const Scored& c : cands[i]) sum += std::exp(-(c.total - s.total) / kConfidenceTau);
        g.confidence = 1 / sum;
        for (const Scored& c : cands[i])
            if (shapes_[c.t].ch != g.ch) {
                g.runnerUp = shapes_[c.t].ch;
                break;
            }
        line.glyphs.push_back(std::move(g));
    }
    return line;
}

double InkReader::fit(const std::vector<Polyline>& slanted) const {
    if (slanted.empty() || templates_.empty()) return 1;
    const std::vector<Polyline> strokes = upright(slanted);
    const double rough = roughScale(strokes);
    double sum = 0;
    const auto groups = segmentGlyphs(strokes);
    for (const auto& group : groups) {
        std::vector<const Polyline*> ss;
        for (std::size_t i : group) ss.push_back(&strokes[i]);
        const Box box = boxOf(ss);
        const Cloud cloud = makeCloud(ss, box, 0.25 * rough);
        std::vector<std::pair<double, std::size_t>> screen;
        for (std::size_t t = 0; t < templates_.size(); ++t)
            screen.push_back({nearestDistance(cloud, templates_[t].cloud), t});
        const std::size_t keep = std::min(screen.size(), kScreened);
        std::partial_sort(screen.begin(), screen.begin() + std::ptrdiff_t(keep), screen.end());
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < keep; ++k)
            best = std::min(best, shapeDistance(cloud, templates_[screen[k].second].cloud));
        sum += best;
    }
    return sum / double(groups.size());
}

std::string InkReader::text(const ReadLine& line, bool math) {
    std::string out;
    bool up = false;
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        if (!math && i > 0 && std::find(line.wordStarts.begin(), line.wordStarts.end(), i) != line.wordStarts.end())
            out += ' ';
        const ReadGlyph& g = line.glyphs[i];
        if (math && g.raised != up) {
            out += g.raised ? "^{" : "}";
            up = g.raised;
        }
        out += g.ch;
    }
    if (up) out += "}";
    return out;
}

std::string InkReader::wordText(const ReadLine& line, std::size_t word) {
    const std::size_t from = line.wordStarts.at(word);
    const std::size_t to = word + 1 < line.wordStarts.size() ? line.wordStarts[word + 1] : line.glyphs.size();
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += line.glyphs[i].ch;
    return out;
}

} // namespace quirn::core::inkmodels
