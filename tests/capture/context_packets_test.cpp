// The tutor context packets as the exact bytes that go out.
#include "capture/models/context_packets.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Compares packets as std::string so that a mismatch prints as readable text.
std::string bytes(const QByteArray& b) {
    return b.toStdString();
}

TEST(ContextPackets, PassageTextHasItsSectionsInOrder) {
    // One row per combination of sections; what names the failing row in the test output.
    struct Case {
        const char* what;
        std::vector<MarginNote> notes;
        std::vector<StudentMark> marks;
        bool withParagraph;
        QString expected;
    };
    // The part common to all rows. The first row expects exactly this text, so sections without
    // content must leave no heading or blank line behind.
    const QString head = QStringLiteral(
        "[The student has selected text in what they are reading]\nBlock id: b7\n\n[Selected]\nwater boils\n");
    const Case cases[] = {
        {"five lines when the paragraph went as an anchor", {}, {}, false, head},
        {"the paragraph when it did not",
         {},
         {},
         true,
         head + QStringLiteral("\n[The paragraph it is in]\nAt sea level water boils at 100 C.\n")},
        {"marks: highlight, every other kind underlined",
         {},
         {{StudentMarkKind::highlight, QStringLiteral("sea level")}, {StudentMarkKind::strike, QStringLiteral("100")}},
         false,
         head + QStringLiteral("\n[The student has already marked, in this paragraph]\nhighlighted: sea "
                               "level\nunderlined: 100\n")},
        {"margin notes last",
         {{QStringLiteral("left"), QStringLiteral("why?")}},
         {{StudentMarkKind::underline, QStringLiteral("boils")}},
         false,
         head + QStringLiteral("\n[The student has already marked, in this paragraph]\nunderlined: boils\n"
                               "\n[Handwritten beside this paragraph, read on-device \u2014 may be imperfect]\n"
                               "left: why?\n")},
    };
    for (const Case& c : cases) {
        // The paragraph is passed in every row, so withParagraph alone decides whether it appears.
        EXPECT_EQ(passageText(QStringLiteral("b7"), c.notes, c.marks,
                              QStringLiteral("At sea level water boils at 100 C."), QStringLiteral("water boils"),
                              c.withParagraph),
                  c.expected)
            << c.what;
    }
    // The five line ends counted here are the five escapes the capture state test looks for in the
    // packet it sends.
    EXPECT_EQ(head.count(QLatin1Char('\n')), 5);
    EXPECT_EQ(bytes(textPacket(head)), "{\"text\":\"[The student has selected text in what they are reading]\\nBlock "
                                       "id: b7\\n\\n[Selected]\\nwater boils\\n\"}");
}

TEST(ContextPackets, ExperimentTextListsTheControlsWithTheirRanges) {
    // Without controls the heading for them is left out as well, and the text ends after the
    // title.
    EXPECT_EQ(experimentText(QStringLiteral("e1"), {QStringLiteral("Pendulum"), {}}),
              QStringLiteral("[The student has selected an experiment in what they are reading]\nBlock id: e1\nTitle: "
                             "Pendulum\n"));
    // The second control has an empty range, so its line must end after the value, with no empty
    // brackets.
    const ExperimentSnapshot snapshot{QStringLiteral("Pendulum"),
                                      {{QStringLiteral("Length"), QStringLiteral("2.50 cm"), QStringLiteral("0-10")},
                                       {QStringLiteral("Damping"), QStringLiteral("on"), QString()}}};
    EXPECT_EQ(experimentText(QStringLiteral("e1"), snapshot),
              QStringLiteral("[The student has selected an experiment in what they are reading]\nBlock id: e1\nTitle: "
                             "Pendulum\n\n[Its controls, as the student has them now]\nLength: 2.50 cm (range 0-10)\n"
                             "Damping: on\n"));
}

TEST(ContextPackets, FigureCarriesThePictureOnlyWithoutACaption) {
    // In base64 the first three bytes give iVBO and the last one Rw==, which is the image value
    // expected below.
    const QByteArray png("\x89PNG", 4);
    // The caption loses its outer spaces, and the picture is left out although its bytes were
    // passed.
    EXPECT_EQ(bytes(figurePacket(QStringLiteral("f2"), QStringLiteral("  Figure 3: a cell  "), png)),
              "{\"text\":\"[The student has selected a figure in what they are reading]\\nBlock id: f2\\n\\n[What the "
              "figure is captioned]\\nFigure 3: a cell\\n\"}");
    // A caption of spaces counts as none, so the text says so and the picture goes along.
    EXPECT_EQ(
        bytes(figurePacket(QStringLiteral("f2"), QStringLiteral("  "), png)),
        "{\"text\":\"[The student has selected a figure in what they are reading]\\nBlock id: f2\\n\\n[The figure "
        "has no caption \u2014 the picture itself is attached]\\n\",\"image\":\"iVBORw==\"}");
    // With neither caption nor picture the packet is text alone. The search covers the whole
    // packet, so the word must not occur in its text either.
    EXPECT_EQ(bytes(figurePacket(QStringLiteral("f2"), QString(), std::nullopt)).find("image"), std::string::npos);
}

TEST(ContextPackets, PictureIsOneRegionOfItsOwnSize) {
    // Width and height come from the arguments, as these four bytes hold no size to read. The
    // region starts at 0, 0 and covers the whole picture. The comparison is byte for byte, so the
    // order of the keys is fixed too.
    EXPECT_EQ(bytes(picturePacket(QByteArray("\x89PNG", 4), 340, 180, QStringLiteral("Scratch pad"))),
              "{\"image\":\"iVBORw==\",\"crop_x\":0,\"crop_y\":0,\"regions\":[{\"x\":0,\"y\":0,\"w\":340,\"h\":180}],"
              "\"text\":\"Scratch pad\"}");
}

} // namespace
} // namespace quirn
