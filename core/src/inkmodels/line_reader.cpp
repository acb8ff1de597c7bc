#include "inkmodels/line_reader.h"

#include "inkmodels/ink_router.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

namespace quirn::core::inkmodels {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPrune = 10;  // nats below a frame's best answer an answer is no longer tried
constexpr double kFloor = -14; // nor one less likely than this
constexpr int kLexiconBeam = 24;
constexpr double kCapitalRise = 1.7; // how far a capital stands above the baseline, in x-heights, at the least

double lse(double a, double b) {
    if (a == -kInf) return b;
    if (b == -kInf) return a;
    return std::max(a, b) + std::log1p(std::exp(-std::abs(a - b)));
}

bool isLetter(const std::string& ch) {
    return ch.size() == 1 && std::isalpha(static_cast<unsigned char>(ch[0]));
}
bool isUpper(const std::string& ch) {
    return ch.size() == 1 && std::isupper(static_cast<unsigned char>(ch[0]));
}

// The classes worth trying at frame t.
std::vector<int> candidatesAt(const LineFrames& f, int t) {
    float top = -std::numeric_limits<float>::infinity();
    for (int c = 1; c < f.classes; ++c) top = std::max(top, f.at(t, c));
    std::vector<int> out;
    for (int c = 1; c < f.classes; ++c) {
        const float v = f.at(t, c);
        if (v >= top - kPrune && v > kFloor) out.push_back(c);
    }
    return out;
}

// The frames each token of `tokens` takes on the likeliest path through `f` between frames `from`
// and `to` (inclusive): a pair (first, last) per token. Empty when no path fits.
std::vector<std::pair<int, int>> align(const LineFrames& f, const std::vector<int>& tokens, int from, int to) {
    const int n = int(tokens.size()), states = 2 * n + 1, frames = to - from + 1;
    if (n == 0 || frames < n) return {};
    auto label = [&](int s) { return s % 2 == 0 ? 0 : tokens[std::size_t(s / 2)]; };
    std::vector<double> score(std::size_t(states), -kInf);
    std::vector<double> next(static_cast<std::size_t>(states));
    std::vector<int> back(std::size_t(frames) * std::size_t(states), -1);
    score[0] = f.at(from, 0);
    score[1] = f.at(from, label(1));
    for (int t = 1; t < frames; ++t) {
        for (int s = 0; s < states; ++s) {
            double best = score[std::size_t(s)];
            int arg = s;
            if (s >= 1 && score[std::size_t(s - 1)] > best) {
                best = score[std::size_t(s - 1)];
                arg = s - 1;
            }
            if (s >= 2 && s % 2 == 1 && label(s) != label(s - 2) && score[std::size_t(s - 2)] > best) {
                best = score[std::size_t(s - 2)];
                arg = s - 2;
            }
            next[std::size_t(s)] = best == -kInf ? -kInf : best + f.at(from + t, label(s));
            back[std::size_t(t) * std::size_t(states) + std::size_t(s)] = arg;
        }
        std::swap(score, next);
    }
    int s = score[std::size_t(states - 1)] >= score[std::size_t(states - 2)] ? states - 1 : states - 2;
    if (score[std::size_t(s)] == -kInf) return {};
    std::vector<std::pair<int, int>> out(std::size_t(n), {-1, -1});
    for (int t = frames - 1; t >= 0; --t) {
        if (s % 2 == 1) {
            auto& span = out[std::size_t(s / 2)];
            span.first = from + t;
            if (span.second < 0) span.second = from + t;
        }
        if (t > 0) s = back[std::size_t(t) * std::size_t(states) + std::size_t(s)];
    }
    return out;
}

// The log-likelihood of `tokens` (all paths) in frames from..to: CTC's forward sum.
double pathScore(const LineFrames& f, const std::vector<int>& tokens, int from, int to) {
    const int n = int(tokens.size()), states = 2 * n + 1;
    if (n == 0 || to - from + 1 < n) return -kInf;
    auto label = [&](int s) { return s % 2 == 0 ? 0 : tokens[std::size_t(s / 2)]; };
    std::vector<double> a(std::size_t(states), -kInf);
    std::vector<double> b(static_cast<std::size_t>(states));
    a[0] = f.at(from, 0);
    a[1] = f.at(from, label(1));
    for (int t = from + 1; t <= to; ++t) {
        for (int s = 0; s < states; ++s) {
            double v = a[std::size_t(s)];
            if (s >= 1) v = lse(v, a[std::size_t(s - 1)]);
            if (s >= 2 && s % 2 == 1 && label(s) != label(s - 2)) v = lse(v, a[std::size_t(s - 2)]);
            b[std::size_t(s)] = v + f.at(t, label(s));
        }
        std::swap(a, b);
    }
    return lse(a[std::size_t(states - 1)], a[std::size_t(states - 2)]);
}

// Small letters that keep between the baseline and the x-height, neither rising nor hanging.
bool isShortLetter(const std::string& ch) {
    return ch.size() == 1 && std::strchr("acemnorsuvwxz", ch[0]) != nullptr;
}

// Small letters whose capital differs from them mostly in standing taller (C and c, S and s, P
// and p, ...): nothing of them rises above the x-height, where their capital stands a capital
// high. Letters with a rising stroke or a dot (b, d, f, h, i, j, k, l, t) stand tall either way.
bool risesAsCapital(const std::string& ch) {
    return ch.size() == 1 && std::strchr("acegmnopqrsuvwxyz", ch[0]) != nullptr;
}

double middleOf(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

// The first letter of a word read small, though it stands a capital high over the short letters
// around it, is that capital. In many hands the C, P, S or W that starts a sentence is written as
// its small letter is, only larger, and the network, which sees each line scaled to its own
// height, often takes it small.
void capitalsByHeight(ReadLine& line) {
    for (std::size_t w = 0; w < line.wordStarts.size(); ++w) {
        const std::size_t first = line.wordStarts[w];
        ReadGlyph& g = line.glyphs[first];
        if (!risesAsCapital(g.ch) || g.box.empty) continue;
        // The x-height from the line's other short letters. The letter just after is left out: the
        // network's answer for it comes a little after its ink, so its share of the ink may hold a
        // piece of this one.
        std::vector<double> tops, bottoms;
        for (std::size_t i = 0; i < line.glyphs.size(); ++i)
            if (i != first && i != first + 1 && isShortLetter(line.glyphs[i].ch) && !line.glyphs[i].box.empty) {
                tops.push_back(line.glyphs[i].box.top);
                bottoms.push_back(line.glyphs[i].box.bottom);
            }
        if (tops.empty()) continue;
        const double base = middleOf(bottoms), xHeight = middleOf(tops) - base;
        if (xHeight <= 0) continue;
        if (g.box.top - base >= kCapitalRise * xHeight)
            g.ch = std::string(1, char(std::toupper(static_cast<unsigned char>(g.ch[0]))));
    }
}

// The lexicon as a tree of letters, the children of a node side by side.
struct LineReader::Lexicon {
    struct Node {
        int firstEdge = 0, edges = 0;
        int parent = -1, letter = -1; // the node above and the letter (0..25) on the way down
        bool word = false;
    };
    struct Edge {
        int letter; // 0..25
        int child;
    };
    std::vector<Node> nodes;
    std::vector<Edge> edges;

    std::string spell(int node) const {
        std::string out;
        for (; node > 0; node = nodes[std::size_t(node)].parent)
            out.insert(out.begin(), char('a' + nodes[std::size_t(node)].letter));
        return out;
    }

    explicit Lexicon(std::vector<std::string> words) {
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        nodes.push_back({});
        build(0, words, 0, words.size(), 0);
    }
    void build(int node, const std::vector<std::string>& words, std::size_t lo, std::size_t hi, std::size_t depth) {
        if (lo < hi && words[lo].size() == depth) {
            nodes[std::size_t(node)].word = true;
            ++lo;
        }
        // Children first, side by side, then their subtrees.
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        for (std::size_t i = lo; i < hi;) {
            std::size_t j = i;
            while (j < hi && words[j][depth] == words[i][depth]) ++j;
            ranges.emplace_back(i, j);
            i = j;
        }
        nodes[std::size_t(node)].firstEdge = int(edges.size());
        nodes[std::size_t(node)].edges = int(ranges.size());
        for (const auto& [i, j] : ranges) {
            nodes.push_back({0, 0, node, words[i][depth] - 'a', false});
            edges.push_back({words[i][depth] - 'a', int(nodes.size()) - 1});
        }
        for (std::size_t r = 0; r < ranges.size(); ++r)
            build(edges[std::size_t(nodes[std::size_t(node)].firstEdge) + r].child, words, ranges[r].first,
                  ranges[r].second, depth + 1);
    }
};

LineReader::LineReader(LineNet net, const std::vector<std::string>& allowed, CharModel lm, ReaderOptions options)
    : net_(std::move(net)), lm_(std::move(lm)), options_(options) {
    const auto& classes = net_.classes();
    allowed_.assign(classes.size(), false);
    allowed_[0] = true;
    for (std::size_t i = 1; i < classes.size(); ++i) {
        const std::string& c = classes[i];
        if (c == " ")
            allowed_[i] = !options_.math;
        else if (c == "^{" || c == "}")
            allowed_[i] = options_.math;
        else
            allowed_[i] = allowed.empty() || std::find(allowed.begin(), allowed.end(), c) != allowed.end();
    }
    space_ = raise_ = lower_mark_ = -1;
    costs_.classes = classes.size();
    costs_.start.assign(classes.size(), 0);
    costs_.end.assign(classes.size(), 0);
    costs_.bracket.assign(classes.size(), 0);
    costs_.after.assign(classes.size() * classes.size(), 0);
    for (std::size_t i = 1; i < classes.size(); ++i) {
        if (classes[i] == " ") space_ = int(i);
        if (classes[i] == "^{") raise_ = int(i);
        if (classes[i] == "}") lower_mark_ = int(i);
        costs_.start[i] = lm_.start(classes[i]);
        costs_.end[i] = lm_.end(classes[i]);
        costs_.bracket[i] = lm_.bracket(classes[i]);
        for (std::size_t k = 1; k < classes.size(); ++k)
            costs_.after[i * classes.size() + k] = lm_.after(classes[i], classes[k]);
    }
    lower_.assign(26, -1);
    upper_.assign(26, -1);
    for (std::size_t i = 1; i < classes.size(); ++i)
        if (allowed_[i] && isLetter(classes[i])) {
            const char c = classes[i][0];
            (std::islower(static_cast<unsigned char>(c)) ? lower_ : upper_)[std::size_t(std::tolower(c) - 'a')] =
                int(i);
        }
    if (lm_.hasLexicon() && !options_.math) {
        std::vector<std::string> words;
        for (std::size_t n = 2; n <= CharModel::kLongestWord; ++n)
            for (const std::string& w : lm_.wordsOfLength(n)) words.push_back(w);
        lexicon_ = std::make_unique<Lexicon>(std::move(words));
    }
}

LineReader::~LineReader() = default;

namespace {

// A hypothesis of the beam search: the tokens so far are a node of the prefix tree.
struct Hyp {
    int node = 0;
    double pb = -kInf, pnb = -kInf;
    double lm = 0; // character model cost so far, weighted, in nats
    int open = 0;  // brackets open in the word
    bool raised = false;
    int lastChar = -1;  // the word's last character (class), -1 at a word's start
    int lastToken = -1; // the last token, -1 for none
    double total() const { return lse(pb, pnb) - lm; }
};

// Every token sequence the search has made, each as (its sequence less the last token, the last
// token): a hypothesis is one number, and two paths to the same sequence meet at one node.
struct PrefixTree {
    std::vector<int> parent{-1}, token{-1};
    std::unordered_map<uint64_t, int> children;
    int child(int node, int tok) {
        const uint64_t key = (uint64_t(uint32_t(node)) << 16) | uint64_t(uint32_t(tok));
        const auto [it, made] = children.emplace(key, int(parent.size()));
        if (made) {
            parent.push_back(node);
            token.push_back(tok);
        }
        return it->second;
    }
    std::vector<int> tokens(int node) const {
        std::vector<int> out;
        for (; node > 0; node = parent[std::size_t(node)]) out.push_back(token[std::size_t(node)]);
        std::reverse(out.begin(), out.end());
        return out;
    }
};

} // namespace

ReadLine LineReader::read(const std::vector<Polyline>& input) const {
    ReadLine line;
    std::vector<Polyline> strokes;
    for (const Polyline& s : input)
        if (!s.empty()) strokes.push_back(s);
    if (strokes.empty()) return line;
    const LineImage img = lineImage(strokes);
    const LineFrames f = net_.run(img, allowed_);
    if (f.count == 0) return line;
    const double lmWeight = net_.decode().lmWeight;
    const std::size_t beam = std::size_t(net_.decode().beam);
    const int space = space_;

    // The hypothesis `h` with class k appended; false when the character model rules it out.
    auto extend = [&](const Hyp& h, int k, Hyp& out) {
        out = h;
        out.lastToken = k;
        if (k == space) {
            if (h.lastChar < 0) return false; // no space before a word nor two side by side
            out.lm += lmWeight * (costs_.end[std::size_t(h.lastChar)] + lm_.unclosed() * h.open);
            out.open = 0;
            out.lastChar = -1;
            return true;
        }
        if (k == raise_) {
            if (h.raised || h.lastChar < 0) return false;
            out.raised = true;
            return true;
        }
        if (k == lower_mark_) {
            if (!h.raised) return false;
            out.raised = false;
            return true;
        }
        double cost = h.lastChar < 0 ? costs_.start[std::size_t(k)]
                                     : costs_.after[std::size_t(h.lastChar) * costs_.classes + std::size_t(k)];
        const int b = costs_.bracket[std::size_t(k)];
        if (b < 0) {
            if (out.open == 0)
                cost += lm_.unopened();
            else
                --out.open;
        } else if (b > 0) {
            ++out.open;
        }
        out.lm += lmWeight * cost;
        out.lastChar = k;
        return true;
    };

    // Prefix beam search over the frames.
    PrefixTree tree;
    std::vector<Hyp> beams(1);
    beams[0].pb = 0;
    std::vector<int> slotOf; // by tree node: its place in `next`, or -1
    std::vector<Hyp> next;
    for (int t = 0; t < f.count; ++t) {
        next.clear();
        auto slot = [&](const Hyp& h) -> Hyp& {
            if (slotOf.size() < tree.parent.size()) slotOf.resize(tree.parent.size() * 2, -1);
            int& at = slotOf[std::size_t(h.node)];
            if (at >= 0) return next[std::size_t(at)];
            at = int(next.size());
            next.push_back(h);
            next.back().pb = next.back().pnb = -kInf;
            return next.back();
        };
        const std::vector<int> cands = candidatesAt(f, t);
        const double blank = f.at(t, 0);
        for (const Hyp& h : beams) {
            const double all = lse(h.pb, h.pnb);
            {
                Hyp& same = slot(h);
                same.pb = lse(same.pb, all + blank);
                if (h.lastToken >= 0) same.pnb = lse(same.pnb, h.pnb + f.at(t, h.lastToken));
            }
            for (int k : cands) {
                Hyp grown;
                if (!extend(h, k, grown)) continue;
                const double from = k == h.lastToken ? h.pb : all;
                if (from == -kInf) continue;
                grown.node = tree.child(h.node, k);
                Hyp& g = slot(grown);
                g.pnb = lse(g.pnb, from + f.at(t, k));
            }
        }
        for (const Hyp& h : next) slotOf[std::size_t(h.node)] = -1;
        if (next.size() > beam) {
            std::nth_element(next.begin(), next.begin() + std::ptrdiff_t(beam), next.end(),
                             [](const Hyp& a, const Hyp& b) { return a.total() > b.total(); });
            next.resize(beam);
        }
        std::swap(beams, next);
    }
    // The line's end closes its last word.
    const Hyp* best = nullptr;
    double bestScore = -kInf;
    for (const Hyp& h : beams) {
        double end = h.total();
        if (h.lastChar >= 0) end -= lmWeight * (costs_.end[std::size_t(h.lastChar)] + lm_.unclosed() * h.open);
        if (h.lastToken == space) end = -kInf;
        if (end > bestScore) {
            bestScore = end;
            best = &h;
        }
    }
    if (!best || best->node == 0) return line;
    std::vector<int> tokens = tree.tokens(best->node);
    std::vector<std::pair<int, int>> spans = align(f, tokens, 0, f.count - 1);
    if (spans.empty()) return line;

    if (!options_.math) {
        const std::vector<int> letters = lettersForEquals(f, tokens, spans, space);
        if (letters != tokens) {
            tokens = letters;
            spans = align(f, tokens, 0, f.count - 1);
            if (spans.empty()) return line;
        }
    }
    if (lexicon_) {
        const std::vector<int> settled = settleWords(f, tokens, spans, space);
        if (settled != tokens) {
            tokens = settled;
            spans = align(f, tokens, 0, f.count - 1);
            if (spans.empty()) return line;
        }
    }
    ReadLine out = lineOf(f, tokens, spans, img, strokes, space);
    if (!options_.math && std::find(upper_.begin(), upper_.end(), -1) == upper_.end()) capitalsByHeight(out);
    return out;
}

std::pair<int, double> LineReader::bestKnownWord(const LineFrames& f, int from, int to) const {
    // A small letter and its capital count as one letter here.
    auto letterLp = [&](int t, int letter) {
        double v = -kInf;
        if (lower_[std::size_t(letter)] >= 0) v = lse(v, f.at(t, lower_[std::size_t(letter)]));
        if (upper_[std::size_t(letter)] >= 0) v = lse(v, f.at(t, upper_[std::size_t(letter)]));
        return v;
    };
    struct Beam {
        int node;
        double pb, pnb;
        double total() const { return lse(pb, pnb); }
    };
    const auto& nodes = lexicon_->nodes;
    const auto& edges = lexicon_->edges;
    auto prune = [](std::vector<Beam>& v) {
        std::sort(v.begin(), v.end(), [](const Beam& a, const Beam& b) { return a.total() > b.total(); });
        if (v.size() > std::size_t(kLexiconBeam)) v.resize(std::size_t(kLexiconBeam));
    };
    std::vector<Beam> beams{{0, f.at(from, 0), -kInf}};
    for (int e = 0; e < nodes[0].edges; ++e) {
        const auto& edge = edges[std::size_t(nodes[0].firstEdge + e)];
        beams.push_back({edge.child, -kInf, letterLp(from, edge.letter)});
    }
    prune(beams);
    for (int t = from + 1; t <= to; ++t) {
        std::vector<Beam> next;
        std::unordered_map<int, std::size_t> index;
        auto at = [&](int node) -> Beam& {
            const auto it = index.find(node);
            if (it != index.end()) return next[it->second];
            index.emplace(node, next.size());
            next.push_back({node, -kInf, -kInf});
            return next.back();
        };
        for (const Beam& b : beams) {
            const double all = b.total();
            const int last = nodes[std::size_t(b.node)].letter;
            {
                Beam& same = at(b.node);
                same.pb = lse(same.pb, all + f.at(t, 0));
                if (last >= 0) same.pnb = lse(same.pnb, b.pnb + letterLp(t, last));
            }
            const auto& node = nodes[std::size_t(b.node)];
            for (int e = 0; e < node.edges; ++e) {
                const auto& edge = edges[std::size_t(node.firstEdge + e)];
                const double v = letterLp(t, edge.letter);
                if (v < kFloor) continue;
                const double src = edge.letter == last ? b.pb : all;
                if (src == -kInf) continue;
                Beam& g = at(edge.child);
                g.pnb = lse(g.pnb, src + v);
            }
        }
        prune(next);
        beams = std::move(next);
    }
    int found = -1;
    double score = -kInf;
    for (const Beam& b : beams)
        if (nodes[std::size_t(b.node)].word && b.total() > score) {
            score = b.total();
            found = b.node;
        }
    return {found, score};
}

// Read as text, a word of letters holds no "=": the network took a letter for it, most often a z,
// whose two bars it shares, and it becomes the small letter that spells the word's frames best.
// Where a single letter stands before it ("x=ab") it is the sign of an equation written among the
// words, and stays.
std::vector<int> LineReader::lettersForEquals(const LineFrames& f, const std::vector<int>& tokens,
                                              const std::vector<std::pair<int, int>>& spans, int space) const {
    const auto& classes = net_.classes();
    std::vector<int> out = tokens;
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t j = i;
        while (j < tokens.size() && tokens[j] != space) ++j;
        int letters = 0, signs = 0;
        for (std::size_t k = i; k < j; ++k) {
            const std::string& ch = classes[std::size_t(tokens[k])];
            letters += isLetter(ch);
            signs += ch == "=";
        }
        const int from = i == 0 ? 0 : spans[i - 1].second + 1;
        const int to = j == tokens.size() ? f.count - 1 : spans[j].first - 1;
        if (signs > 0 && letters >= 2 && letters + signs == int(j - i) && to >= from) {
            for (std::size_t p = i; p < j; ++p) {
                if (classes[std::size_t(tokens[p])] != "=") continue;
                const std::size_t before = p - i;
                if (before == 1) continue;
                if (before == 0 && j - p - 1 < 2) continue;
                std::vector<int> word(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(j));
                int best = -1;
                double bestScore = -kInf;
                for (int letter : lower_) {
                    if (letter < 0) continue;
                    word[p - i] = letter;
                    const double score = pathScore(f, word, from, to);
                    if (score > bestScore) {
                        bestScore = score;
                        best = letter;
                    }
                }
                if (best >= 0) out[p] = best;
            }
        }
        i = j + 1;
    }
    return out;
}

std::vector<int> LineReader::settleWords(const LineFrames& f, const std::vector<int>& tokens,
                                         const std::vector<std::pair<int, int>>& spans, int space) const {
    const auto& classes = net_.classes();
    std::vector<int> out;
    for (std::size_t i = 0; i <= tokens.size();) {
        std::size_t j = i;
        while (j < tokens.size() && tokens[j] != space) ++j;
        const std::vector<int> word(tokens.begin() + std::ptrdiff_t(i), tokens.begin() + std::ptrdiff_t(j));
        // The frames between the spaces around the word.
        const int from = i == 0 ? 0 : spans[i - 1].second + 1;
        const int to = j == tokens.size() ? f.count - 1 : spans[j].first - 1;
        std::string small;
        int letters = 0, capitals = 0;
        for (int k : word) {
            const std::string& ch = classes[std::size_t(k)];
            letters += isLetter(ch);
            capitals += isUpper(ch);
            for (char c : ch) small += char(std::tolower(static_cast<unsigned char>(c)));
        }
        // Words mostly of letters, not written in capitals throughout: a known word keeps its
        // letters, any other may settle on a known word.
        const bool shouted = capitals >= 2 && capitals == letters;
        const bool wordy = letters >= 2 && 2 * letters >= int(word.size()) && !shouted;
        std::vector<int> settled = word;
        if (wordy && lm_.knows(small)) {
            // A known word with a capital inside it: the hand's small letter, taken for its capital
            // (an l for an L, a c for a C). A capital that starts the word stays.
            for (std::size_t k = 1; k < settled.size(); ++k) {
                const std::string& ch = classes[std::size_t(settled[k])];
                if (!isUpper(ch)) continue;
                const int smallLetter = lower_[std::size_t(ch[0] - 'A')];
                if (smallLetter >= 0) settled[k] = smallLetter;
            }
        } else if (wordy && to >= from) {
            const auto [node, known] = bestKnownWord(f, from, to);
            if (node > 0) {
                const std::string spelt = lexicon_->spell(int(node));
                const double read = pathScore(f, word, from, to);
                if (known >= read - net_.decode().wordSlack * double(spelt.size())) {
                    // A capital that starts the word stays; any other becomes small.
                    const bool capital = isUpper(classes[std::size_t(word.front())]);
                    std::vector<int> known(spelt.size());
                    bool spellable = true;
                    for (std::size_t k = 0; k < spelt.size(); ++k) {
                        const int letter = spelt[k] - 'a';
                        const int cls = k == 0 && capital && upper_[std::size_t(letter)] >= 0
                                            ? upper_[std::size_t(letter)]
                                            : lower_[std::size_t(letter)];
                        spellable = spellable && cls >= 0;
                        known[k] = cls;
                    }
                    if (spellable) settled = known;
                }
            }
        }
        out.insert(out.end(), settled.begin(), settled.end());
        if (j < tokens.size()) out.push_back(space);
        i = j + 1;
    }
    return out;
}

ReadLine LineReader::lineOf(const LineFrames& f, const std::vector<int>& tokens,
                            const std::vector<std::pair<int, int>>& spans, const LineImage& img,
                            const std::vector<Polyline>& strokes, int space) const {
    const auto& classes = net_.classes();
    ReadLine line;
    Box all;
    std::vector<std::pair<double, Pt>> points; // each point with its x as the strip has it
    for (const Polyline& s : strokes)
        for (const Pt& p : s) {
            points.emplace_back(img.columnOf(p), p);
            all.add(p);
        }
    line.scale = all.height();
    line.baseline = all.bottom;
    const double stride = f.columnsPerFrame;
    bool raised = false, newWord = true;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const int k = tokens[i];
        const std::string& ch = classes[std::size_t(k)];
        if (k == space) {
            newWord = true;
            continue;
        }
        if (ch == "^{" || ch == "}") {
            raised = ch == "^{";
            continue;
        }
        ReadGlyph g;
        g.ch = ch;
        g.raised = raised;
        // How sure: the token's likeliest frame, and the best other answer there.
        int peak = spans[i].first;
        for (int t = spans[i].first; t <= spans[i].second; ++t)
            if (f.at(t, k) > f.at(peak, k)) peak = t;
        g.cost = -double(f.at(peak, k));
        g.confidence = std::exp(double(f.at(peak, k)));
        int second = -1;
        for (int c = 1; c < f.classes; ++c)
            if (c != k && c != space && (second < 0 || f.at(peak, c) > f.at(peak, second))) second = c;
        if (second > 0 && std::isfinite(f.at(peak, second))) g.runnerUp = classes[std::size_t(second)];
        // Its ink: the columns from halfway to the token before to halfway to the token after.
        const double lo = i == 0 ? -kInf : stride * (spans[i - 1].second + 1 + spans[i].first) / 2.0;
        const double hi = i + 1 == tokens.size() ? kInf : stride * (spans[i].second + 1 + spans[i + 1].first) / 2.0;
        for (const auto& [column, p] : points)
            if (column >= lo && column < hi) g.box.add(p);
        if (g.box.empty) {
            const double x0 = std::max(lo, 0.0), x1 = std::min(hi, double(img.width));
            g.box.add(Pt{(x0 - LineImage::kMargin) / img.scale + img.left, all.bottom});
            g.box.add(Pt{(x1 - LineImage::kMargin) / img.scale + img.left, all.top});
        }
        if (newWord) {
            line.wordStarts.push_back(line.glyphs.size());
            newWord = false;
        }
        line.glyphs.push_back(std::move(g));
    }
    return line;
}

MathOdds LineReader::mathOdds(const std::vector<Polyline>& input, const std::string& mathChars) const {
    MathOdds odds;
    std::vector<Polyline> strokes;
    for (const Polyline& s : input)
        if (!s.empty()) strokes.push_back(s);
    if (strokes.empty()) return odds;
    const LineFrames f = net_.run(lineImage(strokes), allowed_);
    const auto& classes = net_.classes();
    const std::vector<std::string> maths = utf8Chars(mathChars);
    std::vector<bool> isMath(classes.size(), false), isGlyph(classes.size(), false);
    for (std::size_t c = 1; c < classes.size(); ++c) {
        isMath[c] = std::find(maths.begin(), maths.end(), classes[c]) != maths.end();
        isGlyph[c] = allowed_[c] && classes[c] != " " && classes[c] != "^{" && classes[c] != "}";
    }
    // Runs of frames whose likeliest answer is one glyph: each run is one glyph, judged at its peak.
    double share = 0;
    for (int t = 0; t < f.count;) {
        int k = 0;
        for (int c = 1; c < f.classes; ++c)
            if (f.at(t, c) > f.at(t, k)) k = c;
        int end = t + 1, peak = t;
        for (; end < f.count; ++end) {
            int kk = 0;
            for (int c = 1; c < f.classes; ++c)
                if (f.at(end, c) > f.at(end, kk)) kk = c;
            if (kk != k) break;
            if (f.at(end, k) > f.at(peak, k)) peak = end;
        }
        if (k > 0 && isGlyph[std::size_t(k)]) {
            double mass = 0, math = 0;
            for (int c = 1; c < f.classes; ++c) {
                if (!isGlyph[std::size_t(c)]) continue;
                const double p = std::exp(double(f.at(peak, c)));
                mass += p;
                if (isMath[std::size_t(c)]) math += p;
            }
            share += mass > 0 ? math / mass : 0;
            ++odds.glyphs;
            if (classes[std::size_t(k)] == "=" && std::exp(double(f.at(peak, k))) >= 0.9) odds.equals = true;
        }
        t = end;
    }
    if (odds.glyphs > 0) odds.share = share / odds.glyphs;
    return odds;
}

} // namespace quirn::core::inkmodels
