#include "hand_sources.h"

#include "inkmodels/ink_reader.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <set>
#include <stdexcept>

namespace quirn::inktrain {

using core::inkmodels::GlyphFont;

double uniform(std::mt19937& rng, double lo, double hi) {
    return lo + (hi - lo) * (double(rng()) / 4294967296.0);
}

namespace {

double normal(std::mt19937& rng) {
    // Box-Muller from our own uniforms, so the numbers are the same on every library.
    const double u = std::max(uniform(rng, 0, 1), 1e-12), v = uniform(rng, 0, 1);
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
}

Box boxOf(const std::vector<Polyline>& strokes) {
    Box b;
    for (const Polyline& s : strokes)
        for (const Pt& p : s) b.add(p);
    return b;
}

// Points every `step` along the stroke (its ends kept).
Polyline densify(const Polyline& s, double step) {
    if (s.size() < 2) return s;
    Polyline out{s.front()};
    for (std::size_t i = 1; i < s.size(); ++i) {
        const Pt a = s[i - 1], b = s[i];
        const double d = std::hypot(b.x - a.x, b.y - a.y);
        const int n = std::max(1, int(std::ceil(d / step)));
        for (int k = 1; k <= n; ++k) out.push_back(Pt{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
    }
    return out;
}

// The length along the stroke, and in `along` the length up to each point.
double arcLength(const Polyline& s, std::vector<double>* along = nullptr) {
    double total = 0;
    if (along) along->assign(s.size(), 0);
    for (std::size_t i = 1; i < s.size(); ++i) {
        total += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
        if (along) (*along)[i] = total;
    }
    return total;
}

// Brings a face to font units from its own: `base` is the baseline and `cap` the capital height
// in the face's units, y pointing down when `down`.
void normalise(Hand& hand, double base, double cap, bool down) {
    for (auto& [ch, g] : hand.glyphs) {
        for (Polyline& s : g.strokes)
            for (Pt& p : s) p = Pt{p.x / cap, (down ? base - p.y : p.y - base) / cap};
        g.advance /= cap;
    }
}

} // namespace

std::vector<std::string> readerCharacters() {
    std::vector<std::string> out;
    for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-=()/.,^"))
        out.push_back(std::string(1, c));
    return out;
}

Hand ourFont() {
    Hand hand{"quirn", {}};
    for (const auto& g : GlyphFont::builtIn().glyphs()) hand.glyphs[g.ch] = HandGlyph{g.strokes, g.advance};
    return hand;
}

Hand hersheyFont(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Glyphs may run over several lines: read the records by their declared lengths.
    std::string text, line;
    std::vector<std::string> records;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (text.empty()) {
            text = line;
        } else {
            text += line;
        }
        if (text.size() < 8) continue;
        const int pairs = std::stoi(text.substr(5, 3));
        if (int(text.size()) >= 8 + 2 * pairs) {
            records.push_back(text);
            text.clear();
        }
    }
    Hand hand{name, {}};
    for (std::size_t r = 0; r < records.size() && r < 95; ++r) {
        const std::string& rec = records[r];
        const int pairs = std::stoi(rec.substr(5, 3));
        HandGlyph g;
        const int left = rec[8] - 'R', right = rec[9] - 'R';
        g.advance = right - left;
        Polyline stroke;
        for (int k = 1; k < pairs; ++k) {
            const char cx = rec[std::size_t(8 + 2 * k)], cy = rec[std::size_t(9 + 2 * k)];
            if (cx == ' ' && cy == 'R') {
                if (!stroke.empty()) g.strokes.push_back(stroke);
                stroke.clear();
                continue;
            }
            stroke.push_back(Pt{double(cx - 'R' - left), double(cy - 'R')});
        }
        if (!stroke.empty()) g.strokes.push_back(stroke);
        hand.glyphs[std::string(1, char(32 + r))] = std::move(g);
    }
    const auto h = hand.glyphs.find("H");
    if (h == hand.glyphs.end() || h->second.strokes.empty()) throw std::runtime_error(path + " has no H to measure");
    const Box box = boxOf(h->second.strokes); // y down here: bottom is the smaller y
    normalise(hand, box.top, box.height(), true);
    hand.glyphs.erase(" ");
    return hand;
}

std::vector<Polyline> traceSkeleton(std::vector<uint8_t> ink, int w, int h) {
    auto at = [&](int x, int y) -> uint8_t {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : ink[std::size_t(y * w + x)];
    };
    // Zhang-Suen thinning.
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::size_t> clear;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!at(x, y)) continue;
                    const int p[8] = {at(x, y - 1), at(x + 1, y - 1), at(x + 1, y), at(x + 1, y + 1),
                                      at(x, y + 1), at(x - 1, y + 1), at(x - 1, y), at(x - 1, y - 1)};
                    int n = 0, t = 0;
                    for (int k = 0; k < 8; ++k) {
                        n += p[k];
                        t += !p[k] && p[(k + 1) % 8];
                    }
                    if (n < 2 || n > 6 || t != 1) continue;
                    if (pass == 0 && ((p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6]))) continue;
                    if (pass == 1 && ((p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]))) continue;
                    clear.push_back(std::size_t(y * w + x));
                }
            for (std::size_t i : clear) ink[i] = 0;
            changed = changed || !clear.empty();
        }
    }
    constexpr int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    auto neighbours = [&](int i) {
        std::vector<int> out;
        const int x = i % w, y = i / w;
        for (int k = 0; k < 8; ++k)
            if (at(x + dx[k], y + dy[k])) out.push_back((y + dy[k]) * w + x + dx[k]);
        return out;
    };
    // Staircase corners: thinning leaves lines two pixels wide on steep diagonals, which would read
    // as a run of branchings. A pixel at a 4-connected corner goes when its neighbours stay
    // connected without it.
    constexpr int rx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, ry[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    for (bool changed = true; changed;) {
        changed = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!at(x, y)) continue;
                int p[8], n = 0;
                for (int k = 0; k < 8; ++k) n += p[k] = at(x + rx[k], y + ry[k]);
                const bool corner = (p[0] && p[2]) || (p[2] && p[4]) || (p[4] && p[6]) || (p[6] && p[0]);
                if (n < 2 || !corner) continue;
                // The neighbours' own 8-connectivity within the ring.
                int seen = 0, first = -1;
                for (int k = 0; k < 8; ++k)
                    if (p[k]) first = first < 0 ? k : first;
                std::vector<int> todo{first};
                int mark[8] = {};
                mark[first] = 1;
                while (!todo.empty()) {
                    const int k = todo.back();
                    todo.pop_back();
                    ++seen;
                    for (int j = 0; j < 8; ++j)
                        if (p[j] && !mark[j] && std::abs(rx[j] - rx[k]) <= 1 && std::abs(ry[j] - ry[k]) <= 1) {
                            mark[j] = 1;
                            todo.push_back(j);
                        }
                }
                if (seen != n) continue;
                ink[std::size_t(y * w + x)] = 0;
                changed = true;
            }
    }
    // Nodes: ends and clusters of branching pixels.
    std::vector<int> node(std::size_t(w * h), -1);
    int nodes = 0;
    std::vector<int> degree(std::size_t(w * h), 0);
    for (int i = 0; i < w * h; ++i)
        if (ink[std::size_t(i)]) degree[std::size_t(i)] = int(neighbours(i).size());
    for (int i = 0; i < w * h; ++i) {
        if (!ink[std::size_t(i)] || degree[std::size_t(i)] == 2 || node[std::size_t(i)] >= 0) continue;
        // Flood the cluster of adjacent branching pixels (ends stand alone).
        std::vector<int> todo{i};
        node[std::size_t(i)] = nodes;
        while (!todo.empty()) {
            const int c = todo.back();
            todo.pop_back();
            if (degree[std::size_t(c)] < 3) continue;
            for (int n : neighbours(c))
                if (degree[std::size_t(n)] >= 3 && node[std::size_t(n)] < 0) {
                    node[std::size_t(n)] = nodes;
                    todo.push_back(n);
                }
        }
        ++nodes;
    }
    struct Edge {
        int a, b;              // nodes, -1 for a loop
        std::vector<int> path; // pixels from a to b
        bool dropped = false;
    };
    std::vector<Edge> edges;
    std::vector<bool> used(std::size_t(w * h), false);
    std::set<std::pair<int, int>> direct;
    for (int i = 0; i < w * h; ++i) {
        if (node[std::size_t(i)] < 0) continue;
        for (int n : neighbours(i)) {
            if (node[std::size_t(n)] == node[std::size_t(i)]) continue;
            if (node[std::size_t(n)] >= 0) {
                if (direct.insert({std::min(i, n), std::max(i, n)}).second)
                    edges.push_back(Edge{node[std::size_t(i)], node[std::size_t(n)], {i, n}});
                continue;
            }
            if (used[std::size_t(n)]) continue;
            Edge e{node[std::size_t(i)], -1, {i}};
            int prev = i, cur = n;
            while (true) {
                e.path.push_back(cur);
                if (node[std::size_t(cur)] >= 0) {
                    e.b = node[std::size_t(cur)];
                    break;
                }
                used[std::size_t(cur)] = true;
                int next = -1;
                for (int m : neighbours(cur))
                    if (m != prev && !used[std::size_t(m)] &&
                        (node[std::size_t(m)] < 0 || m != i || e.path.size() > 2)) {
                        if (node[std::size_t(m)] >= 0 && node[std::size_t(m)] == node[std::size_t(i)] &&
                            e.path.size() <= 2)
                            continue;
                        next = m;
                        if (node[std::size_t(m)] >= 0) break;
                    }
                if (next < 0) break;
                prev = cur;
                cur = next;
            }
            edges.push_back(std::move(e));
        }
    }
    // Loops without nodes (an o written in one go).
    for (int i = 0; i < w * h; ++i) {
        if (!ink[std::size_t(i)] || used[std::size_t(i)] || node[std::size_t(i)] >= 0) continue;
        Edge e{-1, -1, {}};
        int prev = -1, cur = i;
        while (cur >= 0 && !used[std::size_t(cur)]) {
            used[std::size_t(cur)] = true;
            e.path.push_back(cur);
            int next = -1;
            for (int m : neighbours(cur))
                if (m != prev && !used[std::size_t(m)]) {
                    next = m;
                    break;
                }
            prev = cur;
            cur = next;
        }
        e.path.push_back(i);
        edges.push_back(std::move(e));
    }
    // Spurs: short branches from a junction to a loose end.
    std::vector<int> nodeDegree(std::size_t(nodes), 0);
    for (const Edge& e : edges) {
        if (e.a >= 0) ++nodeDegree[std::size_t(e.a)];
        if (e.b >= 0) ++nodeDegree[std::size_t(e.b)];
    }
    const double spur = 0.08 * h;
    for (Edge& e : edges) {
        if (e.a < 0 || e.b < 0 || double(e.path.size()) > spur) continue;
        const bool aEnd = nodeDegree[std::size_t(e.a)] == 1, bEnd = nodeDegree[std::size_t(e.b)] == 1;
        if (aEnd != bEnd && nodeDegree[std::size_t(aEnd ? e.b : e.a)] >= 3) {
            e.dropped = true;
            --nodeDegree[std::size_t(e.a)];
            --nodeDegree[std::size_t(e.b)];
        }
    }
    // At each junction the edges that run on most nearly straight are one stroke.
    struct End {
        std::size_t edge;
        bool atB;
    };
    auto direction = [&](const End& end) {
        const Edge& e = edges[end.edge];
        const std::size_t n = e.path.size();
        const std::size_t from = end.atB ? n - 1 : 0,
                          to = end.atB ? (n > 7 ? n - 8 : 0) : std::min<std::size_t>(7, n - 1);
        const double x = e.path[to] % w - e.path[from] % w, y = e.path[to] / w - e.path[from] / w;
        const double len = std::max(std::hypot(x, y), 1e-9);
        return Pt{x / len, y / len};
    };
    std::map<std::pair<std::size_t, bool>, End> pairedWith;
    for (int nd = 0; nd < nodes; ++nd) {
        std::vector<End> ends;
        for (std::size_t k = 0; k < edges.size(); ++k) {
            if (edges[k].dropped) continue;
            if (edges[k].a == nd) ends.push_back(End{k, false});
            if (edges[k].b == nd) ends.push_back(End{k, true});
        }
        std::vector<bool> taken(ends.size(), false);
        while (true) {
            double best = -0.5;
            int bi = -1, bj = -1;
            for (std::size_t i = 0; i < ends.size(); ++i)
                for (std::size_t j = i + 1; j < ends.size(); ++j) {
                    if (taken[i] || taken[j] || ends[i].edge == ends[j].edge) continue;
                    const Pt a = direction(ends[i]), b = direction(ends[j]);
                    const double straight = -(a.x * b.x + a.y * b.y);
                    if (straight > best) {
                        best = straight;
                        bi = int(i);
                        bj = int(j);
                    }
                }
            if (bi < 0) break;
            taken[std::size_t(bi)] = taken[std::size_t(bj)] = true;
            pairedWith[{ends[std::size_t(bi)].edge, ends[std::size_t(bi)].atB}] = ends[std::size_t(bj)];
            pairedWith[{ends[std::size_t(bj)].edge, ends[std::size_t(bj)].atB}] = ends[std::size_t(bi)];
        }
    }
    // Chains of edges into strokes, loose ends first, then what is left (closed chains).
    std::vector<bool> done(edges.size(), false);
    std::vector<std::vector<int>> chains;
    auto walk = [&](End start) {
        std::vector<int> chain;
        End cur = start;
        while (!done[cur.edge]) {
            done[cur.edge] = true;
            const Edge& e = edges[cur.edge];
            if (cur.atB)
                chain.insert(chain.end(), e.path.rbegin(), e.path.rend());
            else
                chain.insert(chain.end(), e.path.begin(), e.path.end());
            const auto next = pairedWith.find({cur.edge, !cur.atB});
            if (next == pairedWith.end()) break;
            cur = End{next->second.edge, next->second.atB};
        }
        if (chain.size() >= 2) chains.push_back(std::move(chain));
    };
    for (std::size_t k = 0; k < edges.size(); ++k)
        for (bool atB : {false, true})
            if (!edges[k].dropped && !done[k] && !pairedWith.contains({k, atB})) walk(End{k, atB});
    for (std::size_t k = 0; k < edges.size(); ++k)
        if (!edges[k].dropped && !done[k]) walk(End{k, false});
    // A dot thinned to one pixel.
    for (int i = 0; i < w * h; ++i)
        if (ink[std::size_t(i)] && degree[std::size_t(i)] == 0) chains.push_back({i});
    std::vector<Polyline> strokes;
    for (std::vector<int>& chain : chains) {
        const bool closed =
            chain.size() > 2 && (chain.front() == chain.back() ||
                                 (std::abs(chain.front() % w - chain.back() % w) <= 1 &&
                                  std::abs(chain.front() / w - chain.back() / w) <= 1 && chain.size() > 8));
        if (closed) {
            // A closed stroke starts at its top.
            chain.pop_back();
            const auto top = std::min_element(chain.begin(), chain.end(), [&](int a, int b) { return a / w < b / w; });
            std::rotate(chain.begin(), top, chain.end());
            chain.push_back(chain.front());
        } else if (chain.back() % w + chain.back() / w < chain.front() % w + chain.front() / w) {
            std::reverse(chain.begin(), chain.end());
        }
        // Smooth the pixel steps.
        Polyline s;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            double x = 0, y = 0, n = 0;
            for (int k = -2; k <= 2; ++k) {
                const std::ptrdiff_t j =
                    std::clamp<std::ptrdiff_t>(std::ptrdiff_t(i) + k, 0, std::ptrdiff_t(chain.size()) - 1);
                x += chain[std::size_t(j)] % w;
                y += chain[std::size_t(j)] / w;
                ++n;
            }
            if (i % 2 == 0 || i + 1 == chain.size()) s.push_back(Pt{x / n, y / n});
        }
        strokes.push_back(std::move(s));
    }
    std::sort(strokes.begin(), strokes.end(),
              [](const Polyline& a, const Polyline& b) { return a.front().x < b.front().x; });
    return strokes;
}

Hand tracedFont(const std::string& path, const std::string& name) {
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType does not start");
    FT_Face face;
    if (FT_New_Face(lib, path.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        throw std::runtime_error("cannot open the font " + path);
    }
    FT_Set_Pixel_Sizes(face, 0, 100);
    Hand hand{name, {}};
    double capPx = 0;
    for (const std::string& ch : readerCharacters()) {
        if (FT_Load_Char(face, FT_ULong(ch[0]), FT_LOAD_RENDER)) continue;
        const FT_Bitmap& bm = face->glyph->bitmap;
        if (bm.rows == 0 || bm.width == 0 || FT_Get_Char_Index(face, FT_ULong(ch[0])) == 0) continue;
        const int pad = 2, w = int(bm.width) + 2 * pad, h = int(bm.rows) + 2 * pad;
        std::vector<uint8_t> ink(std::size_t(w * h), 0);
        for (int y = 0; y < int(bm.rows); ++y)
            for (int x = 0; x < int(bm.width); ++x)
                ink[std::size_t((y + pad) * w + x + pad)] = bm.buffer[y * bm.pitch + x] >= 128;
        HandGlyph g;
        g.strokes = traceSkeleton(std::move(ink), w, h);
        const double left = face->glyph->bitmap_left - pad, top = face->glyph->bitmap_top + pad;
        for (Polyline& s : g.strokes)
            for (Pt& p : s) p = Pt{p.x + left, top - p.y}; // pixels above the baseline, y up
        g.advance = face->glyph->advance.x / 64.0;
        if (ch == "H") capPx = face->glyph->bitmap_top;
        if (!g.strokes.empty()) hand.glyphs[ch] = std::move(g);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (capPx <= 0) throw std::runtime_error(path + " has no H to measure");
    normalise(hand, 0, capPx, false);
    return hand;
}

std::vector<Polyline> vary(const HandGlyph& glyph, std::mt19937& rng, double amount, bool child) {
    std::vector<Polyline> strokes;
    for (const Polyline& s : glyph.strokes) strokes.push_back(densify(s, 0.02));
    // Corners lifted: a pen may stop at a sharp turn and start again (an m as stem and arches).
    if (uniform(rng, 0, 1) < 0.3 * amount) {
        std::vector<Polyline> split;
        for (const Polyline& s : strokes) {
            Polyline cur{s.front()};
            for (std::size_t i = 1; i + 1 < s.size(); ++i) {
                cur.push_back(s[i]);
                const std::size_t j = std::min(s.size() - 1, i + 3), k = i >= 3 ? i - 3 : 0;
                const double ax = s[i].x - s[k].x, ay = s[i].y - s[k].y, bx = s[j].x - s[i].x, by = s[j].y - s[i].y;
                const double cosTurn = (ax * bx + ay * by) / std::max(std::hypot(ax, ay) * std::hypot(bx, by), 1e-12);
                if (cosTurn < -0.5 && cur.size() > 4 && uniform(rng, 0, 1) < 0.6) {
                    split.push_back(cur);
                    cur = Polyline{s[i]};
                }
            }
            cur.push_back(s.back());
            split.push_back(cur);
        }
        strokes = std::move(split);
    }
    // Strokes joined: a child's pen runs on from one stroke into the next without lifting (a 4 or a
    // t in one go, an i's stem into its dot).
    if (child && strokes.size() > 1 && uniform(rng, 0, 1) < 0.15 * amount) {
        const std::size_t i = std::size_t(uniform(rng, 0, double(strokes.size() - 1)));
        Polyline joined = strokes[i];
        const Polyline bridge = densify({strokes[i].back(), strokes[i + 1].front()}, 0.02);
        joined.insert(joined.end(), bridge.begin() + 1, bridge.end());
        joined.insert(joined.end(), strokes[i + 1].begin() + 1, strokes[i + 1].end());
        strokes[i] = std::move(joined);
        strokes.erase(strokes.begin() + std::ptrdiff_t(i) + 1);
    }
    // A retraced stroke: the pen goes back over part of its path and on again (an n's or an r's
    // stem climbed back up before the arch, a 4's upright gone over twice).
    if (child && uniform(rng, 0, 1) < 0.15 * amount) {
        Polyline& s = strokes[std::size_t(uniform(rng, 0, double(strokes.size())))];
        if (s.size() > 8) {
            const std::size_t turn = std::size_t(uniform(rng, 0.3, 1.0) * double(s.size() - 1));
            const std::size_t back = std::max<std::size_t>(2, std::size_t(uniform(rng, 0.15, 0.5) * double(turn)));
            Polyline redone(s.begin(), s.begin() + std::ptrdiff_t(turn) + 1);
            for (std::size_t k = 1; k <= back; ++k) redone.push_back(s[turn - k]);
            for (std::size_t k = back; k-- > 1;) redone.push_back(s[turn - k]);
            redone.insert(redone.end(), s.begin() + std::ptrdiff_t(turn), s.end());
            s = std::move(redone);
        }
    }
    // Stroke order and direction.
    for (Polyline& s : strokes)
        if (uniform(rng, 0, 1) < 0.3 * amount) std::reverse(s.begin(), s.end());
    if (strokes.size() > 1 && uniform(rng, 0, 1) < 0.3 * amount) std::shuffle(strokes.begin(), strokes.end(), rng);
    // Dots and crossbars drawn apart from the rest: a stroke no other stroke's end meets and whose
    // own ends meet no other stroke (pieces of one path stay joined).
    auto near = [](const Pt& p, const Polyline& s) {
        for (const Pt& q : s)
            if (std::hypot(p.x - q.x, p.y - q.y) < 0.04) return true;
        return false;
    };
    std::vector<bool> loose(strokes.size(), strokes.size() > 1);
    for (std::size_t i = 0; i < strokes.size(); ++i)
        for (std::size_t j = 0; j < strokes.size() && loose[i]; ++j)
            if (i != j && (near(strokes[i].front(), strokes[j]) || near(strokes[i].back(), strokes[j]) ||
                           near(strokes[j].front(), strokes[i]) || near(strokes[j].back(), strokes[i])))
                loose[i] = false;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        if (!loose[i]) continue;
        const double ox = 0.04 * amount * normal(rng), oy = 0.04 * amount * normal(rng);
        for (Pt& p : strokes[i]) p = Pt{p.x + ox, p.y + oy};
    }
    // Slant, turn, width and height; then an elastic bend and a shaky pen.
    const double shear = uniform(rng, -0.28, 0.28) * amount, turn = uniform(rng, -0.08, 0.08) * amount;
    const double sx = std::exp(uniform(rng, -0.22, 0.22) * amount), sy = std::exp(uniform(rng, -0.1, 0.1) * amount);
    std::array<double, 12> wave;
    for (double& v : wave) v = uniform(rng, 0, 1);
    const double bend = 0.035 * amount;
    for (Polyline& s : strokes) {
        for (Pt& p : s) {
            double x = p.x * sx + shear * p.y * sy, y = p.y * sy;
            const double rx = x * std::cos(turn) - y * std::sin(turn), ry = x * std::sin(turn) + y * std::cos(turn);
            x = rx + bend * std::sin(2 * std::numbers::pi * (wave[0] * 1.5 * ry + wave[1] * 1.5 * rx + wave[2])) +
                bend * 0.5 * std::sin(2 * std::numbers::pi * (wave[3] * 3 * ry + wave[4]));
            y = ry + bend * std::sin(2 * std::numbers::pi * (wave[5] * 1.5 * rx + wave[6] * 1.5 * ry + wave[7])) +
                bend * 0.5 * std::sin(2 * std::numbers::pi * (wave[8] * 3 * rx + wave[9]));
            p = Pt{x + 0.005 * amount * normal(rng), y + 0.005 * amount * normal(rng)};
        }
    }
    return strokes;
}

HandGlyph withLooseLoops(const HandGlyph& glyph, std::mt19937& rng) {
    HandGlyph out = glyph;
    for (Polyline& raw : out.strokes) {
        Polyline s = densify(raw, 0.02);
        std::vector<double> at;
        const double length = arcLength(s, &at);
        if (s.size() < 12 || length < 0.5 || std::hypot(s.front().x - s.back().x, s.front().y - s.back().y) > 0.08)
            continue;
        const double choice = uniform(rng, 0, 1);
        if (choice < 0.35) {
            // Straight on across the start: a tail standing out of the loop.
            const Pt end = s.back(), before = s[s.size() - 4];
            const double d = std::max(std::hypot(end.x - before.x, end.y - before.y), 1e-9);
            const double run = uniform(rng, 0.06, 0.2);
            for (int k = 1; k <= 8; ++k)
                s.push_back(
                    Pt{end.x + (end.x - before.x) / d * run * k / 8, end.y + (end.y - before.y) / d * run * k / 8});
        } else if (choice < 0.65) {
            // Round again for a while, spiralling in or out.
            const double more = uniform(rng, 0.08, 0.25) * length;
            const Box box = boxOf({s});
            const Pt mid{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
            const double drift = uniform(rng, -0.3, 0.2); // towards the middle when negative
            const Polyline loop = s;
            for (std::size_t i = 1; i < loop.size() && at[i] <= more; ++i) {
                const double f = 1 + drift * at[i] / more;
                s.push_back(Pt{mid.x + (loop[i].x - mid.x) * f, mid.y + (loop[i].y - mid.y) * f});
            }
        } else {
            // Lifted short of the start: the loop left open.
            const double keep = length - uniform(rng, 0.04, 0.14) * length;
            while (s.size() > 8 && at[s.size() - 1] > keep) s.pop_back();
        }
        raw = std::move(s);
    }
    return out;
}

HandGlyph withStretchedEnds(const HandGlyph& glyph, std::mt19937& rng, const std::string& ch) {
    // A 7's bar drawn short, or a 1's flag drawn long, is the other digit's shape: those two keep
    // to their own side.
    const double shortest = ch == "7" ? -0.15 : -0.6, longest = ch == "1" ? 0.15 : 0.5;
    HandGlyph out = glyph;
    for (Polyline& raw : out.strokes) {
        if (uniform(rng, 0, 1) >= 0.4) continue;
        Polyline s = densify(raw, 0.02);
        if (s.size() < 12) continue;
        // Arc length along the stroke, and the turn at each point over a few points either side.
        std::vector<double> at;
        const double total = arcLength(s, &at);
        if (total <= 0) continue;
        auto sharp = [&](std::size_t i) {
            const std::size_t a = i >= 4 ? i - 4 : 0, b = std::min(s.size() - 1, i + 4);
            const double ax = s[i].x - s[a].x, ay = s[i].y - s[a].y, bx = s[b].x - s[i].x, by = s[b].y - s[i].y;
            return (ax * bx + ay * by) / std::max(std::hypot(ax, ay) * std::hypot(bx, by), 1e-12) < -0.3;
        };
        const double f = std::exp(uniform(rng, shortest, longest));
        const bool lead = uniform(rng, 0, 1) < 0.5;
        if (lead) {
            std::size_t c = 4;
            while (c + 4 < s.size() && at[c] < 0.45 * total && !sharp(c)) ++c;
            if (at[c] >= 0.45 * total || !sharp(c)) continue;
            for (std::size_t i = 0; i < c; ++i)
                s[i] = Pt{s[c].x + (s[i].x - s[c].x) * f, s[c].y + (s[i].y - s[c].y) * f};
        } else {
            std::size_t c = s.size() - 5;
            while (c > 4 && at[c] > 0.55 * total && !sharp(c)) --c;
            if (at[c] <= 0.55 * total || !sharp(c)) continue;
            for (std::size_t i = c + 1; i < s.size(); ++i)
                s[i] = Pt{s[c].x + (s[i].x - s[c].x) * f, s[c].y + (s[i].y - s[c].y) * f};
        }
        raw = std::move(s);
    }
    return out;
}

namespace {

// The index of the stroke of the glyph that spans most of its height, or none.
std::optional<std::size_t> tallestStroke(const HandGlyph& glyph) {
    std::optional<std::size_t> best;
    double height = 0;
    for (std::size_t i = 0; i < glyph.strokes.size(); ++i)
        if (const double h = boxOf({glyph.strokes[i]}).height(); h > height) {
            height = h;
            best = i;
        }
    return best;
}

// A 1: the hand's own stem, from its top to its bottom, without its foot, with a flag into its top
// (a fifth of the time none), straight or curling over into the stem. No foot is added: a flag and
// a foot make a 1 too like a hand's 2 drawn in two strokes.
HandGlyph formOfOne(const HandGlyph& glyph, std::mt19937& rng, bool overTheTop) {
    const auto tallest = tallestStroke(glyph);
    if (!tallest) return glyph;
    const Polyline s = densify(glyph.strokes[*tallest], 0.02);
    const auto [low, high] =
        std::minmax_element(s.begin(), s.end(), [](const Pt& a, const Pt& b) { return a.y < b.y; });
    const double height = high->y - low->y;
    if (height < 0.5) return glyph;
    Polyline stem;
    if (high < low)
        stem.assign(high, low + 1);
    else
        stem.assign(std::make_reverse_iterator(high + 1), std::make_reverse_iterator(low));
    Polyline first;
    if (uniform(rng, 0, 1) < 0.8) {
        // Rising at 20 to 60 degrees: flatter than that it is a 7's bar.
        const double angle = uniform(rng, 20, 60) * std::numbers::pi / 180, length = uniform(rng, 0.1, 0.55) * height;
        const double bow = uniform(rng, -0.08, 0.08) * length;
        const Pt top = stem.front();
        // Now and then the flag climbs to the top short of the stem and runs along it, nearly
        // flat, before it turns down: a 7's bar with a rising stub before it would start higher.
        const bool along = overTheTop && uniform(rng, 0, 1) < 0.5;
        const double run = along ? uniform(rng, 0.1, 0.3) * height : 0;
        const Pt over{top.x - run, top.y - (along ? uniform(rng, -0.02, 0.05) * height : 0)};
        const Pt from{over.x - length * std::cos(angle), over.y - length * std::sin(angle)};
        for (int k = 0; k < 10; ++k) {
            const double t = k / 10.0, lift = bow * std::sin(std::numbers::pi * t);
            first.push_back(Pt{from.x + (over.x - from.x) * t - lift * std::sin(angle),
                               from.y + (over.y - from.y) * t + lift * std::cos(angle)});
        }
        for (int k = 0; along && k < 10; ++k)
            first.push_back(Pt{over.x + (top.x - over.x) * k / 10.0, over.y + (top.y - over.y) * k / 10.0});
        if (uniform(rng, 0, 1) < 0.5) {
            // The corner rounded: the flag curls over into the stem.
            const double r = uniform(rng, 0.3, 0.8) * std::min(length, 0.3 * height);
            std::vector<double> along;
            const double stemLength = arcLength(stem, &along);
            std::size_t down = 0;
            while (down + 1 < stem.size() && along[down] < std::min(r, 0.5 * stemLength)) ++down;
            while (first.size() > 1 && std::hypot(first.back().x - top.x, first.back().y - top.y) < r) first.pop_back();
            const Pt a = first.back(), b = stem[down];
            const Pt c{top.x, top.y + 0.3 * r};
            for (int k = 1; k < 8; ++k) {
                const double t = k / 8.0;
                first.push_back(Pt{(1 - t) * (1 - t) * a.x + 2 * t * (1 - t) * c.x + t * t * b.x,
                                   (1 - t) * (1 - t) * a.y + 2 * t * (1 - t) * c.y + t * t * b.y});
            }
            stem.erase(stem.begin(), stem.begin() + std::ptrdiff_t(down));
        }
    }
    HandGlyph out{{}, glyph.advance};
    first.insert(first.end(), stem.begin(), stem.end());
    out.strokes.push_back(std::move(first));
    return out;
}

// A 6: its back (from the top to the loop's left, where the back meets the loop) straightened or
// bowed, and half the time the end of the loop left off. A straightened back leans forward at
// least a little, as a 6's does: upright, it is a b.
HandGlyph formOfSix(const HandGlyph& glyph, std::mt19937& rng) {
    const auto tallest = tallestStroke(glyph);
    if (!tallest) return glyph;
    Polyline s = densify(glyph.strokes[*tallest], 0.02);
    const Box box = boxOf({s});
    const double height = box.height();
    if (height < 0.5 || s.size() < 20) return glyph;
    // Drawn from the top down.
    if (s.back().y > s.front().y) std::reverse(s.begin(), s.end());
    if (s.front().y < box.bottom + 0.6 * height) return glyph;
    const std::size_t lowest = std::size_t(
        std::min_element(s.begin(), s.end(), [](const Pt& a, const Pt& b) { return a.y < b.y; }) - s.begin());
    std::size_t turn = 0;
    for (std::size_t i = 1; i <= lowest; ++i)
        if (s[i].y < box.bottom + 0.45 * height && (turn == 0 || s[i].x < s[turn].x)) turn = i;
    if (turn < 4) return glyph;
    std::vector<double> along;
    arcLength(s, &along);
    const Pt b = s[turn];
    Pt a = s.front();
    const double straight = uniform(rng, 0, 1) < 0.7 ? uniform(rng, 0.6, 1.0) : 0;
    const double bow = straight > 0 ? 0 : uniform(rng, -0.06, 0.1) * height;
    if (straight > 0 && a.x - b.x < 0.15 * (a.y - b.y)) a.x = b.x + uniform(rng, 0.15, 0.35) * (a.y - b.y);
    const double len = std::max(std::hypot(b.x - a.x, b.y - a.y), 1e-9);
    const double dx = (b.x - a.x) / len, dy = (b.y - a.y) / len; // the way down the back
    const Pt start = s.front();
    for (std::size_t i = 0; i < turn; ++i) {
        const double t = along[i] / along[turn];
        // The top moved forward carries the back with it, less and less towards the loop.
        Pt p{s[i].x + (a.x - start.x) * (1 - t), s[i].y};
        const Pt line{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        p = Pt{p.x + (line.x - p.x) * straight, p.y + (line.y - p.y) * straight};
        // Bowed out to the right of the way down, which is the back's outside.
        const double out = bow * std::sin(std::numbers::pi * t);
        s[i] = Pt{p.x + out * dy, p.y - out * dx};
    }
    if (uniform(rng, 0, 1) < 0.5) {
        const double keep = along.back() - uniform(rng, 0.08, 0.25) * (along.back() - along[turn]);
        while (s.size() > turn + 4 && along[s.size() - 1] > keep) s.pop_back();
    }
    HandGlyph out = glyph;
    out.strokes[*tallest] = std::move(s);
    return out;
}

} // namespace

namespace {

// A 4 written open (an L whose upright does not meet the stem's top) or closed (a triangle), a 7
// crossed, and a 9 with a straight stem or a tail that curls, in the box of the hand's own digit:
// many hands write the other form of the one a font draws.
HandGlyph formOfFour(const HandGlyph& glyph, std::mt19937& rng) {
    const Box b = boxOf(glyph.strokes);
    if (b.width() <= 0 || b.height() <= 0) return glyph;
    auto at = [&](double fx, double fy) { return Pt{b.left + fx * b.width(), b.bottom + fy * b.height()}; };
    // The bar low or high (a high bar, up to nearly three quarters of the height, leaves a small
    // arm over a long stem), ending at the stem or running past it.
    const double bar = uniform(rng, 0, 1) < 0.7 ? uniform(rng, 0.25, 0.55) : uniform(rng, 0.55, 0.72);
    const double stem = uniform(rng, 0.58, 0.78);
    const double end = std::min(1.0, stem + uniform(rng, 0.05, 0.4));
    HandGlyph out = glyph;
    out.strokes.clear();
    if (uniform(rng, 0, 1) < 0.5) {
        // Open: down the left, along the bar; the stem apart, its top at the arm's or above it.
        const double arm = uniform(rng, std::max(0.75, bar + 0.2), 1.0);
        out.strokes.push_back(densify({at(uniform(rng, 0.05, 0.35), arm), at(0.0, bar), at(end, bar)}, 0.02));
        out.strokes.push_back(densify({at(stem, uniform(rng, 0.8, 1.0)), at(stem, 0.0)}, 0.02));
    } else {
        // Closed: from the stem's top down to the left and along the bar, then the stem.
        out.strokes.push_back(densify({at(stem, 1.0), at(0.0, bar), at(end, bar)}, 0.02));
        out.strokes.push_back(densify({at(stem, 1.0), at(stem, 0.0)}, 0.02));
    }
    return out;
}

// A 7 crossed, as many hands write it: the hand's own 7 with a short bar through its stem about
// halfway down, flat or tilted a little, drawn after the 7.
HandGlyph formOfSeven(const HandGlyph& glyph, std::mt19937& rng) {
    const Box b = boxOf(glyph.strokes);
    const auto tallest = tallestStroke(glyph);
    if (!tallest || b.width() <= 0 || b.height() <= 0) return glyph;
    // Where the stem passes the crossing's height, below the top bar.
    const double height = b.bottom + uniform(rng, 0.35, 0.6) * b.height();
    const Polyline s = densify(glyph.strokes[*tallest], 0.02);
    const Pt* cross = nullptr;
    for (const Pt& p : s)
        if (p.y < b.bottom + 0.75 * b.height() && (!cross || std::abs(p.y - height) < std::abs(cross->y - height)))
            cross = &p;
    if (!cross || std::abs(cross->y - height) > 0.1 * b.height()) return glyph;
    const double length = uniform(rng, 0.3, 0.65) * std::max(b.width(), 0.5 * b.height());
    const double before = uniform(rng, 0.3, 0.6) * length, rise = uniform(rng, -0.05, 0.15) * length;
    HandGlyph out = glyph;
    out.strokes.push_back(densify({Pt{cross->x - before, cross->y - rise * before / length},
                                   Pt{cross->x + length - before, cross->y + rise * (length - before) / length}},
                                  0.02));
    return out;
}

HandGlyph formOfNine(const HandGlyph& glyph, std::mt19937& rng) {
    const Box b = boxOf(glyph.strokes);
    if (b.width() <= 0 || b.height() <= 0) return glyph;
    auto at = [&](double fx, double fy) { return Pt{b.left + fx * b.width(), b.bottom + fy * b.height()}; };
    const double loopBottom = uniform(rng, 0.45, 0.6);
    Polyline s;
    // The loop, anticlockwise from its right side, as a pen writes a 9.
    const double cx = 0.5, cy = (1 + loopBottom) / 2, rx = 0.5, ry = (1 - loopBottom) / 2;
    for (int k = 0; k <= 24; ++k) {
        const double a = 2 * std::numbers::pi * k / 24.0;
        s.push_back(at(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
    // Then the stem: straight down, or curling to the left at its foot.
    const bool curl = uniform(rng, 0, 1) < 0.5;
    s.push_back(at(1.0, loopBottom * 0.5));
    if (curl) {
        s.push_back(at(0.85, 0.08));
        s.push_back(at(0.55, 0.0));
        s.push_back(at(0.25, 0.1));
    } else {
        s.push_back(at(uniform(rng, 0.85, 1.0), 0.0));
    }
    HandGlyph out = glyph;
    out.strokes = {densify(s, 0.02)};
    return out;
}

} // namespace

HandGlyph withDigitForm(const std::string& ch, const HandGlyph& glyph, std::mt19937& rng, bool overTheTop) {
    if (ch == "1") return formOfOne(glyph, rng, overTheTop);
    if (ch == "6") return formOfSix(glyph, rng);
    if (ch == "4" && uniform(rng, 0, 1) < 0.5) return formOfFour(glyph, rng);
    if (ch == "9" && uniform(rng, 0, 1) < 0.4) return formOfNine(glyph, rng);
    if (ch == "7" && uniform(rng, 0, 1) < 0.4) return formOfSeven(glyph, rng);
    return glyph;
}

namespace {

// A caret as hands make it: from a small flat tick to a tall hat, narrow or wide, tilted, its foot
// from a little over the small letters to above the digits.
void asCaret(std::vector<Polyline>& strokes, std::mt19937& rng) {
    const Box b = boxOf(strokes);
    if (b.empty || b.width() <= 0) return;
    const double w = uniform(rng, 0.12, 0.45), h = w * uniform(rng, 0.25, 0.9), foot = uniform(rng, 0.6, 1.0);
    const double tilt = uniform(rng, -0.3, 0.3), cx = w / 2, cy = foot + h / 2;
    for (Polyline& s : strokes)
        for (Pt& p : s) {
            const double x = (p.x - b.left) / b.width() * w - cx,
                         y = (b.height() > 0 ? (p.y - b.bottom) / b.height() * h : h / 2) + foot - cy;
            p = Pt{cx + x * std::cos(tilt) - y * std::sin(tilt), cy + x * std::sin(tilt) + y * std::cos(tilt)};
        }
}

// A capital that is its small letter written larger (`capital` and `small` the tops of the two
// over the baseline in the hand), drawn taller or shorter about its foot, though always clearly
// above the small one.
void capitalHeight(std::vector<Polyline>& strokes, double capital, double small, std::mt19937& rng) {
    if (capital <= 0 || small <= 0) return;
    const double f = std::max(uniform(rng, 0.8, 1.12), std::min(1.0, 1.25 * small / capital));
    const Box b = boxOf(strokes);
    for (Polyline& s : strokes)
        for (Pt& p : s) p = Pt{b.left + (p.x - b.left) * f, b.bottom + (p.y - b.bottom) * f};
}

} // namespace

std::vector<Polyline> writeLine(const Hand& hand, const std::string& text, std::mt19937& rng, double size,
                                std::vector<std::size_t>* glyphStarts, bool child, bool forms) {
    std::vector<Polyline> out;
    double x = 0;
    const double lineSize = size * std::exp(uniform(rng, -0.15, 0.15));
    const double slant = uniform(rng, -0.25, 0.3);
    // A child's line: the size drifts along it, the baseline wanders, and now and then the letters
    // crowd until they touch.
    double drift = 0, wander = 0, phase = 0;
    bool crowded = false;
    if (child) {
        drift = uniform(rng, -0.06, 0.06);
        wander = uniform(rng, 0, 0.06);
        phase = uniform(rng, 0, 6.3);
        crowded = uniform(rng, 0, 1) < 0.25;
    }
    // A power: smaller, its foot about half a digit up.
    bool raised = false, tuck = false;
    double raisedSize = 1, raisedLift = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '^' && at + 1 < text.size() && text[at + 1] == '{') {
            raised = true;
            raisedSize = uniform(rng, 0.5, 0.7);
            raisedLift = uniform(rng, 0.45, 0.7);
            ++at;
            continue;
        }
        if (c == '}' && raised) {
            raised = false;
            continue;
        }
        if (c == ' ') {
            x += uniform(rng, 0.6, 0.85);
            continue;
        }
        const auto g = hand.glyphs.find(std::string(1, c));
        if (g == hand.glyphs.end()) continue;
        if (glyphStarts) glyphStarts->push_back(out.size());
        std::vector<Polyline> strokes;
        if (forms) {
            HandGlyph glyph = g->second;
            if (uniform(rng, 0, 1) < 0.4) glyph = withStretchedEnds(glyph, rng, g->first);
            if (uniform(rng, 0, 1) < 0.5) glyph = withDigitForm(g->first, glyph, rng);
            if (uniform(rng, 0, 1) < 0.4) glyph = withLooseLoops(glyph, rng);
            strokes = vary(glyph, rng, 1.0, child);
            if (c == '^' && uniform(rng, 0, 1) < 0.7) {
                asCaret(strokes, rng);
                // Set close to the letter it raises, or with the power tucked under its end.
                if (uniform(rng, 0, 1) < 0.35) x -= uniform(rng, 0.08, 0.25);
                tuck = uniform(rng, 0, 1) < 0.35;
            } else if (std::isupper(static_cast<unsigned char>(c)) &&
                       std::strchr(kCapitalsBySize, std::tolower(static_cast<unsigned char>(c)))) {
                const auto small = hand.glyphs.find(std::string(1, char(std::tolower(c))));
                if (small != hand.glyphs.end() && uniform(rng, 0, 1) < 0.5)
                    capitalHeight(strokes, boxOf(g->second.strokes).top, boxOf(small->second.strokes).top, rng);
            }
        } else {
            strokes = vary(g->second, rng, 1.0, child);
        }
        const Box b = boxOf(strokes);
        const double grow = std::exp(drift * x) * (raised ? raisedSize : 1.0);
        const double lift =
            uniform(rng, -0.03, 0.03) + wander * std::sin(phase + 1.3 * x) + (raised ? raisedLift : 0.0);
        const double lean = raised ? slant * raisedLift : 0.0; // a power leans with the line it stands above
        for (Polyline& s : strokes) {
            for (Pt& p : s)
                p = Pt{(x + (p.x - b.left) * grow + slant * p.y * grow + lean) * lineSize,
                       (p.y * grow + lift) * lineSize};
            out.push_back(std::move(s));
        }
        x += b.width() * grow +
             (crowded ? uniform(rng, -0.03, 0.08) : uniform(rng, 0.12, 0.22)) * (raised ? raisedSize : 1.0);
        if (tuck) {
            x -= b.width() * grow * uniform(rng, 0.2, 0.6) + 0.15;
            tuck = false;
        }
    }
    return out;
}

Hand loadHand(const std::string& name, const std::string& hershey, const std::string& fonts) {
    if (name == "quirn") return ourFont();
    const std::filesystem::path jhf = std::filesystem::path(hershey) / (name + ".jhf");
    if (std::filesystem::exists(jhf)) return hersheyFont(jhf.string(), name);
    const std::filesystem::path woff =
        std::filesystem::path(fonts) / name / "files" / (name + "-latin-400-normal.woff");
    if (std::filesystem::exists(woff)) return tracedFont(woff.string(), name);
    throw std::runtime_error("no hand named " + name + " (looked for " + jhf.string() + " and " + woff.string() + ")");
}

} // namespace quirn::inktrain
