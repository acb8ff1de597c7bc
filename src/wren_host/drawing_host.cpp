/*
 * Binds the scripts' `Drawing` and `FileIO` methods to functions that record into a `DrawingHost`.
 * `filumForeignBinder` finds a method's signature in one of two static tables and answers a
 * closure over the function pointer and the host; a later script call runs that function, which
 * reads its arguments from the VM's slots through `Args` and `MapArg`. It then appends to one of
 * the host's lists, sets a field, or puts an answer into slot 0. Records keep the order of the
 * calls until the host clears them. The closures hold the host by reference, so it must outlive
 * the VM they are bound in.
 */
#include "wren_host/drawing_host.h"

#include "wren_host/objects.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace quirn::wren {

namespace {

bool isStr(Value v) {
    return v.isObj() && v.asObj()->type == ObjType::String;
}
// The cast is unchecked, so `isStr(v)` must have answered true first.
const ObjString* str(Value v) {
    return static_cast<const ObjString*>(v.asObj());
}

// Argument readers of a foreign call (slot 1 is the first argument).
struct Args {
    Vm& vm;
    // An index beyond the slots reads as null, so the typed readers below treat a missing argument
    // like one of the wrong kind.
    Value at(int i) const { return i < vm.slotCount() ? vm.getSlot(i) : Value::null(); }
    double num(int i) const {
        Value v = at(i);
        return v.isNum() ? v.asNum() : 0.0;
    }
    // Returns a string of its own, so a recorded command does not point into the script's memory.
    std::string text(int i, std::string_view fallback = {}) const {
        Value v = at(i);
        return isStr(v) ? str(v)->text() : std::string(fallback);
    }
    // There are two different fallbacks. An argument that is no string takes `fallback`, but a
    // string that does not parse becomes black: for `hatchRect`, null gives the translucent yellow
    // and "red" gives black.
    Color color(int i, std::string_view fallback = {}) const { return Color::parseOrBlack(text(i, fallback)); }
};

// A map argument's entries by key text.
struct MapArg {
    ObjMap* map = nullptr;
    // A linear scan that skips entries not marked live and keys that are no strings. The pointer
    // leads into the map's own storage, so it must be used before the map changes.
    const Value* find(std::string_view key) const {
        for (const auto& e : map->entries)
            if (e.live && isStr(e.key) && str(e.key)->bytes() == key) return &e.value;
        return nullptr;
    }
    // A missing key and a value of the wrong kind both give the fallback.
    double num(std::string_view key, double fallback) const {
        const Value* v = find(key);
        return v && v->isNum() ? v->asNum() : fallback;
    }
    std::string text(std::string_view key, std::string_view fallback = {}) const {
        const Value* v = find(key);
        return v && isStr(*v) ? str(*v)->text() : std::string(fallback);
    }
    // Only the boolean true counts; the number 1 and the text "true" read as false.
    bool flag(std::string_view key) const {
        const Value* v = find(key);
        return v && v->isBool() && v->asBool();
    }
};

std::optional<MapArg> mapAt(const Args& a, int i) {
    Value v = a.at(i);
    if (!v.isObj() || v.asObj()->type != ObjType::Map) return std::nullopt;
    return MapArg{static_cast<ObjMap*>(v.asObj())};
}

// Like the colour part reader, but failure becomes 0: " 6 " gives 6, while "6px" and an empty text
// give 0.
double decimalOrZero(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (s.empty()) return 0;
    std::string t(s);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() ? d : 0;
}

// Drops the fraction and stops at the ends of int, since casting a double beyond them is
// undefined: -2.7 gives -2 and 3e9 gives 2147483647.
int truncInt(double d) {
    // NaN is the one value that differs from itself.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would have a wider type.
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
}

// `HostValue` has two alternatives, so a value that is no string must be a number and std::get
// cannot throw.
void fillList(Vm& vm, ObjList* list, const std::vector<HostValue>& values) {
    for (const auto& v : values) {
        if (const auto* s = std::get_if<std::string>(&v))
            list->elements.push_back(vm.stringValue(*s));
        else
            list->elements.push_back(Value::number(std::get<double>(v)));
    }
}

using Fn = void (*)(Vm&, DrawingHost&);

// A key must match the method's signature exactly, down to the count of underscores. The table is
// built on the first call and shared by all hosts, which is why the lambdas capture nothing and
// get the host as a parameter. The views used as keys point at string literals, which last for the
// whole program.
const std::unordered_map<std::string_view, Fn>& drawingTable() {
    static const std::unordered_map<std::string_view, Fn> table = {
        {"clear()", [](Vm&, DrawingHost&) {}},
        {"line(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             // A straight line is kept as a quadratic curve whose control point is the middle of
             // the segment: from (0, 0) to (10, 4) it is (5, 2). The curve then stays on the
             // segment.
             const double x1 = a.num(1), y1 = a.num(2), x2 = a.num(3), y2 = a.num(4);
             DashColor dc = parseDashColor(a.text(5));
             h.commands.push_back(QuadraticBezierCommand{x1, y1, (x1 + x2) / 2, (y1 + y2) / 2, x2, y2, dc.color,
                                                         a.num(6), dc.dashOn, dc.dashOff});
         }},
        {"circle(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             // "fill" stands in only for an argument that is no string; another text is stored as
             // given.
             h.commands.push_back(CircleCommand{a.num(1), a.num(2), a.num(3), a.color(4), a.text(5, "fill"), a.num(6)});
         }},
        {"rect(_,_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             h.commands.push_back(
                 RectCommand{a.num(1), a.num(2), a.num(3), a.num(4), a.color(5), a.text(6, "fill"), a.num(7)});
         }},
        {"cubicBezier(_,_,_,_,_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             // Eight coordinates come first, so the colour with its optional dashes is argument 9
             // and the stroke width argument 10.
             DashColor dc = parseDashColor(a.text(9));
             h.commands.push_back(CubicBezierCommand{a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6),
                                                     a.num(7), a.num(8), dc.color, a.num(10), dc.dashOn, dc.dashOff});
         }},
        {"quadraticBezier(_,_,_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             DashColor dc = parseDashColor(a.text(7));
             h.commands.push_back(QuadraticBezierCommand{a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6),
                                                         dc.color, a.num(8), dc.dashOn, dc.dashOff});
         }},
        {"polygon(_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             PolygonCommand p;
             Value pts = a.at(1);
             if (pts.isObj() && pts.asObj()->type == ObjType::List) {
                 for (Value e : static_cast<ObjList*>(pts.asObj())->elements) {
                     // A malformed point is dropped and the others are kept: [[0, 0], [1], "x",
                     // [2, 3, 9]] leaves (0, 0) and (2, 3).
                     if (!e.isObj() || e.asObj()->type != ObjType::List) continue;
                     const auto& xy = static_cast<ObjList*>(e.asObj())->elements;
                     if (xy.size() >= 2 && xy[0].isNum() && xy[1].isNum())
                         p.points.push_back({xy[0].asNum(), xy[1].asNum()});
                 }
             }
             p.color = a.color(2, "rgba(0,0,0,1)");
             p.style = a.text(3, "fill");
             h.commands.push_back(std::move(p));
         }},
        {"gradientPath(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             // Argument 6 comes second because the record declares its two texts before its
             // numbers, while scripts pass the gradient last.
             h.commands.push_back(GradientPathCommand{a.text(1), a.text(6), a.num(2), a.num(3), a.num(4), a.num(5)});
         }},
        {"image(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             h.commands.push_back(ImageCommand{a.text(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6)});
         }},
        {"video(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             h.commands.push_back(VideoCommand{a.text(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6)});
         }},
        {"hatchRect(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             h.commands.push_back(HatchRectCommand{a.num(1), a.num(2), a.num(3), a.num(4),
                                                   a.color(5, "rgba(255,240,0,0.35)"), a.num(6)});
         }},
        {"setSceneDuration(_)", [](Vm& vm, DrawingHost& h) { h.sceneDuration = Args{vm}.num(1); }},
        {"pageBreak(_)", [](Vm& vm, DrawingHost& h) { h.pageBreaks.push_back(Args{vm}.num(1)); }},
        {"recordPageStart(_)",
         [](Vm& vm, DrawingHost& h) {
             const double t = Args{vm}.num(1);
             // A negative last entry, as `pageBreak(-1)` leaves, is a place to be filled: [-1]
             // with a start of 4 becomes [4], and [4] with a start of 9 becomes [4, 9].
             if (!h.pageBreaks.empty() && h.pageBreaks.back() < 0)
                 h.pageBreaks.back() = t;
             else
                 h.pageBreaks.push_back(t);
         }},
        {"zoomKeyframe(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             h.zoomKeyframes.push_back({a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6)});
         }},
        {"isAbstractMode()", [](Vm& vm, DrawingHost& h) { vm.setSlot(0, Value::boolean(h.abstractMode)); }},
        {"setAbstractMode(_)",
         [](Vm& vm, DrawingHost& h) {
             Value v = Args{vm}.at(1);
             // Anything but the boolean true turns the mode off.
             h.abstractMode = v.isBool() && v.asBool();
         }},
        {"isReplMode()", [](Vm& vm, DrawingHost&) { vm.setSlot(0, Value::boolean(false)); }},
        {"nativeText(_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             auto m = mapAt(a, 3);
             // Without a map there is no text or style to record, so no command is added.
             if (!m) return;
             // The defaults passed below repeat those in the struct's declaration, so a changed
             // default has to be changed in both places.
             NativeTextSpec s;
             s.text = m->text("text");
             s.color = Color::parseOrBlack(m->text("color"));
             s.fontFamily = m->text("fontFamily");
             s.fontSize = m->num("fontSize", 24);
             s.fontWeight = truncInt(m->num("fontWeight", 400));
             s.italic = m->flag("italic");
             s.maxWidth = m->num("maxWidth", 0);
             s.alignment = m->text("alignment", "left");
             s.drawProgress = m->num("drawProgress", 1);
             h.commands.push_back(NativeTextCommand{a.num(1), a.num(2), std::move(s)});
         }},
        {"measureNativeText(_,_,_,_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             std::array<double, 2> size{0, 0};
             // Calling an empty std::function throws, so a host without this callback answers the
             // size [0, 0].
             if (h.measureNativeText) {
                 Value italic = a.at(5);
                 size =
                     h.measureNativeText(a.text(1), a.text(2), a.num(3), truncInt(a.num(4)), italic.isTrue(), a.num(6));
             }
             ObjList* list = vm.setSlotNewList();
             list->elements.push_back(Value::number(size[0]));
             list->elements.push_back(Value::number(size[1]));
         }},
        {"codeBlock(_,_,_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             auto m = mapAt(a, 3);
             if (!m) return;
             // As for the native text, the defaults below repeat the struct's own.
             CodeBlockSpec s;
             s.text = m->text("text");
             s.language = m->text("language");
             s.theme = m->text("theme", "InspiredGitHub");
             s.fontFamily = m->text("fontFamily", "JetBrains Mono");
             s.fontSize = m->num("fontSize", 14);
             s.maxWidth = m->num("maxWidth", 0);
             s.tabSize = truncInt(m->num("tabSize", 4));
             s.drawProgress = m->num("drawProgress", 1);
             s.showLineNumbers = m->flag("showLineNumbers");
             s.lineProgress = m->num("lineProgress", 0);
             s.lineRevealActive = m->flag("lineRevealActive");
             h.commands.push_back(CodeBlockCommand{a.num(1), a.num(2), std::move(s)});
         }},
        {"shapeStroke(_)",
         [](Vm& vm, DrawingHost& h) {
             Args a{vm};
             std::vector<HostValue> values;
             // Without a callback the script gets an empty list.
             if (h.shapeStroke) values = h.shapeStroke(a.text(1));
             fillList(vm, vm.setSlotNewList(), values);
         }},
        {"measureNativeGlyphs(_,_,_,_,_,_)", [](Vm& vm, DrawingHost&) { vm.setSlotNewList(); }},
        {"measureCodeBlock(_,_,_,_,_)",
         [](Vm& vm, DrawingHost&) {
             // Answers the size [0, 0] whatever the arguments are.
             ObjList* list = vm.setSlotNewList();
             list->elements.push_back(Value::number(0));
             list->elements.push_back(Value::number(0));
         }},
    };
    return table;
}

const std::unordered_map<std::string_view, Fn>& fileIoTable() {
    static const std::unordered_map<std::string_view, Fn> table = {
        // Scripts never touch the student's files: both are stubs.
        {"readText(_)", [](Vm& vm, DrawingHost&) { vm.setSlotNull(); }},
        {"writeText(_,_)", [](Vm& vm, DrawingHost&) { vm.setSlot(0, Value::boolean(false)); }},
    };
    return table;
}

} // namespace

// "#ff0000@6,4" gives red with 6 on and 4 off. A text without '@' is a plain colour, and a bad
// colour part becomes black while its dashes are still read.
DashColor parseDashColor(std::string_view text) {
    const size_t at = text.find('@');
    if (at == std::string_view::npos) return {Color::parseOrBlack(text), 0, 0};
    DashColor dc{Color::parseOrBlack(text.substr(0, at)), 0, 0};
    std::string_view rest = text.substr(at + 1);
    const size_t comma = rest.find(',');
    // One number alone is not taken as a dash: "#ff0000@6" stays solid, with both lengths 0.
    if (comma == std::string_view::npos) return dc;
    std::string_view second = rest.substr(comma + 1);
    // Cuts off whatever follows a second comma, so "6,4,2" keeps 6 and 4. Without one, find
    // answers npos and the whole rest is kept.
    second = second.substr(0, second.find(','));
    dc.dashOn = decimalOrZero(rest.substr(0, comma));
    dc.dashOff = decimalOrZero(second);
    return dc;
}

ForeignBinder filumForeignBinder(DrawingHost& host) {
    // The module name is ignored: a foreign class called "Drawing" gets these methods in whichever
    // module it is declared. An empty `ForeignMethod` tells the VM that there is no such method.
    return [&host](const std::string&, const std::string& className, bool isStatic,
                   const std::string& signature) -> ForeignMethod {
        if (!isStatic) return {};
        const auto* table = className == "Drawing" ? &drawingTable() : className == "FileIO" ? &fileIoTable() : nullptr;
        if (!table) return {};
        auto it = table->find(signature);
        if (it == table->end()) return {};
        // The plain function pointer is copied, so a bound method needs no further table lookup
        // when it is called.
        Fn fn = it->second;
        return [fn, &host](Vm& vm) { fn(vm, host); };
    };
}

} // namespace quirn::wren
