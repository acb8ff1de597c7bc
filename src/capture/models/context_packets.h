#pragma once
// The tutor context packets that screens send while the tutor is connected, as the exact bytes
// that go out: compact JSON with fixed key order, images in standard base64, every line of a text
// ending in a line feed. Building only; AppStateCapture decides when and whether to send.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn {

// A note the student wrote beside a paragraph, read as plain text; side is "left", "over",
// "right" or "beside".
struct MarginNote {
    QString side;
    QString text;
};

enum class StudentMarkKind { highlight, underline, strike, circle };
struct StudentMark {
    StudentMarkKind kind = StudentMarkKind::highlight;
    QString phrase;
};

struct ExperimentSetting {
    QString label;   // the control's label
    QString reading; // the setting as shown, with its unit ("2.50 cm")
    QString range;   // "0-10"; empty for controls without one
};
struct ExperimentSnapshot {
    QString title;
    std::vector<ExperimentSetting> settings;
};

// {"text": text}
QByteArray textPacket(const QString& text);
// The passage the student selected; the paragraph only when `withParagraph` (the tutor has not had
// it as an anchor since it connected).
QString passageText(const QString& blockId, const std::vector<MarginNote>& notes, const std::vector<StudentMark>& marks,
                    const QString& paragraph, const QString& selected, bool withParagraph);
QString experimentText(const QString& blockId, const ExperimentSnapshot& snapshot);
// A caption counts when it is not blank; without one the picture, when given, goes along.
QString figureText(const QString& blockId, const QString& caption);
QByteArray figurePacket(const QString& blockId, const QString& caption, const std::optional<QByteArray>& png);
// A whole picture: "image", "crop_x" 0, "crop_y" 0, one region of the picture's size, "text".
QByteArray picturePacket(const QByteArray& png, int width, int height, const QString& text);

} // namespace quirn
