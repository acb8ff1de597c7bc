// wren_stroke_font: writes the drawing runtime's source with Quirn's single-stroke font put before
// it as Wren data (so the runtime's classes find it already declared), so whiteboard steps can write in the same hand
// as the ink the program generates.
//
//   wren_stroke_font <runtime.wren> <out.wren>
//
// Each glyph becomes one text of the class `StrokeFontData`: its advance, then its strokes, each a
// run of "x,y" points in font units (baseline 0, y up, capital height 1), arcs already sampled.
// The runtime's `StrokeFont` reads them on first use.
#include "inkmodels/glyph_font.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0" || s.empty()) s = "0";
    return s;
}

// A Wren string literal of UTF-8 text: quotes, backslashes, interpolation marks and control
// characters escaped.
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c == '%') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: wren_stroke_font <runtime.wren> <out.wren>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "wren_stroke_font: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream runtime;
    runtime << in.rdbuf();
    const auto& font = quirn::core::inkmodels::GlyphFont::builtIn();
    std::ostringstream out;
    out << "// Quirn's single-stroke font, written here at build time.\n"
        << "class StrokeFontData {\n  static table {\n    if (__table == null) __table = {\n";
    bool first = true;
    for (const auto& g : font.glyphs()) {
        if (!first) out << ",\n";
        first = false;
        std::string data = number(g.advance);
        for (const auto& stroke : g.strokes) {
            data += ';';
            for (std::size_t i = 0; i < stroke.size(); ++i) {
                if (i) data += ' ';
                data += number(stroke[i].x) + "," + number(stroke[i].y);
            }
        }
        out << "      " << literal(g.ch) << ": " << literal(data);
    }
    out << "\n    }\n    return __table\n  }\n}\n\n" << runtime.str();
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << "wren_stroke_font: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
