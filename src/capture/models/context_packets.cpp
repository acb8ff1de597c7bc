/*
 * Builds the texts and JSON packets that tell the tutor what the student has selected. The text
 * builders append to one string through line(), so each line ends in a line feed, and the packet
 * builders wrap such a text, with or without a picture, and serialise it through bytesOf(). The
 * functions share no state and can be called in any order.
 */
#include "capture/models/context_packets.h"

#include <nlohmann/json.hpp>

namespace quirn {

namespace {

using ojson = nlohmann::ordered_json;

std::string utf8(const QString& s) {
    return s.toStdString();
}

// Keys go out in the order they were assigned, because ordered_json keeps insertion order, so
// moving an assignment in a packet builder changes the bytes. dump() without an indent gives the
// compact form.
QByteArray bytesOf(const ojson& packet) {
    return QByteArray::fromStdString(packet.dump());
}

// Called without a text it adds just the line feed, which is how the builders below put a blank
// line between sections.
void line(QString& out, const QString& text = {}) {
    out += text;
    out += QLatin1Char('\n');
}

} // namespace

QByteArray textPacket(const QString& text) {
    ojson packet;
    packet["text"] = utf8(text);
    return bytesOf(packet);
}

// The block id and the selection are written even when empty; the paragraph, marks and notes each
// bring their own blank line and heading, so a section left out leaves no gap.
QString passageText(const QString& blockId, const std::vector<MarginNote>& notes, const std::vector<StudentMark>& marks,
                    const QString& paragraph, const QString& selected, bool withParagraph) {
    QString out;
    line(out, QStringLiteral("[The student has selected text in what they are reading]"));
    line(out, QStringLiteral("Block id: ") + blockId);
    line(out);
    line(out, QStringLiteral("[Selected]"));
    line(out, selected);
    if (withParagraph) {
        line(out);
        line(out, QStringLiteral("[The paragraph it is in]"));
        line(out, paragraph);
    }
    if (!marks.empty()) {
        line(out);
        line(out, QStringLiteral("[The student has already marked, in this paragraph]"));
        for (const StudentMark& m : marks)
            line(out,
                 (m.kind == StudentMarkKind::highlight ? QStringLiteral("highlighted") : QStringLiteral("underlined")) +
                     QStringLiteral(": ") + m.phrase);
    }
    if (!notes.empty()) {
        line(out);
        line(out, QStringLiteral("[Handwritten beside this paragraph, read on-device \u2014 may be imperfect]"));
        for (const MarginNote& n : notes) line(out, n.side + QStringLiteral(": ") + n.text);
    }
    return out;
}

QString experimentText(const QString& blockId, const ExperimentSnapshot& snapshot) {
    QString out;
    line(out, QStringLiteral("[The student has selected an experiment in what they are reading]"));
    line(out, QStringLiteral("Block id: ") + blockId);
    line(out, QStringLiteral("Title: ") + snapshot.title);
    if (!snapshot.settings.empty()) {
        line(out);
        line(out, QStringLiteral("[Its controls, as the student has them now]"));
        for (const ExperimentSetting& s : snapshot.settings) {
            QString text = s.label + QStringLiteral(": ") + s.reading;
            // A setting with a range reads "Width: 2.50 cm (range 0-10)"; without one it ends
            // after the reading.
            if (!s.range.isEmpty()) text += QStringLiteral(" (range ") + s.range + QLatin1Char(')');
            line(out, text);
        }
    }
    return out;
}

QString figureText(const QString& blockId, const QString& caption) {
    QString out;
    line(out, QStringLiteral("[The student has selected a figure in what they are reading]"));
    line(out, QStringLiteral("Block id: ") + blockId);
    line(out);
    // Trimmed first, so a caption of spaces alone counts as none.
    const QString trimmed = caption.trimmed();
    if (!trimmed.isEmpty()) {
        line(out, QStringLiteral("[What the figure is captioned]"));
        line(out, trimmed);
    } else {
        line(out, QStringLiteral("[The figure has no caption \u2014 the picture itself is attached]"));
    }
    return out;
}

QByteArray figurePacket(const QString& blockId, const QString& caption, const std::optional<QByteArray>& png) {
    ojson packet;
    packet["text"] = utf8(figureText(blockId, caption));
    // Uses the same blank test as figureText, so that text and picture follow one rule: a
    // captioned figure goes without its picture even when a PNG is given.
    if (caption.trimmed().isEmpty() && png) packet["image"] = png->toBase64().toStdString();
    return bytesOf(packet);
}

// Both crop offsets are 0 and the region spans the full size, so region coordinates are the
// picture's own pixels. The width and height are the caller's and are not checked against the PNG.
QByteArray picturePacket(const QByteArray& png, int width, int height, const QString& text) {
    ojson region;
    region["x"] = 0;
    region["y"] = 0;
    region["w"] = width;
    region["h"] = height;
    ojson packet;
    packet["image"] = png.toBase64().toStdString();
    packet["crop_x"] = 0;
    packet["crop_y"] = 0;
    packet["regions"] = ojson::array({region});
    packet["text"] = utf8(text);
    return bytesOf(packet);
}

} // namespace quirn
