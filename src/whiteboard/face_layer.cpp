#include "whiteboard/face_layer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quirn::whiteboard {

namespace {

// Exactly the same point (QPointF's own == allows for rounding).
bool same(QPointF p, QPointF q) {
    return p.x() == q.x() && p.y() == q.y();
}

uint64_t bitsOf(double v) {
    return std::bit_cast<uint64_t>(v + 0.0); // -0 and +0 alike
}

// A side's key for pairing, of its ends' exact values.
inline uint64_t keyOf(QPointF p1, QPointF p2) {
    const uint64_t key = bitsOf(p1.x()) * 0x9e3779b97f4a7c15ULL ^ bitsOf(p1.y()) * 0xc2b2ae3d27d4eb4fULL ^
                         bitsOf(p2.x()) * 0x165667b19e3779f9ULL ^ bitsOf(p2.y()) * 0x27d4eb2f165667c5ULL;
    return key ^ (key >> 29);
}

// A pixel's share of a face along one shaded side: 0.5 + d within 0 .. 1, as a box one pixel wide
// across the side would give; two faces on either side of a line get shares that sum to one.
inline double sideShare(double d) {
    return std::min(1.0, std::max(0.0, 0.5 + d));
}

// Front to back: the pixel keeps what nearer faces gave it, and this face adds its colour over
// at most the share they left.
inline void addUnder(quint32& px, int coverage, int alpha, int r, int g, int b) {
    const int used = static_cast<int>(px >> 24);
    const int most = std::min(coverage, 255 - used);
    if (most <= 0) return;
    // Unsigned from here on, so each division by 255 is a multiply and a shift.
    auto w = static_cast<uint32_t>(most);
    if (alpha < 255) w = (w * static_cast<uint32_t>(alpha) + 127) / 255;
    if (w == 0) return;
    // A channel never passes its pixel's alpha: it gains at most w over a value at most `used`.
    const uint32_t na = static_cast<uint32_t>(used) + w;
    const uint32_t nr = ((px >> 16) & 0xFF) + (w * static_cast<uint32_t>(r) + 127) / 255;
    const uint32_t ng = ((px >> 8) & 0xFF) + (w * static_cast<uint32_t>(g) + 127) / 255;
    const uint32_t nb = (px & 0xFF) + (w * static_cast<uint32_t>(b) + 127) / 255;
    px = (na << 24) | (nr << 16) | (ng << 8) | nb;
}

// Pixels `from` .. `to` of a row wholly inside an opaque face. Most are either untouched or
// hidden by nearer faces, in runs too short to predict. A pixel no face has touched is 0 (no
// colour without coverage), so one test picks out the rare partly covered ones.
inline void fillWhole(quint32* line, int from, int to, quint32 solid, int r, int g, int b) {
    const auto one = [&](quint32& px) {
        const quint32 old = px;
        if ((old >> 24) - 1u < 254u)
            addUnder(px, 255, 255, r, g, b);
        else
            px = old == 0 ? solid : old;
    };
    int x = from;
#ifdef __SSE2__
    // Four at a time where none is partly covered: untouched ones take the colour, the others
    // (hidden) stay.
    const __m128i fill = _mm_set1_epi32(static_cast<int>(solid)), zero = _mm_setzero_si128();
    const __m128i below = _mm_set1_epi32(-1), above = _mm_set1_epi32(254), ones = _mm_set1_epi32(1);
    for (; x + 3 <= to; x += 4) {
        quint32* const at = line + x;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i used = _mm_sub_epi32(_mm_srli_epi32(v, 24), ones);
        const __m128i partly = _mm_and_si128(_mm_cmpgt_epi32(used, below), _mm_cmplt_epi32(used, above));
        if (_mm_movemask_epi8(partly) != 0) {
            for (int i = 0; i < 4; ++i) one(at[i]);
            continue;
        }
        const __m128i untouched = _mm_cmpeq_epi32(v, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         _mm_or_si128(_mm_and_si128(untouched, fill), _mm_andnot_si128(untouched, v)));
    }
#endif
    for (; x <= to; ++x) one(line[x]);
}

// floor and ceil to a pixel index, held far outside any image; the library's floor and ceil cost
// more than the rest of a row's set-up.
inline int floorPixel(double v) {
    v = std::min(1e9, std::max(-1e9, v));
    const int i = static_cast<int>(v);
    return i - (v < i);
}

inline int ceilPixel(double v) {
    v = std::min(1e9, std::max(-1e9, v));
    const int i = static_cast<int>(v);
    return i + (v > i);
}

// One bound a shared side puts on rows `from` .. `to`: the pixel its line reaches at each row's
// centre (x = at + step·(row + 0.5), rounded up or down, moved by `shift`), kept in
// `bound[row - first]` where it is tighter, larger for a lower bound. Two rows at a time in the
// very arithmetic one at a time does, so the two faces on either side of the line still split
// its pixels exactly; the bound after `to` must exist, and is kept as it was.
template <bool Up, bool Lower>
inline void narrowRows(int* bound, int first, int from, int to, double at, double step, int shift) {
    int row = from;
#ifdef __SSE2__
    const __m128d vAt = _mm_set1_pd(at), vStep = _mm_set1_pd(step), two = _mm_set1_pd(2);
    const __m128d low = _mm_set1_pd(-1e9), high = _mm_set1_pd(1e9);
    const __m128i vShift = _mm_set1_epi32(shift);
    __m128d yc = _mm_setr_pd(row + 0.5, row + 1.5);
    for (; row <= to; row += 2, yc = _mm_add_pd(yc, two)) {
        // As floorPixel and ceilPixel: held within the bounds (NaN to the lower), truncated,
        // and moved by one where truncation went the wrong way.
        const __m128d v = _mm_min_pd(_mm_max_pd(_mm_add_pd(vAt, _mm_mul_pd(vStep, yc)), low), high);
        const __m128i whole = _mm_cvttpd_epi32(v);
        const __m128d back = _mm_cvtepi32_pd(whole);
        const __m128i off = _mm_shuffle_epi32(_mm_castpd_si128(Up ? _mm_cmpgt_pd(v, back) : _mm_cmplt_pd(v, back)),
                                              _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i x = _mm_add_epi32(Up ? _mm_sub_epi32(whole, off) : _mm_add_epi32(whole, off), vShift);
        auto* const at2 = reinterpret_cast<__m128i*>(bound + (row - first));
        const __m128i old = _mm_loadl_epi64(at2);
        __m128i take = Lower ? _mm_cmpgt_epi32(x, old) : _mm_cmplt_epi32(x, old);
        if (row == to) take = _mm_and_si128(take, _mm_setr_epi32(-1, 0, 0, 0));
        _mm_storel_epi64(at2, _mm_or_si128(_mm_and_si128(take, x), _mm_andnot_si128(take, old)));
    }
#endif
    for (; row <= to; ++row) {
        const double v = at + step * (row + 0.5);
        const int x = (Up ? ceilPixel(v) : floorPixel(v)) + shift;
        int& b = bound[row - first];
        b = Lower ? std::max(b, x) : std::min(b, x);
    }
}

// A side's line a·x + b·y + c = 0, the face on the side `sign` names.
struct Side {
    double a, b, c, sign;
};

// A pixel's share of a face along each shaded side that cuts its row: na·x + k.
struct Shade {
    double na, k;
};

// Qt's own rounding of x·a / 255, channel by channel, so a layer laid over here gives the very
// pixels QPainter's source-over would.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xFF00FFu) * a;
    t = ((t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    x = ((x >> 8) & 0xFF00FFu) * a;
    x = (x + ((x >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
    return x | t;
}

// Calls `side(p1, p2, sign, i1, i2)` for each side of the face with corners `pts` in turn, its
// ends (corners i1 and i2) in their fixed order (by x, then y) and the face on the side `sign`
// names; a side of no length is none. The layer makes a face's sides so twice, the same way both times: once to pair
// them and once to paint them.
template <typename Side> inline void eachSide(const QPointF* pts, size_t n, double inward, Side&& side) {
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 < n ? i + 1 : 0;
        const QPointF p = pts[i], q = pts[j];
        bool forward;
        if (p.x() != q.x())
            forward = p.x() < q.x();
        else if (p.y() != q.y())
            forward = p.y() < q.y();
        else
            continue;
        side(forward ? p : q, forward ? q : p, static_cast<int8_t>(forward ? inward : -inward), forward ? i : j,
             forward ? j : i);
    }
}

// A second thread that composes bands beside the one painting, shared by every face layer. One
// frame at a time has it; a frame that finds it taken composes alone. A frame hands it work twice
// (working out the faces, then composing the bands) a fraction of a millisecond apart: between
// calls it watches for the next one for a while before it sleeps, as waking it from sleep costs
// more than that.
class BandHelper {
public:
    static inline std::atomic<bool> allowed{true};

    // None on a machine of one core. Made once and kept for the process: it only ever waits.
    static BandHelper* get() {
        if (!allowed.load(std::memory_order_relaxed)) return nullptr;
        static BandHelper* const helper = std::thread::hardware_concurrency() >= 2 ? new BandHelper : nullptr;
        return helper;
    }

    // Runs `theirs` on the helper while `ours` runs here, and returns once both are done; both
    // take work from one shared count, so either may find none left. False, and nothing run,
    // when another frame has the helper.
    template <typename Theirs, typename Ours> bool share(Theirs& theirs, Ours&& ours) {
        const std::unique_lock use(use_, std::try_to_lock);
        if (!use.owns_lock()) return false;
        // The last call is done with (finished or taken back), so the helper reads neither.
        run_ = [](void* job) { (*static_cast<Theirs*>(job))(); };
        job_ = &theirs;
        const uint64_t call = posted_.load(std::memory_order_relaxed) + 1;
        posted_.store(call);
        if (sleeping_.load()) {
            const std::lock_guard lock(mutex_);
            wake_.notify_one();
        }
        ours();
        // Not taken up yet: this thread has done all the work, so the call is taken back.
        uint64_t before = call - 1;
        if (taken_.compare_exchange_strong(before, call)) return true;
        // Taken up: the helper is at most one piece of work from done.
        while (finished_.load(std::memory_order_acquire) != call) pause();
        return true;
    }

private:
    BandHelper() : thread_([this] { loop(); }) {}

    static void pause() {
#ifdef __SSE2__
        _mm_pause();
#else
        std::this_thread::yield();
#endif
    }

    bool waiting() const {
        return posted_.load() != taken_.load();
    }

    void loop() {
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
            for (int spins = 0; !waiting(); ++spins) {
                pause();
                if ((spins & 255) == 255 && std::chrono::steady_clock::now() > until) {
                    sleeping_.store(true);
                    {
                        std::unique_lock lock(mutex_);
                        wake_.wait(lock, [&] { return waiting(); });
                    }
                    sleeping_.store(false);
                }
            }
            const uint64_t call = posted_.load(std::memory_order_acquire);
            uint64_t before = call - 1;
            if (!taken_.compare_exchange_strong(before, call)) continue; // taken back
            run_(job_);
            finished_.store(call, std::memory_order_release);
        }
    }

    std::mutex use_; // held by the frame sharing the helper
    std::mutex mutex_;
    std::condition_variable wake_;
    // Calls handed over, taken up (by the helper, or back by the caller) and finished.
    std::atomic<uint64_t> posted_{0}, taken_{0}, finished_{0};
    std::atomic<bool> sleeping_{false};
    void (*run_)(void*) = nullptr;
    void* job_ = nullptr;
    std::thread thread_;
};

} // namespace

void layOver(const quint32* from, quint32* onto, int count) {
    for (int i = 0; i < count; ++i) {
        const quint32 s = from[i];
        if (s >= 0xFF000000u)
            onto[i] = s;
        else if (s != 0)
            onto[i] = s + byteMul(onto[i], 255 - (s >> 24));
    }
}

void FaceLayer::clear() {
    starts_.assign(1, 0);
    colors_.clear();
}

// Marks the sides two faces of one colour share: a side pairs with the first side before it
// (in the order they came) of another face that runs between the same endpoints the other way
// and is still unpaired; both are then shared. The sides go in turn into a table open by a key of
// their ends, each probing on from the slot its key names: sides with the same ends meet there in
// the order they came, and the rest of the key tells most others apart before their ends are
// looked at. A side that pairs on arrival stays out of the table, as nothing may pair with it again.
void FaceLayer::markShared() {
    const size_t n = sideCount_;
    // At most half full, so a probe seldom goes past a slot or two.
    const size_t size = std::max<size_t>(1024, std::bit_ceil(2 * n));
    filled_.resize(n);
    shared_.assign(n, 0);
    // Slots of four bytes while a side's number leaves room for enough of its key: the table of
    // a frame's sides then stays in the cache beside the rest of the frame.
    const int numberBits = std::bit_width(n);
    if (numberBits <= 20) {
        if (narrowTable_.size() < size) narrowTable_.resize(size);
        pairSides(narrowTable_.data(), size - 1, numberBits);
    } else {
        if (table_.size() < size) table_.resize(size);
        pairSides(table_.data(), size - 1, 32);
    }
}

template <typename Slot> void FaceLayer::pairSides(Slot* table, size_t mask, int numberBits) {
    constexpr int kBits = 8 * sizeof(Slot);
    const size_t n = sideCount_;
    const Slot numberMask = static_cast<Slot>((Slot{1} << numberBits) - 1);
    uint32_t* const filled = filled_.data();
    size_t count = 0;
    const uint64_t* const keys = keys_.data();
    // A side's slot is anywhere in the table: the slot of the side some way ahead is fetched
    // early, so it is at hand by that side's turn.
    constexpr size_t kAhead = 16;
    for (size_t s = 0; s < n; ++s) {
        if (s + kAhead < n) __builtin_prefetch(&table[static_cast<size_t>(keys[s + kAhead]) & mask]);
        const Ends& e = ends_[s];
        const uint64_t key = keys[s];
        // A slot holds the key's top bits above the side's number plus one (0: empty).
        const Slot top = static_cast<Slot>(key >> (64 - (kBits - numberBits)));
        for (size_t i = static_cast<size_t>(key) & mask;; i = (i + 1) & mask) {
            const Slot slot = table[i];
            if (slot == 0) {
                table[i] = static_cast<Slot>((top << numberBits) | static_cast<Slot>(s + 1));
                filled[count++] = static_cast<uint32_t>(i);
                break;
            }
            if (slot >> numberBits != top) continue;
            const size_t other = static_cast<size_t>(slot & numberMask) - 1;
            const Ends& o = ends_[other];
            // The ends compared as the layer's pixels hold them, the very values painting uses.
            if (!shared_[other] && o.face != e.face && o.sign != e.sign &&
                same(corners_[o.first] - origin_, corners_[e.first] - origin_) &&
                same(corners_[o.second] - origin_, corners_[e.second] - origin_) &&
                colors_[o.face] == colors_[e.face]) {
                shared_[other] = shared_[s] = 1;
                break;
            }
        }
    }
    // Empty between calls: each call empties the slots it filled, cheaper than clearing them all.
    for (size_t k = 0; k < count; ++k) table[filled[k]] = 0;
}

std::span<QPointF> FaceLayer::addFace(size_t corners, QRgb color) {
    const size_t at = starts_.back(), end = at + corners;
    // The corners' storage only grows, and holds the faces' corners up to starts_.back():
    // growing it face by face, zeroing what the caller writes over, cost more than the rest of
    // adding a face.
    if (corners_.size() < end) corners_.resize(std::max(end, 2 * corners_.size()));
    starts_.push_back(end);
    colors_.push_back(color);
    return std::span<QPointF>(corners_.data() + at, corners);
}

void FaceLayer::dropLastFace() {
    if (colors_.empty()) return;
    colors_.pop_back();
    starts_.pop_back();
}

bool FaceLayer::isConvex(std::span<const QPointF> corners) {
    const size_t n = corners.size();
    if (n < 3) return false;
    if (n == 3) return true;
    // Corners on a straight side (a depth cut's crossing points) turn by rounding alone: a corner
    // bends only when the sides' cross product is more than that.
    const auto bend = [](double ex, double ey, double fx, double fy) {
        const double cross = ex * fy - ey * fx;
        return cross * cross > 1e-18 * ((ex * ex + ey * ey) * (fx * fx + fy * fy)) ? (cross > 0 ? 1 : -1) : 0;
    };
    if (n == 4) {
        // Four corners all bending one way turn once around (each by less than half a turn): the
        // quadrilateral is convex. Most faces of a sliced scene are such.
        double ex[4], ey[4];
        for (size_t i = 0; i < 4; ++i) {
            ex[i] = corners[(i + 1) & 3].x() - corners[i].x();
            ey[i] = corners[(i + 1) & 3].y() - corners[i].y();
        }
        const int b0 = bend(ex[0], ey[0], ex[1], ey[1]), b1 = bend(ex[1], ey[1], ex[2], ey[2]);
        const int b2 = bend(ex[2], ey[2], ex[3], ey[3]), b3 = bend(ex[3], ey[3], ex[0], ey[0]);
        if (b0 != 0 && b0 == b1 && b0 == b2 && b0 == b3) return true;
    }
    int turn = 0, xFlips = 0, yFlips = 0, lastDx = 0, lastDy = 0;
    // Each corner's incoming and outgoing sides; every side is worked out once.
    double ex = corners[1].x() - corners[0].x(), ey = corners[1].y() - corners[0].y();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 < n ? i + 1 : 0, k = j + 1 < n ? j + 1 : 0;
        const double fx = corners[k].x() - corners[j].x(), fy = corners[k].y() - corners[j].y();
        if (const int sign = bend(ex, ey, fx, fy); sign != 0) {
            if (turn != 0 && sign != turn) return false;
            turn = sign;
        }
        // A star turns one way at every corner too, but goes back and forth more than twice.
        const int dx = (ex > 0) - (ex < 0), dy = (ey > 0) - (ey < 0);
        if (dx != 0) {
            if (lastDx != 0 && dx != lastDx) ++xFlips;
            lastDx = dx;
        }
        if (dy != 0) {
            if (lastDy != 0 && dy != lastDy) ++yFlips;
            lastDy = dy;
        }
        ex = fx;
        ey = fy;
    }
    return xFlips <= 2 && yFlips <= 2;
}

bool FaceLayer::prepare(QRect area) {
    const int width = area.width(), height = area.height();
    const size_t faces = colors_.size();
    // Every face's sides, in the layer's pixels; each side's endpoints in their fixed order.
    // Storage that only grows: a face's reach is written before it is read, and a face has at most
    // as many sides as corners.
    if (ends_.size() < starts_.back()) {
        ends_.resize(starts_.back());
        keys_.resize(starts_.back());
    }
    uint64_t* const keys = keys_.data();
    if (sideStart_.size() < faces + 1) sideStart_.resize(faces + 1);
    if (reach_.size() < faces) reach_.resize(faces);
    // Each face that shows goes to the bands of rows it reaches, nearest first (faces were added
    // far to near), so a band is composed whole while its rows stay in the cache. A band is a
    // power of two rows high, so a row's band is a shift away.
    const int shift =
        std::bit_width(static_cast<unsigned>(std::clamp(kBandPixels / std::max(1, width), 1, kMostBandRows))) - 1;
    bandRows_ = 1 << shift;
    const size_t bandCount = static_cast<size_t>((height + bandRows_ - 1) >> shift);
    bandStart_.assign(bandCount + 1, 0);
    size_t* const bandStart = bandStart_.data();
    Reach* const reach = reach_.data();
    Ends* const ends = ends_.data();
    size_t* const sideStart = sideStart_.data();
    const QPointF origin(area.x(), area.y());
    // Faces are worked out a run at a time, on two threads for a frame of many. A run's sides go
    // where its corners are, as a face has at most as many sides as corners, and its faces' counts
    // into the bands of the thread working it; the gaps left by sides of no length are closed
    // after, and the counts summed.
    constexpr size_t kRunFaces = 256;
    const size_t runs = (faces + kRunFaces - 1) / kRunFaces;
    if (runSides_.size() < runs) runSides_.resize(runs);
    for (Scratch& scratch : scratch_) scratch.bandCount.assign(bandCount + 1, 0);
    inTurn(runs, faces >= kShareFrom, [&](size_t run, Scratch& scratch) {
        const size_t f0 = run * kRunFaces, f1 = std::min(faces, f0 + kRunFaces);
        size_t sides = starts_[f0];
        size_t* const counts = scratch.bandCount.data();
        for (size_t f = f0; f < f1; ++f) {
            sideStart[f] = sides;
            reach[f].row0 = 0;
            reach[f].row1 = -1;
            const size_t from = starts_[f], n = starts_[f + 1] - from;
            if (n < 3) continue;
            if (scratch.local.size() < n) scratch.local.resize(n);
            QPointF* const pts = scratch.local.data();
            const QPointF* const in = corners_.data() + from;
            // The corners in the layer's pixels, their box and twice the face's signed area, summed
            // side by side from the first. A corner that is not finite shows in one or the other: an
            // infinite one stretches the box, and a NaN makes the area NaN (and the box, first).
            pts[0] = in[0] - origin;
            double twiceArea = 0, minX = pts[0].x(), minY = pts[0].y(), maxX = minX, maxY = minY;
            for (size_t i = 1; i < n; ++i) {
                const QPointF p = pts[i - 1], q = in[i] - origin;
                pts[i] = q;
                twiceArea += p.x() * q.y() - q.x() * p.y();
                minX = std::min(minX, q.x());
                maxX = std::max(maxX, q.x());
                minY = std::min(minY, q.y());
                maxY = std::max(maxY, q.y());
            }
            twiceArea += pts[n - 1].x() * pts[0].y() - pts[0].x() * pts[n - 1].y();
            const bool finite =
                std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY);
            if (!finite || !(std::fabs(twiceArea) > 1e-9)) continue;
            const double inward = twiceArea > 0 ? 1 : -1;
            eachSide(pts, n, inward, [&](QPointF p1, QPointF p2, int8_t sign, size_t i1, size_t i2) {
                keys[sides] = keyOf(p1, p2);
                ends[sides++] = {static_cast<uint32_t>(from + i1), static_cast<uint32_t>(from + i2),
                                 static_cast<uint32_t>(f), sign};
            });
            if (sideStart[f] == sides || qAlpha(colors_[f]) == 0) continue;
            // Pixel centres more than half a pixel beyond the corners' box get nothing; that also
            // trims the faint spike the sides' shares would leave past a sharp corner.
            Reach& re = reach[f];
            re.inward = inward;
            re.row0 = std::max(0, ceilPixel(minY - 1));
            re.row1 = std::min(height - 1, floorPixel(maxY));
            re.col0 = std::max(0, ceilPixel(minX - 1));
            re.col1 = std::min(width - 1, floorPixel(maxX));
            if (re.row0 > re.row1) continue;
            for (int band = re.row0 >> shift; band <= re.row1 >> shift; ++band) ++counts[band + 1];
        }
        runSides_[run] = sides - starts_[f0];
    });
    size_t sides = 0;
    for (size_t run = 0; run < runs; ++run) {
        const size_t f0 = run * kRunFaces, f1 = std::min(faces, f0 + kRunFaces), at = starts_[f0];
        const size_t count = runSides_[run];
        if (at != sides) {
            std::memmove(ends + sides, ends + at, count * sizeof(Ends));
            std::memmove(keys + sides, keys + at, count * sizeof(uint64_t));
            for (size_t f = f0; f < f1; ++f) sideStart[f] -= at - sides;
        }
        sides += count;
    }
    for (size_t band = 0; band < bandCount; ++band)
        bandStart[band + 1] = scratch_[0].bandCount[band + 1] + scratch_[1].bandCount[band + 1];
    sideStart[faces] = sides;
    sideCount_ = sides;
    origin_ = origin;
    markShared();
    for (size_t band = 0; band < bandCount; ++band) bandStart[band + 1] += bandStart[band];
    if (bandStart[bandCount] == 0) return false;
    bandFaces_.resize(bandStart[bandCount]);
    fill_.assign(bandStart, bandStart + bandCount);
    for (size_t f = faces; f-- > 0;) {
        const Reach& re = reach[f];
        if (re.row0 > re.row1) continue;
        for (int band = re.row0 >> shift; band <= re.row1 >> shift; ++band)
            bandFaces_[fill_[static_cast<size_t>(band)]++] = static_cast<uint32_t>(f);
    }
    return true;
}

void FaceLayer::paintFace(size_t f, int row0, int row1, const Rows& rows, Scratch& scratch) const {
    const size_t s0 = sideStart_[f], s1 = sideStart_[f + 1];
    const Reach& re = reach_[f];
    const int col0 = re.col0, col1 = re.col1;
    const QRgb color = colors_[f];
    const int alpha = qAlpha(color), r = qRed(color), g = qGreen(color), b = qBlue(color);
    Shade shades[kRowShades];
    constexpr double kFlat = 1e-12;

    // The face's sides as this face's rows use them, made again from its corners as they were
    // made to pair them: far fewer bytes to fetch than the sides, when faces come in band order.
    std::vector<Edge>& edges = scratch.edges;
    if (edges.size() < s1 - s0) edges.resize(s1 - s0);
    const size_t from = starts_[f], n = starts_[f + 1] - from;
    if (scratch.local.size() < n) scratch.local.resize(n);
    QPointF* const pts = scratch.local.data();
    for (size_t i = 0; i < n; ++i) pts[i] = corners_[from + i] - origin_;
    size_t at = 0;
    eachSide(pts, n, re.inward, [&](QPointF p1, QPointF p2, int8_t sign, size_t, size_t) {
        const bool shared = shared_[s0 + at] != 0;
        Edge& e = edges[at++];
        const Side s{p1.y() - p2.y(), p2.x() - p1.x(), p1.x() * p2.y() - p2.x() * p1.y(), static_cast<double>(sign)};
        // A side bounds the rows it spans; those half a pixel past its ends it may cut too.
        e.row0 = ceilPixel(std::min(p1.y(), p2.y()) - 1 - 0.5);
        e.row1 = floorPixel(std::max(p1.y(), p2.y()) + 1 - 0.5);
        if (shared) {
            if (s.a != 0) {
                e.at = -s.c / s.a - 0.5;
                e.step = -s.b / s.a;
                // On the line the centre goes to the face on the side's positive side.
                if (s.sign * s.a > 0)
                    e.bound = s.sign > 0 ? Bound::fromAtOrAfter : Bound::fromAfter;
                else
                    e.bound = s.sign > 0 ? Bound::toAtOrBefore : Bound::toBefore;
            } else {
                e.na = s.sign;
                e.nb = s.b;
                e.nc = s.c;
                e.bound = Bound::level;
            }
            return;
        }
        const double k = s.sign / std::sqrt(s.a * s.a + s.b * s.b);
        e.na = s.a * k;
        e.nb = s.b * k;
        e.nc = s.c * k;
        if (std::fabs(e.na) > kFlat) {
            e.at = (-0.5 - e.nc) / e.na - 0.5;
            e.whole = (0.5 - e.nc) / e.na - 0.5;
            e.step = -e.nb / e.na;
            e.bound = e.na > 0 ? Bound::shadeFrom : Bound::shadeTo;
        } else {
            e.bound = Bound::shadeLevel;
        }
    });

    // Each side in turn narrows the rows it reaches (a row's bounds do not depend on the
    // order of its sides, and its shaded sides keep theirs), so a side's kind is settled
    // once rather than at every row.
    const size_t rowCount = static_cast<size_t>(row1 - row0 + 1);
    if (scratch.rows.size() < rowCount) {
        scratch.rows.resize(rowCount);
        scratch.rowShades.resize(rowCount * kRowShades);
        scratch.los.resize(rowCount + 1);
        scratch.his.resize(rowCount + 1);
    }
    RowSpan* const span = scratch.rows.data();
    const Edge** const shadeOf = scratch.rowShades.data();
    int* const los = scratch.los.data();
    int* const his = scratch.his.data();
    for (size_t i = 0; i < rowCount; ++i) {
        span[i] = {0, -1e9, 1e9, 1};
        los[i] = col0;
        his[i] = col1;
    }
    for (const Edge& e : std::span<const Edge>(edges.data(), s1 - s0)) {
        const int from = std::max(row0, e.row0), to = std::min(row1, e.row1);
        const auto each = [&](auto&& narrow) {
            for (int row = from; row <= to; ++row) narrow(span[row - row0], row - row0, row + 0.5);
        };
        const auto shadeIn = [&](RowSpan& rs, int row) {
            if (rs.shaded < kRowShades) shadeOf[static_cast<size_t>(row - row0) * kRowShades + rs.shaded++] = &e;
        };
        switch (e.bound) {
        case Bound::fromAtOrAfter:
            narrowRows<true, true>(los, row0, from, to, e.at, e.step, 0);
            break;
        case Bound::fromAfter:
            narrowRows<false, true>(los, row0, from, to, e.at, e.step, 1);
            break;
        case Bound::toAtOrBefore:
            narrowRows<false, false>(his, row0, from, to, e.at, e.step, 0);
            break;
        case Bound::toBefore:
            narrowRows<true, false>(his, row0, from, to, e.at, e.step, -1);
            break;
        case Bound::level:
            each([&](RowSpan&, int i, double yc) {
                const double l = e.na * (e.nb * yc + e.nc);
                if (l < 0 || (l == 0 && e.na < 0)) his[i] = INT_MIN; // the row is outside
            });
            break;
        case Bound::shadeFrom:
            for (int row = from; row <= to; ++row) {
                RowSpan& rs = span[row - row0];
                const double yc = row + 0.5;
                int& lo = los[row - row0];
                lo = std::max(lo, floorPixel(e.at + e.step * yc) + 1);
                rs.fullLo = std::max(rs.fullLo, e.whole + e.step * yc);
                shadeIn(rs, row);
            }
            break;
        case Bound::shadeTo:
            for (int row = from; row <= to; ++row) {
                RowSpan& rs = span[row - row0];
                const double yc = row + 0.5;
                int& hi = his[row - row0];
                hi = std::min(hi, ceilPixel(e.at + e.step * yc) - 1);
                rs.fullHi = std::min(rs.fullHi, e.whole + e.step * yc);
                shadeIn(rs, row);
            }
            break;
        case Bound::shadeLevel:
            each([&](RowSpan& rs, int i, double yc) {
                rs.share *= sideShare(e.nb * yc + e.nc);
                if (rs.share <= 0) his[i] = INT_MIN;
            });
            break;
        }
    }

    for (int row = row0; row <= row1; ++row) {
        const RowSpan& rs = span[row - row0];
        const int lo = los[row - row0], hi = his[row - row0];
        if (lo > hi) continue;
        if (rows.left) {
            int& left = rows.left[row - rows.first];
            int& right = rows.right[row - rows.first];
            left = std::min(left, lo);
            right = std::max(right, hi);
        }
        auto* line = reinterpret_cast<quint32*>(rows.bits + (row - rows.first) * rows.stride);
        const double rowShare = rs.share;
        // Only a shaded side that cuts the row narrows its whole pixels; most rows of a thin
        // slab have none.
        int full0 = lo, full1 = hi;
        if (const int shaded = rs.shaded; shaded > 0) {
            full0 = std::max(lo, ceilPixel(rs.fullLo));
            full1 = std::min(hi, floorPixel(rs.fullHi));
            if (full0 > full1) full0 = hi + 1, full1 = hi;
            const int leftEnd = std::min(full0, hi + 1), rightStart = std::max(full1 + 1, leftEnd);
            const double yc = row + 0.5;
            for (int i = 0; i < shaded; ++i) {
                const Edge* e = shadeOf[static_cast<size_t>(row - row0) * kRowShades + static_cast<size_t>(i)];
                shades[i] = {e->na, e->nb * yc + e->nc};
            }
            const auto partial = [&](int x) {
                quint32& px = line[x];
                if ((px >> 24) == 255) return;
                const double xc = x + 0.5;
                double share = rowShare;
                for (int i = 0; i < shaded; ++i) share *= sideShare(shades[i].na * xc + shades[i].k);
                const int coverage = static_cast<int>(share * 255 + 0.5);
                if (coverage > 0) addUnder(px, coverage, alpha, r, g, b);
            };
            for (int x = lo; x < leftEnd; ++x) partial(x);
            for (int x = rightStart; x <= hi; ++x) partial(x);
        }
        if (rowShare >= 1 && alpha == 255) {
            fillWhole(line, full0, full1, color, r, g, b); // opaque: premultiplied as it is
        } else {
            const int coverage = static_cast<int>(rowShare * 255 + 0.5);
            for (int x = full0; x <= full1; ++x)
                if ((line[x] >> 24) != 255) addUnder(line[x], coverage, alpha, r, g, b);
        }
    }
}

void FaceLayer::paintBand(size_t band, int first, int last, const Rows& rows, Scratch& scratch) const {
    for (size_t k = bandStart_[band]; k < bandStart_[band + 1]; ++k) {
        const size_t f = bandFaces_[k];
        paintFace(f, std::max(first, reach_[f].row0), std::min(last, reach_[f].row1), rows, scratch);
    }
}

void FaceLayer::setShareBands(bool share) {
    BandHelper::allowed.store(share, std::memory_order_relaxed);
}

template <typename Each> void FaceLayer::inTurn(size_t count, bool share, Each&& each) {
    BandHelper* const helper = share && count >= 2 ? BandHelper::get() : nullptr;
    std::atomic<size_t> next{0};
    const auto work = [&](Scratch& scratch) {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) each(i, scratch);
    };
    auto theirs = [&] { work(scratch_[1]); };
    if (helper && helper->share(theirs, [&] { work(scratch_[0]); })) return;
    for (size_t i = 0; i < count; ++i) each(i, scratch_[0]);
}

template <typename Each> void FaceLayer::forEachBand(Each&& each) {
    const size_t bands = bandStart_.size() - 1;
    inTurn(bands, bandStart_[bands] >= kShareFrom, each);
}

const QImage& FaceLayer::compose(QRect area) {
    const int width = std::max(0, area.width()), height = std::max(0, area.height());
    if (image_.width() < width || image_.height() < height)
        image_ = QImage(std::max(width, image_.width()), std::max(height, image_.height()),
                        QImage::Format_ARGB32_Premultiplied);
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    const auto clearRows = [&](int from, int to) {
        for (int row = from; row < to; ++row) std::memset(bits + row * stride, 0, static_cast<size_t>(width) * 4);
    };
    if (colors_.empty() || width == 0 || height == 0 || !prepare(QRect(area.topLeft(), QSize(width, height)))) {
        clearRows(0, height);
        return image_;
    }
    const Rows rows{bits, stride, 0, nullptr, nullptr};
    forEachBand([&](size_t band, Scratch& scratch) {
        const int first = static_cast<int>(band) * bandRows_, last = std::min(height, first + bandRows_) - 1;
        clearRows(first, last + 1);
        paintBand(band, first, last, rows, scratch);
    });
    return image_;
}

bool FaceLayer::canLayOnto(const QImage& target) {
    return target.format() == QImage::Format_ARGB32_Premultiplied || target.format() == QImage::Format_RGB32;
}

void FaceLayer::composeOnto(QImage& target, QRect area) {
    composeOnto(target, area, QPoint(0, 0), target.rect());
}

void FaceLayer::composeOnto(QImage& target, QRect area, QPoint shift, QRect clip) {
    const int width = area.width(), height = area.height();
    // What of the area may land on the target, in the area's own pixels. The faces are still
    // composed over the whole area: its corner is where their corners are measured from.
    const QRect open = clip.intersected(target.rect()).translated(-shift - area.topLeft());
    if (colors_.empty() || area.isEmpty() || !open.intersects(QRect(0, 0, width, height)) || !canLayOnto(target) ||
        !prepare(area))
        return;
    // One band of rows, all zero between bands: each band's touched pixels are laid over the
    // target and zeroed again, so the layer is never cleared or read whole.
    const size_t bandPixels = static_cast<size_t>(width) * static_cast<size_t>(bandRows_);
    for (Scratch& scratch : scratch_)
        if (scratch.band.size() < bandPixels) scratch.band.assign(bandPixels, 0);
    uchar* const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    forEachBand([&](size_t band, Scratch& scratch) {
        const int first = static_cast<int>(band) * bandRows_, last = std::min(height, first + bandRows_) - 1;
        if (bandStart_[band] == bandStart_[band + 1] || last < open.top() || first > open.bottom()) return;
        int left[kMostBandRows], right[kMostBandRows];
        std::fill_n(left, bandRows_, INT_MAX);
        std::fill_n(right, bandRows_, INT_MIN);
        const Rows rows{reinterpret_cast<uchar*>(scratch.band.data()), static_cast<qsizetype>(width) * 4, first, left,
                        right};
        paintBand(band, first, last, rows, scratch);
        for (int row = first; row <= last; ++row) {
            const int i = row - first;
            if (left[i] > right[i]) continue;
            quint32* const line = scratch.band.data() + static_cast<size_t>(i) * static_cast<size_t>(width);
            const int from = std::max(left[i], open.left()), to = std::min(right[i], open.right());
            if (row >= open.top() && row <= open.bottom() && from <= to)
                layOver(line + from,
                        reinterpret_cast<quint32*>(bits + (area.y() + shift.y() + row) * stride) + area.x() +
                            shift.x() + from,
                        to - from + 1);
            std::memset(line + left[i], 0, static_cast<size_t>(right[i] - left[i] + 1) * 4);
        }
    });
}

} // namespace quirn::whiteboard
