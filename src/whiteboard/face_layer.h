// Flat faces of a painter's-algorithm scene (a machine drawn far to near) composed front to back
// in a layer of their own, then laid over the view.
//
// Painted one by one with antialiasing, two faces that meet along an edge each cover part of the
// pixels on it, and the background shows through the seam: a face cut into thin depth slabs
// reads as striped and see-through. Here every face takes only the share of a pixel that the
// faces in front of it have left, so faces that meet cover the pixel between them fully, a face
// that hides another hides it wholly, and outlines against the backdrop keep their soft edges. A
// translucent face passes on its own share of what it covers.
//
// Where two faces of one colour share a side exactly (the two halves of a depth cut, two
// triangles of one flat face), that side is no edge in the picture: each pixel on it goes wholly
// to the face holding its centre, which looks the same as two complementary shares and spares
// the work of shading every pixel of a thin slab.
//
// A frame's faces and sides run to several megabytes, more than the cache holds, and faces in
// depth order fall anywhere in the picture. So the rows are composed in bands, each band's faces
// nearest first, while its rows stay in the cache; and over an image the painter draws into, each
// band is laid straight onto it, with no layer the size of the picture to clear, fill and blit.
// Faces are worked out, and bands composed, apart from one another, so for a frame of many faces
// a second thread takes its share of both beside the painting one.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <span>
#include <vector>

namespace quirn::whiteboard {

class FaceLayer {
public:
    // Forgets the faces; the memory stays for the next frame.
    void clear();
    // Adds a face in front of every face added so far, `color` straight (not premultiplied) with
    // its alpha; the caller writes its corners, in device pixels, into the span returned (it
    // stays valid until the next face is added). Faces must be convex (`isConvex`; the caller
    // paints others some other way); a degenerate one, or one with a corner that is not finite,
    // shows nothing.
    std::span<QPointF> addFace(size_t corners, QRgb color);
    // Takes back the face added last (a caller that found it not convex).
    void dropLastFace();
    size_t faceCount() const { return colors_.size(); }

    // The faces over `area` of the device (device pixels), in the top-left `area.size()` of the
    // returned image (which may be larger; it is kept for the next frame). Premultiplied: each
    // pixel's colour is what the faces gave it and its alpha how much of it they covered, so
    // source-over onto the view shows the backdrop in the rest.
    const QImage& compose(QRect area);
    // The faces over `area` of `target` (its pixels), laid over it source-over exactly as
    // QPainter would draw compose(area)'s image there, without a layer the size of the area.
    // Only for a target `canLayOnto` takes; others are left as they are.
    void composeOnto(QImage& target, QRect area);
    // The same with the area's pixels moved by `shift` on the target (a widget's place in the
    // window it is painted into) and laid only within `clip` (the target's pixels).
    void composeOnto(QImage& target, QRect area, QPoint shift, QRect clip);
    static bool canLayOnto(const QImage& target);

    static bool isConvex(std::span<const QPointF> corners);

    // Whether a frame of many faces may be worked out and composed on a second core as well (on
    // by default where there is one). The pixels are the same either way.
    static void setShareBands(bool share);

private:
    // One side of a face, its endpoints (the corners `first` and `second`) in a fixed order
    // (whichever way the face runs), so two faces on either side of one segment work out the same
    // line bit for bit and split the pixel centres on it between them exactly. The face lies to
    // the side `sign` names; a side with a face of the same colour across it is shared
    // (`shared_`).
    struct Ends {
        uint32_t first, second;
        uint32_t face;
        int8_t sign;
    };
    void markShared();
    template <typename Slot> void pairSides(Slot* table, size_t mask, int numberBits);
    // Works out the sides of the faces over `area`, marks the shared ones and hands each face
    // that shows to the bands of rows it reaches; false when none shows.
    bool prepare(QRect area);
    // Where a face's rows go: row y at `bits` + (y - `first`)·`stride`; with `left` and `right`,
    // the columns each row was painted from and to widen to take in the face's.
    struct Rows {
        uchar* bits;
        qsizetype stride;
        int first;
        int* left;
        int* right;
    };
    struct Scratch;
    // Composes face `f` under what nearer faces left in its rows `row0` .. `row1`.
    void paintFace(size_t f, int row0, int row1, const Rows& rows, Scratch& scratch) const;
    // Composes the faces of `band`, its rows `first` .. `last`, nearest first.
    void paintBand(size_t band, int first, int last, const Rows& rows, Scratch& scratch) const;
    // Calls `each(i, scratch)` for each i below `count`, on this thread and, when `share` and a
    // second core is free, on a second one at once: each i goes to whichever thread is free
    // first, and each thread works in scratch of its own.
    template <typename Each> void inTurn(size_t count, bool share, Each&& each);
    // inTurn for every band, shared for a frame of enough faces; the frame's faces and sides are
    // only read.
    template <typename Each> void forEachBand(Each&& each);
    // Handing work to the second thread costs some microseconds: worth it only for a frame of
    // many faces.
    static constexpr size_t kShareFrom = 1024;

    // How a side bounds the rows it reaches. A shared side has a face of the same colour across
    // it: it is no edge in the picture. A shaded one gives each pixel a share by its distance.
    enum class Bound : uint8_t {
        fromAtOrAfter, // shared: centres at or right of its line
        fromAfter,     // shared: centres right of its line
        toAtOrBefore,  // shared: centres at or left of its line
        toBefore,      // shared: centres left of its line
        level,         // shared and level: the row is in or out
        shadeFrom,     // shaded, the face to its right
        shadeTo,       // shaded, the face to its left
        shadeLevel,    // shaded and level: the row's share
    };
    // A side as the face being drawn uses it. Along a row at height y a shared side's line, less
    // half a pixel, lies at x = at + step·y; a shaded side reaches d = -0.5 there and d = 0.5 at
    // x = whole + step·y, with d = na·x + nb·y + nc. A shared level side keeps sign, b and c in
    // `na`, `nb`, `nc`. Rows outside `row0` .. `row1` need not look at the side: the face's other
    // sides bound them as tightly.
    struct Edge {
        double at, step, whole;
        double na, nb, nc;
        int row0, row1;
        Bound bound;
    };
    // What a face's sides leave of one row besides the pixels it may reach (`los_` .. `his_`,
    // none when the second is below the first; apart, so a side narrows two rows at once): of
    // those, the ones whose centres lie from `fullLo` to `fullHi` no shaded side cuts, the share
    // the level shaded sides leave the whole row, and how many shaded sides cut its other pixels.
    struct RowSpan {
        int shaded;
        double fullLo, fullHi, share;
    };
    static constexpr int kRowShades = 16;
    // Rows composed together: a band of at most kBandPixels pixels (of the area's width) stays in
    // the cache while its faces are composed, and holds most faces whole.
    static constexpr int kBandPixels = 32768, kMostBandRows = 64;
    int bandRows_ = 1;
    // The rows and columns of the layer a face may reach (none when row0 > row1).
    struct Reach {
        int row0, row1, col0, col1;
        double inward; // the sign of the face's area, which way round its corners go
    };

    std::vector<QPointF> corners_;
    std::vector<size_t> starts_{0};
    std::vector<QRgb> colors_;
    // Kept between frames, so a frame allocates nothing once the first has run.
    std::vector<Ends> ends_;
    size_t sideCount_ = 0; // of ends_, this frame's
    std::vector<size_t> sideStart_;
    std::vector<size_t> runSides_; // prepare's: how many sides each run of faces has
    std::vector<uint64_t> table_;  // markShared's table (or the narrow one), and the slots it filled
    std::vector<uint32_t> narrowTable_;
    std::vector<uint32_t> filled_;
    // What a thread works in while it works out faces or composes bands, one for each of the two.
    struct Scratch {
        std::vector<QPointF> local;
        std::vector<Edge> edges;
        std::vector<RowSpan> rows;
        std::vector<int> los, his;
        std::vector<const Edge*> rowShades; // kRowShades a row: the shaded sides that cut it, in order
        std::vector<quint32> band;          // composeOnto's rows, all zero between bands
        std::vector<size_t> bandCount;      // prepare's: of the faces this thread worked out
    };
    Scratch scratch_[2];
    std::vector<uint64_t> keys_;  // of each side, for pairing
    std::vector<uint8_t> shared_; // of each side
    QPointF origin_;              // of the area prepared, in device pixels
    std::vector<Reach> reach_;
    std::vector<size_t> bandStart_, fill_; // a band's faces in bandFaces_, nearest first
    std::vector<uint32_t> bandFaces_;
    QImage image_;
};

// Lays `count` premultiplied pixels over as many of `onto` (premultiplied, or opaque), as
// QPainter's source-over does.
void layOver(const quint32* from, quint32* onto, int count);

} // namespace quirn::whiteboard
