/*
 * Converts draw commands, alone or with a time, to JSON and back. Writing visits the variant with
 * ToJson, which chains Writer's setters and sends the numbers through a finiteness check; reading
 * looks at "type" and lets Reader fetch the fields for that kind. Malformed input throws
 * DrawCmdJsonError, while an unknown type gives nullopt, so a caller can tell the two apart. The
 * type names stand in ToJson, drawCmdType and drawCmdFromJson, and the three must agree.
 */
#include "whiteboard/draw_cmd_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quirn::whiteboard {

// Built on the first call and shared from then on, so two empty boards hold the same pointer and
// compare as unchanged by list identity.
const DrawCmdList& emptyDrawCmdList() {
    static const DrawCmdList empty = std::make_shared<const DrawCmds>();
    return empty;
}

namespace {

// JSON has no spelling for NaN or infinity, so such a number stops the whole command here rather
// than being written as something else.
double fin(double d) {
    if (!std::isfinite(d)) throw DrawCmdJsonError("a board number is not finite");
    return d;
}

Json segsJson(const std::vector<PathSeg>& segs) {
    Json a = Json::array();
    for (const auto& s : segs) {
        // Made an array up front so that a segment without numbers, such as "Z", writes an empty
        // list and not null.
        Json p = Json::array();
        for (double d : s.p) p.push_back(fin(d));
        Json o;
        o["k"] = s.k;
        o["p"] = std::move(p);
        a.push_back(std::move(o));
    }
    return a;
}

Json gradJson(const GradDto& g) {
    Json o;
    o["k"] = g.k;
    o["x1"] = fin(g.x1);
    o["y1"] = fin(g.y1);
    o["x2"] = fin(g.x2);
    o["y2"] = fin(g.y2);
    Json stops = Json::array();
    for (const auto& s : g.stops) {
        Json so;
        so["o"] = fin(s.o);
        so["c"] = s.c;
        stops.push_back(std::move(so));
    }
    o["stops"] = std::move(stops);
    return o;
}

// Builds one object by chaining: the setters return the same Writer, which lives until the end of
// the full expression, long enough for the closing .j to be copied into the result. Setting "type"
// in the constructor turns the null value into an object.
struct Writer {
    Json j;
    explicit Writer(const char* type) { j["type"] = type; }
    Writer& d(const char* k, double v) {
        j[k] = fin(v);
        return *this;
    }
    Writer& s(const char* k, const std::string& v) {
        j[k] = v;
        return *this;
    }
    Writer& b(const char* k, bool v) {
        j[k] = v;
        return *this;
    }
    Writer& i(const char* k, int v) {
        j[k] = v;
        return *this;
    }
    Writer& raw(const char* k, Json v) {
        j[k] = std::move(v);
        return *this;
    }
};

// One overload for each alternative of DrawCmd. std::visit will not compile if a new kind has
// none, but the name table and the reader below get no such check and must be extended by hand.
struct ToJson {
    Json operator()(const DrawCmd_HatchRect& c) const {
        return Writer("hatch").d("x", c.x).d("y", c.y).d("w", c.w).d("h", c.h).s("color", c.color).d("prog", c.prog).j;
    }
    Json operator()(const DrawCmd_Image& c) const {
        return Writer("image").s("path", c.path).d("x", c.x).d("y", c.y).d("w", c.w).d("h", c.h).d("prog", c.prog).j;
    }
    Json operator()(const DrawCmd_GradientPath& c) const {
        return Writer("gpath")
            .d("x", c.x)
            .d("y", c.y)
            .d("sx", c.sx)
            .d("sy", c.sy)
            .raw("segs", segsJson(c.segs))
            .raw("grad", gradJson(c.grad))
            .j;
    }
    Json operator()(const DrawCmd_FilledPath& c) const {
        return Writer("fpath").d("x", c.x).d("y", c.y).s("color", c.color).raw("segs", segsJson(c.segs)).j;
    }
    Json operator()(const DrawCmd_Polygon& c) const {
        Json pts = Json::array();
        for (const auto& p : c.pts) {
            Json o;
            o["x"] = fin(p.x);
            o["y"] = fin(p.y);
            pts.push_back(std::move(o));
        }
        return Writer("poly").raw("pts", std::move(pts)).s("color", c.color).b("filled", c.filled).j;
    }
    Json operator()(const DrawCmd_NativeText& c) const {
        return Writer("ntext")
            .d("x", c.x)
            .d("y", c.y)
            .s("text", c.text)
            .s("color", c.color)
            .s("font", c.font)
            .d("size", c.size)
            .i("weight", c.weight)
            .b("italic", c.italic)
            .d("maxW", c.maxW)
            .s("align", c.align)
            .d("prog", c.prog)
            .j;
    }
    Json operator()(const DrawCmd_SimpleText& c) const {
        return Writer("text").d("x", c.x).d("y", c.y).s("text", c.text).s("color", c.color).d("size", c.size).j;
    }
    Json operator()(const DrawCmd_QuadBezier& c) const {
        return Writer("quad")
            .d("x0", c.x0)
            .d("y0", c.y0)
            .d("x1", c.x1)
            .d("y1", c.y1)
            .d("x2", c.x2)
            .d("y2", c.y2)
            .s("color", c.color)
            .d("sw", c.sw)
            .d("on", c.on)
            .d("off", c.off)
            .j;
    }
    Json operator()(const DrawCmd_CubicBezier& c) const {
        return Writer("cubic")
            .d("x0", c.x0)
            .d("y0", c.y0)
            .d("x1", c.x1)
            .d("y1", c.y1)
            .d("x2", c.x2)
            .d("y2", c.y2)
            .d("x3", c.x3)
            .d("y3", c.y3)
            .s("color", c.color)
            .d("sw", c.sw)
            .d("on", c.on)
            .d("off", c.off)
            .j;
    }
    Json operator()(const DrawCmd_Line& c) const {
        return Writer("line")
            .d("x1", c.x1)
            .d("y1", c.y1)
            .d("x2", c.x2)
            .d("y2", c.y2)
            .s("color", c.color)
            .d("sw", c.sw)
            .d("on", c.on)
            .d("off", c.off)
            .j;
    }
    Json operator()(const DrawCmd_Rect& c) const {
        return Writer("rect")
            .d("x", c.x)
            .d("y", c.y)
            .d("w", c.w)
            .d("h", c.h)
            .s("color", c.color)
            .b("filled", c.filled)
            .d("sw", c.sw)
            .j;
    }
    Json operator()(const DrawCmd_Circle& c) const {
        return Writer("circle")
            .d("x", c.x)
            .d("y", c.y)
            .d("r", c.r)
            .s("color", c.color)
            .b("filled", c.filled)
            .d("sw", c.sw)
            .j;
    }
};

// Readers of one field: absent or null gives the empty value, the wrong kind throws.
struct Reader {
    // Borrowed, not copied: the JSON value must outlive the Reader and the pointers that at() and
    // objects() hand out.
    const Json& m;
    const Json* at(const char* k) const {
        auto it = m.find(k);
        return it == m.end() || it->is_null() ? nullptr : &*it;
    }
    static double num(const Json& v, const char* k) {
        if (!v.is_number()) throw DrawCmdJsonError(std::string("\"") + k + "\" is not a number");
        return v.get<double>();
    }
    double d(const char* k) const {
        const Json* v = at(k);
        return v ? num(*v, k) : 0.0;
    }
    int i(const char* k) const {
        const double v = d(k);
        if (!(v == v)) return 0;
        // Clamped before the cast, since converting a double outside int's range is undefined:
        // 700.9 gives 700 and 1e12 gives 2147483647. NaN would pass through the clamp, hence the
        // test above.
        return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
    }
    static std::string text(const Json* v, const char* k) {
        if (!v) return {};
        if (!v->is_string()) throw DrawCmdJsonError(std::string("\"") + k + "\" is not a text");
        return v->get<std::string>();
    }
    std::string s(const char* k) const { return text(at(k), k); }
    // Unlike the other readers this one does not throw on the wrong kind: 1 or the text "true"
    // reads as false.
    bool b(const char* k) const {
        const Json* v = at(k);
        return v && v->is_boolean() && v->get<bool>();
    }
    // The list's elements, each an object.
    std::vector<const Json*> objects(const char* k) const {
        // Holds pointers into the document, so nothing is copied; a single element that is not an
        // object fails the whole list.
        std::vector<const Json*> out;
        const Json* v = at(k);
        if (!v) return out;
        if (!v->is_array()) throw DrawCmdJsonError(std::string("\"") + k + "\" is not a list");
        for (const auto& e : *v) {
            if (!e.is_object()) throw DrawCmdJsonError(std::string("an element of \"") + k + "\" is not an object");
            out.push_back(&e);
        }
        return out;
    }
    std::vector<PathSeg> segs() const {
        std::vector<PathSeg> out;
        for (const Json* e : objects("segs")) {
            Reader r{*e};
            PathSeg s{r.s("k"), {}};
            if (const Json* p = r.at("p")) {
                if (!p->is_array()) throw DrawCmdJsonError("a segment's \"p\" is not a list");
                // A null keeps its place as 0 so the coordinates after it do not shift: 10, null,
                // 30 reads as 10, 0, 30.
                for (const auto& n : *p) s.p.push_back(n.is_null() ? 0.0 : num(n, "p"));
            }
            out.push_back(std::move(s));
        }
        return out;
    }
    GradDto grad() const {
        GradDto g;
        const Json* v = at("grad");
        if (!v) return g;
        if (!v->is_object()) throw DrawCmdJsonError("\"grad\" is not an object");
        Reader r{*v};
        g.k = r.s("k");
        g.x1 = r.d("x1");
        g.y1 = r.d("y1");
        g.x2 = r.d("x2");
        g.y2 = r.d("y2");
        for (const Json* e : r.objects("stops")) {
            Reader sr{*e};
            g.stops.push_back(GradStop{sr.d("o"), sr.s("c")});
        }
        return g;
    }
};

} // namespace

Json drawCmdToJson(const DrawCmd& cmd) {
    return std::visit(ToJson{}, cmd);
}

// The table is indexed by the variant's position, so its order must follow the DrawCmd
// alternatives, from circle at 0 to hatch at 11. The pointer returned is to a literal and stays
// valid.
const char* drawCmdType(const DrawCmd& cmd) {
    static const char* const names[] = {"circle", "rect", "line",  "cubic", "quad",  "text",
                                        "ntext",  "poly", "fpath", "gpath", "image", "hatch"};
    return names[cmd.index()];
}

// A missing, non-text or unknown "type" gives nullopt, which lets a caller skip the command; a
// known type with a field of the wrong kind throws.
std::optional<DrawCmd> drawCmdFromJson(const Json& map) {
    if (!map.is_object()) throw DrawCmdJsonError("a draw command is not an object");
    auto it = map.find("type");
    if (it == map.end() || !it->is_string()) return std::nullopt;
    const std::string& type = it->get_ref<const std::string&>();
    Reader r{map};
    // The initialisers here and below are positional and must follow the member order of each
    // struct; swapping two doubles there would still compile and misread. They also override the
    // member defaults, so a missing "prog", "sx" or "sy" reads as 0, not 1.
    if (type == "circle") return DrawCmd_Circle{r.d("x"), r.d("y"), r.d("r"), r.s("color"), r.b("filled"), r.d("sw")};
    if (type == "rect")
        return DrawCmd_Rect{r.d("x"), r.d("y"), r.d("w"), r.d("h"), r.s("color"), r.b("filled"), r.d("sw")};
    if (type == "line")
        return DrawCmd_Line{r.d("x1"), r.d("y1"), r.d("x2"), r.d("y2"), r.s("color"), r.d("sw"), r.d("on"), r.d("off")};
    if (type == "cubic")
        return DrawCmd_CubicBezier{r.d("x0"), r.d("y0"), r.d("x1"),    r.d("y1"), r.d("x2"), r.d("y2"),
                                   r.d("x3"), r.d("y3"), r.s("color"), r.d("sw"), r.d("on"), r.d("off")};
    if (type == "quad")
        return DrawCmd_QuadBezier{r.d("x0"), r.d("y0"),    r.d("x1"), r.d("y1"), r.d("x2"),
                                  r.d("y2"), r.s("color"), r.d("sw"), r.d("on"), r.d("off")};
    if (type == "text") return DrawCmd_SimpleText{r.d("x"), r.d("y"), r.s("text"), r.s("color"), r.d("size")};
    if (type == "ntext")
        return DrawCmd_NativeText{r.d("x"),      r.d("y"),      r.s("text"), r.s("color"), r.s("font"), r.d("size"),
                                  r.i("weight"), r.b("italic"), r.d("maxW"), r.s("align"), r.d("prog")};
    if (type == "poly") {
        DrawCmd_Polygon p;
        for (const Json* e : r.objects("pts")) {
            Reader pr{*e};
            p.pts.push_back(Pt2{pr.d("x"), pr.d("y")});
        }
        p.color = r.s("color");
        p.filled = r.b("filled");
        return p;
    }
    if (type == "fpath") return DrawCmd_FilledPath{r.d("x"), r.d("y"), r.s("color"), r.segs()};
    if (type == "gpath") return DrawCmd_GradientPath{r.segs(), r.d("x"), r.d("y"), r.d("sx"), r.d("sy"), r.grad()};
    if (type == "image") return DrawCmd_Image{r.s("path"), r.d("x"), r.d("y"), r.d("w"), r.d("h"), r.d("prog")};
    if (type == "hatch") return DrawCmd_HatchRect{r.d("x"), r.d("y"), r.d("w"), r.d("h"), r.s("color"), r.d("prog")};
    return std::nullopt;
}

Json TimedCmd::toJson() const {
    Json j;
    j["t"] = t;
    j["c"] = drawCmdToJson(c);
    return j;
}

std::optional<TimedCmd> TimedCmd::fromJson(const Json& map) {
    if (!map.is_object()) throw DrawCmdJsonError("a timed command is not an object");
    auto c = map.find("c");
    if (c == map.end() || !c->is_object()) throw DrawCmdJsonError("a timed command has no command object");
    auto cmd = drawCmdFromJson(*c);
    // Decided before the time is looked at, so an entry of unknown type is skipped even if its "t"
    // is malformed.
    if (!cmd) return std::nullopt;
    int64_t t = 0;
    auto tv = map.find("t");
    if (tv != map.end() && !tv->is_null()) {
        if (!tv->is_number()) throw DrawCmdJsonError("\"t\" is not a number");
        const double d = tv->get<double>();
        // The bound lies a little under the int64_t maximum of about 9.22e18, which as a double
        // rounds up to 2^63 and could not be cast back. Fractions are cut, 1500.7 giving 1500, and
        // NaN becomes 0.
        t = d == d ? static_cast<int64_t>(std::clamp(std::trunc(d), -9.0e18, 9.0e18)) : 0;
    }
    return TimedCmd{t, std::move(*cmd)};
}

// The last time stands in for those that are missing: four commands with times 0 and 40 get 0, 40,
// 40, 40. With no times at all the commands get 0, and surplus times are ignored.
std::vector<TimedCmd> pairCommandsWithTimings(const DrawCmds& commands, const std::vector<int64_t>& timings) {
    std::vector<TimedCmd> out;
    out.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        const int64_t t = timings.empty() ? 0 : i < timings.size() ? timings[i] : timings.back();
        out.push_back(TimedCmd{t, commands[i]});
    }
    return out;
}

// Runs the real writer and discards the result, so the answer cannot drift from what drawCmdToJson
// accepts; the price is building the whole JSON value for each check.
bool drawCmdIsFinite(const DrawCmd& cmd) {
    try {
        (void)drawCmdToJson(cmd);
        return true;
    } catch (const DrawCmdJsonError&) {
        return false;
    }
}

} // namespace quirn::whiteboard
