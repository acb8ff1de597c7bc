/*
 * Converts ink annotations to and from JSON and assembles the annotations object of a whole paper
 * attempt as text. On the way out, questionInkText writes one question's three lists and
 * AttemptAnnotationsCache keys, keeps and joins them; attemptAnnotationsText runs the same path
 * once over a temporary cache. On the way back, readAttemptAnnotations filters by question id and
 * hands the stroke entries to QuestionAnnot::fromJson. The cache does not notice changed ink by
 * itself, so forget or forgetAll has to be called before the next annotations call. An empty list
 * text means "nothing here" throughout, and such a question is left out of that member.
 */
#include "desk/exam/question_annot.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <set>

namespace quirn {

namespace {

// Indexed by brushToolIndex when writing and by the BrushTool value when reading, so the order has
// to match the enum and there must be a name for each of the kBrushToolCount tools. The names are
// stored data: renaming one makes strokes already saved with it read back as pen.
constexpr const char* kToolNames[] = {"pencil", "pen", "highlighter", "eraser", "select", "pan"};

double number(const CadraJson& v, const char* what) {
    if (!v.is_number()) throw AnnotReadError(std::string("annotation member is not a number: ") + what);
    return v.get<double>();
}

// Takes left, top, right, bottom, the order rectJson writes; elements after the fourth are
// ignored.
std::optional<InkRect> rectFrom(const CadraJson& v) {
    if (!v.is_array() || v.size() < 4) throw AnnotReadError("annotation span needs four numbers");
    return InkRect{number(v[0], "span"), number(v[1], "span"), number(v[2], "span"), number(v[3], "span")};
}

CadraJson rectJson(const InkRect& r) {
    return CadraJson::array({r.left, r.top, r.right, r.bottom});
}

// Every choice sends the whole paper's ink, thousands of points: each point's list is filled in
// place (an initializer list would copy every number once more).
CadraJson pointsJson(const std::vector<SP>& points) {
    CadraJson out(CadraJson::value_t::array);
    // Works directly on the array inside `out`. The references `point` and `xyr` are used up
    // before the next emplace_back, so growth of the list cannot leave them dangling.
    auto& list = out.get_ref<CadraJson::array_t&>();
    list.reserve(points.size());
    for (const SP& p : points) {
        CadraJson& point = list.emplace_back(CadraJson::value_t::array);
        auto& xyr = point.get_ref<CadraJson::array_t&>();
        xyr.reserve(3);
        xyr.emplace_back(p.x);
        xyr.emplace_back(p.y);
        xyr.emplace_back(p.r);
    }
    return out;
}

} // namespace

// The live anchor starts equal to the base one, so a new or freshly read annotation shows exactly
// where its points lie until the ink layer moves it. liveTop stays unset when there is a base
// span, because a span follows liveSpan instead.
AnnotPtr QuestionAnnot::make(StrokePtr stroke, std::optional<QString> blockId, int charStart, int charEnd,
                             std::optional<InkRect> baseSpan, double baseTop) {
    auto a = std::make_shared<QuestionAnnot>();
    a->stroke = std::move(stroke);
    a->blockId = std::move(blockId);
    a->charStart = charStart;
    a->charEnd = charEnd;
    a->baseSpan = baseSpan;
    a->baseTop = baseTop;
    a->liveSpan = baseSpan;
    if (!baseSpan) a->liveTop = baseTop;
    return a;
}

std::vector<SP> mapSpanPoints(const std::vector<SP>& points, const InkRect& base, const InkRect& live) {
    // Unmoved text gives back the very same numbers, with no rounding from adding and subtracting
    // the offsets.
    if (base == live) return points;
    // A base from 100 to 300 and a live span from 50 to 350 give 300 / 200 = 1.5: a point at x 140
    // lands at 50 + 40 * 1.5 = 110 and a radius of 2 becomes 3. The limit of 8 also keeps a zero
    // width out of the division.
    const double scale = base.width() < 8 ? 1.0 : std::clamp(live.width() / base.width(), 0.5, 2.0);
    std::vector<SP> out;
    out.reserve(points.size());
    for (const SP& p : points) {
        if (scale == 1.0)
            out.push_back({p.x + live.left - base.left, p.y + live.top - base.top, p.r});
        else
            out.push_back({live.left + (p.x - base.left) * scale, live.top + (p.y - base.top) * scale, p.r * scale});
    }
    return out;
}

// The base values are subtracted from the live ones at each call and the stored points are not
// touched, so repeated moves do not add up. A block stored at top 120 and now at 150 shifts its
// stroke down by 30; x and radius stay.
std::vector<SP> QuestionAnnot::displayedPoints() const {
    if (!stroke) return {};
    if (isSpan() && liveSpan) return mapSpanPoints(stroke->points(), *baseSpan, *liveSpan);
    if (isBlock() && liveTop && *liveTop != baseTop) {
        const double dy = *liveTop - baseTop;
        std::vector<SP> out = stroke->points();
        for (SP& p : out) p.y += dy;
        return out;
    }
    return stroke->points();
}

// Live positions are left out, so saving after a reflow writes the same record as before it. A
// span writes "span", a block writes "blockTop" and a free stroke neither; without a stroke the
// point list is empty and the ink defaults stand in.
CadraJson QuestionAnnot::toJson() const {
    CadraJson j = CadraJson::object();
    static const std::vector<SP> none;
    j["points"] = pointsJson(stroke ? stroke->points() : none);
    j["color"] = stroke ? stroke->color() : kDefaultInkColor;
    j["tool"] = kToolNames[brushToolIndex(stroke ? stroke->tool() : BrushTool::pen)];
    j["opacity"] = stroke ? stroke->opacity() : 1.0;
    if (blockId) j["blockId"] = blockId->toStdString();
    j["charStart"] = charStart;
    j["charEnd"] = charEnd;
    if (isBlock()) j["blockTop"] = baseTop;
    if (isSpan()) j["span"] = rectJson(*baseSpan);
    return j;
}

// Missing members take the same defaults the struct has. The tool is the lenient one: a value that
// is not a string, or a name not in kToolNames, leaves pen, while a wrong type in another member
// that is read throws. Going through make sets the live anchor to the stored one.
AnnotPtr QuestionAnnot::fromJson(const CadraJson& j) {
    if (!j.is_object()) throw AnnotReadError("annotation is not an object");
    std::vector<SP> points;
    if (auto it = j.find("points"); it != j.end()) {
        if (!it->is_array()) throw AnnotReadError("annotation points are not a list");
        for (const CadraJson& p : *it) {
            if (!p.is_array() || p.size() < 3) throw AnnotReadError("annotation point needs three numbers");
            points.push_back({number(p[0], "point"), number(p[1], "point"), number(p[2], "point")});
        }
    }
    Argb color = kDefaultInkColor;
    // A colour with a high alpha, such as 0xCCF6C445 (3438724165), does not fit a signed 32-bit
    // integer but is held exactly by a double, hence the step through 64 bits.
    if (auto it = j.find("color"); it != j.end()) color = Argb(std::int64_t(number(*it, "color")));
    BrushTool tool = BrushTool::pen;
    if (auto it = j.find("tool"); it != j.end() && it->is_string()) {
        const std::string name = it->get<std::string>();
        for (int i = 0; i < kBrushToolCount; ++i)
            if (name == kToolNames[i]) tool = BrushTool(i);
    }
    double opacity = 1;
    if (auto it = j.find("opacity"); it != j.end()) opacity = number(*it, "opacity");
    std::optional<QString> blockId;
    if (auto it = j.find("blockId"); it != j.end()) {
        if (!it->is_string()) throw AnnotReadError("annotation blockId is not a string");
        blockId = QString::fromStdString(it->get<std::string>());
    }
    int charStart = 0, charEnd = 0;
    if (auto it = j.find("charStart"); it != j.end()) charStart = int(number(*it, "charStart"));
    if (auto it = j.find("charEnd"); it != j.end()) charEnd = int(number(*it, "charEnd"));
    double top = 0;
    if (auto it = j.find("blockTop"); it != j.end()) top = number(*it, "blockTop");
    std::optional<InkRect> span;
    if (auto it = j.find("span"); it != j.end()) span = rectFrom(*it);
    return make(CommittedStroke::make(std::move(points), color, tool, opacity), std::move(blockId), charStart, charEnd,
                span, top);
}

// Has the shape of a QuestionAnnot without a block, so that fromJson can read rough strokes back
// as well; the zero character range is there for that shape.
CadraJson freeStrokeJson(const CommittedStroke& stroke) {
    CadraJson j = CadraJson::object();
    j["points"] = pointsJson(stroke.points());
    j["color"] = stroke.color();
    j["tool"] = kToolNames[brushToolIndex(stroke.tool())];
    j["opacity"] = stroke.opacity();
    j["charStart"] = 0;
    j["charEnd"] = 0;
    return j;
}

// The pointers in both stroke lists are dereferenced here and must not be null.
QuestionInkText questionInkText(const AnnotList& underlines, const std::vector<StrokePtr>& rough,
                                const std::vector<reading::StudentMark>& textMarks) {
    QuestionInkText out;
    // An empty list gives an empty string rather than "[]", which is how the cache knows to leave
    // the question out. The text starts as "[", so a size above 1 means an item is already there
    // and a comma is due.
    const auto listText = [](const auto& items, auto&& toJson) {
        if (items.empty()) return std::string();
        std::string text = "[";
        for (const auto& item : items) {
            if (text.size() > 1) text += ',';
            text += toJson(item).dump();
        }
        text += ']';
        return text;
    };
    out.underlines = listText(underlines, [](const AnnotPtr& a) { return a->toJson(); });
    out.rough = listText(rough, [](const StrokePtr& s) { return freeStrokeJson(*s); });
    out.textMarks = listText(textMarks, [](const reading::StudentMark& m) { return m.toJson(); });
    return out;
}

void AttemptAnnotationsCache::forget(qint64 questionId) {
    perQuestion_.erase(questionId);
    // The joined object contains this question's old text, so it has to go too; the other
    // questions' texts remain and are reused.
    whole_.reset();
}

void AttemptAnnotationsCache::forgetAll() {
    perQuestion_.clear();
    whole_.reset();
}

CadraJsonText AttemptAnnotationsCache::annotations(const std::vector<qint64>& questionIds, const TextOf& textOf) {
    // The ids are compared in order: the same questions in another order are joined anew, though
    // from the kept texts.
    if (whole_ && wholeIds_ == questionIds) return *whole_;
    // Each question's members are kept as they stand in the object, key included.
    const auto keyed = [](qint64 id, const std::string& list) {
        if (list.empty()) return QByteArray();
        // Question 42 with the list [..] is kept as "42":[..], ready to stand between the braces
        // of its member.
        const QByteArray key = '"' + QByteArray::number(id) + "\":";
        QByteArray out;
        out.reserve(key.size() + qsizetype(list.size()));
        out += key;
        out.append(list.data(), qsizetype(list.size()));
        return out;
    };
    // Pointers into perQuestion_ stay valid while later questions are added, because a std::map
    // does not move its nodes. For the same reason textOf must not call forget or forgetAll on
    // this cache.
    std::vector<const Kept*> parts;
    parts.reserve(questionIds.size());
    std::set<qint64> seen;
    for (qint64 id : questionIds) {
        // A repeated id counts once, at its first place; otherwise the object would hold the same
        // key twice.
        if (!seen.insert(id).second) continue;
        auto it = perQuestion_.find(id);
        if (it == perQuestion_.end()) {
            // The answer is kept even when all three texts are empty, so a question without ink is
            // not asked for again until it is forgotten.
            const QuestionInkText t = textOf(id);
            it = perQuestion_.emplace(id, Kept{keyed(id, t.underlines), keyed(id, t.rough), keyed(id, t.textMarks)})
                     .first;
        }
        parts.push_back(&it->second);
    }
    // Laid out as CadraJson::dump writes the object, so the service stores what it always did.
    static const QByteArray underlinesHead = QByteArray::fromRawData(R"({"underlines":{)", 15);
    // fromRawData does not copy: the literals live as long as the program, and each length is the
    // literal's byte count, to be changed together with its text. The leading brace closes the
    // member before.
    static const QByteArray roughHead = QByteArray::fromRawData(R"(},"rough":{)", 11);
    static const QByteArray marksHead = QByteArray::fromRawData(R"(},"textMarks":{)", 15);
    static const QByteArray tail = QByteArray::fromRawData("}}", 2);
    static const QByteArray comma = QByteArray::fromRawData(",", 1);
    QList<QByteArray> pieces;
    // The upper bound: a value and a comma in each of three members per question, plus three heads
    // and the tail. Two questions reserve 16 and use at most 13.
    pieces.reserve(qsizetype(parts.size()) * 6 + 4);
    // The comma goes before each written value but the first, so skipped questions leave no stray
    // comma. With ink only on the second of three questions, the member holds that one entry
    // alone.
    const auto member = [&](const QByteArray& head, QByteArray Kept::*list) {
        pieces.append(head);
        bool first = true;
        for (const Kept* q : parts) {
            const QByteArray& value = q->*list;
            if (value.isEmpty()) continue;
            if (!first) pieces.append(comma);
            first = false;
            pieces.append(value);
        }
    };
    member(underlinesHead, &Kept::underlines);
    member(roughHead, &Kept::rough);
    member(marksHead, &Kept::textMarks);
    pieces.append(tail);
    whole_ = CadraJsonText::joined(std::move(pieces));
    // Stored together with whole_, since the early return trusts that the two belong to each
    // other.
    wholeIds_ = questionIds;
    return *whole_;
}

CadraJsonText attemptAnnotationsText(const AttemptInk& ink, const std::vector<qint64>& questionIds) {
    static const AnnotList noAnnots;
    static const std::vector<StrokePtr> noStrokes;
    static const std::vector<reading::StudentMark> noMarks;
    // Returns a reference into the map or to `none`, which is why the empty lists above are
    // static: nothing is copied and nothing dangles.
    const auto listOf = [](const auto& map, qint64 id, const auto& none) -> const auto& {
        auto it = map.find(id);
        return it == map.end() ? none : it->second;
    };
    AttemptAnnotationsCache cache;
    return cache.annotations(questionIds, [&](qint64 id) {
        return questionInkText(listOf(ink.underlines, id, noAnnots), listOf(ink.rough, id, noStrokes),
                               listOf(ink.textMarks, id, noMarks));
    });
}

CadraJson attemptAnnotationsJson(const AttemptInk& ink, const std::vector<qint64>& questionIds) {
    return attemptAnnotationsText(ink, questionIds).value();
}

// A null value means no annotations and is not reported; another value that is not an object is.
// Both give empty ink.
AttemptInk readAttemptAnnotations(const CadraJson& annotations, const std::vector<qint64>& questionIds,
                                  QStringList* problems) {
    AttemptInk ink;
    if (!annotations.is_object()) {
        if (problems && !annotations.is_null()) problems->append(QStringLiteral("annotations are not an object"));
        return ink;
    }
    const std::set<qint64> known(questionIds.begin(), questionIds.end());
    // Answers false when the member could not be read to the end.
    const auto eachQuestion = [&](const char* member, auto&& take) {
        // A member that is not there counts as read, and leaves an empty map.
        auto it = annotations.find(member);
        if (it == annotations.end()) return true;
        try {
            if (!it->is_object()) throw AnnotReadError(std::string(member) + " is not an object");
            for (auto entry = it->begin(); entry != it->end(); ++entry) {
                bool ok = false;
                // A key that is not a decimal number in the range of qint64, or whose question is
                // not in the paper, is passed over without a problem entry.
                const qint64 id = QString::fromStdString(entry.key()).toLongLong(&ok);
                if (!ok || !known.count(id)) continue;
                take(id, entry.value());
            }
            return true;
        } catch (const std::exception& e) {
            // The try surrounds the whole loop, so one bad entry ends the member for all
            // questions, also when the exception comes from the mark reader or the JSON library.
            if (problems) problems->append(QString::fromUtf8(e.what()));
            return false;
        }
    };
    // Each member is read into its own map first, so that a damaged member leaves nothing half-read.
    std::map<qint64, AnnotList> underlines;
    const bool underlinesRead = eachQuestion("underlines", [&](qint64 id, const CadraJson& v) {
        // A question whose value is not a list is skipped quietly; a bad stroke inside a list
        // throws and costs the whole member.
        if (!v.is_array()) return;
        AnnotList list;
        for (const CadraJson& e : v) list.push_back(QuestionAnnot::fromJson(e));
        underlines[id] = std::move(list);
    });
    std::map<qint64, std::vector<StrokePtr>> rough;
    const bool roughRead = eachQuestion("rough", [&](qint64 id, const CadraJson& v) {
        if (!v.is_array()) return;
        std::vector<StrokePtr> list;
        // Rough strokes have no anchor, so just the stroke is taken from the annotation that was
        // read.
        for (const CadraJson& e : v) list.push_back(QuestionAnnot::fromJson(e)->stroke);
        rough[id] = std::move(list);
    });
    std::map<qint64, std::vector<reading::StudentMark>> marks;
    const bool marksRead = eachQuestion("textMarks", [&](qint64 id, const CadraJson& v) {
        std::vector<reading::StudentMark> list = reading::StudentMark::listFromJson(v);
        if (!list.empty()) marks[id] = std::move(list);
    });
    // A damaged member is dropped whole rather than half-read.
    if (underlinesRead) ink.underlines = std::move(underlines);
    if (roughRead) ink.rough = std::move(rough);
    if (marksRead) ink.textMarks = std::move(marks);
    return ink;
}

} // namespace quirn
