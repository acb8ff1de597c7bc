// The wire format's worked bytes and edge cases, and the failure of every malformed reply, through
// the real codec and call surface over a fake library.
#include "await_task.h"
#include "bridge/api/auth_api.h"
#include "bridge/api/crypto_api.h"
#include "bridge/api/curriculum_api.h"
#include "bridge/api/genink_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/api/stroke_api.h"
#include "bridge/native_core_api.h"
#include "fake_core_library.h"
#include "support/hex.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <limits>

namespace quirn {
namespace {

using native::WireReader;
using native::WireWriter;
using test::FakeCoreLibrary;

using test::hex;

// Both sides of a comparison go through this, so the spacing and the upper-case digits of the
// expected text do not matter, and a mismatch prints as readable bytes.
QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

// A NativeCore initialised over a FakeCoreLibrary; the fake stays reachable.
struct FakeCore {
    // Takes the pointer before the move, then waits for init(). The initialiser's request is
    // therefore already on record when a test begins, so tests look at the last request or at
    // differences in a counter.
    FakeCore() {
        auto owned = std::make_unique<FakeCoreLibrary>();
        lib = owned.get();
        test::awaitTask(core.init(std::move(owned)));
    }
    NativeCore core;
    // Points into the library that core owns, so it is valid for the life of this fixture. The
    // nullptr is set before the constructor's body runs and is replaced there.
    FakeCoreLibrary* lib = nullptr;
};

// Returns the bytes that a write produces, without making a call. The library is declared before
// the writer that refers to it, so it is destroyed after it.
QByteArray encoded(const std::function<void(WireWriter&)>& write) {
    FakeCoreLibrary lib;
    WireWriter w(lib);
    write(w);
    // release() hands the buffer over to this function, so the bytes are copied out first and the
    // buffer is then freed.
    const auto buf = w.release();
    QByteArray out(reinterpret_cast<const char*>(buf.ptr), buf.length);
    std::free(buf.ptr);
    return out;
}

TEST(WireCodec, EncodesTheWorkedBytes) {
    using namespace native;
    struct Row {
        const char* name;
        std::function<void(WireWriter&)> write;
        const char* bytes;
    };
    // Numbers are little-endian. Strings and lists start with a four-byte count, and for a string
    // it counts UTF-8 bytes: "é" is one character but gives 2. An option is a byte 00 or 01, so a
    // null QString inside a present option is written as an empty string and not as an absent
    // value. Enumerations and union tags take four bytes.
    const Row rows[] = {
        {"String abc", [](WireWriter& w) { Codec<Str>::write(w, QStringLiteral("abc")); }, "03 00 00 00 61 62 63"},
        {"empty String", [](WireWriter& w) { Codec<Str>::write(w, QString()); }, "00 00 00 00"},
        {"absent option", [](WireWriter& w) { Codec<Opt<Str>>::write(w, std::nullopt); }, "00"},
        {"present empty String", [](WireWriter& w) { Codec<Opt<Str>>::write(w, QString()); }, "01 00 00 00 00"},
        {"f32 0.6", [](WireWriter& w) { Codec<F32>::write(w, 0.6); }, "9A 99 19 3F"},
        {"u64 max", [](WireWriter& w) { Codec<U64>::write(w, std::numeric_limits<quint64>::max()); },
         "FF FF FF FF FF FF FF FF"},
        {"empty list", [](WireWriter& w) { Codec<List<RawPointDto>>::write(w, {}); }, "00 00 00 00"},
        {"bool true", [](WireWriter& w) { Codec<Bool>::write(w, true); }, "01"},
        {"enumeration", [](WireWriter& w) { Codec<InkScript>::write(w, InkScript::devanagari); }, "02 00 00 00"},
        {"UTF-8 text", [](WireWriter& w) { Codec<Str>::write(w, QStringLiteral("é")); }, "02 00 00 00 C3 A9"},
        {"record inline in a list",
         [](WireWriter& w) {
             // Records have no header of their own. After the count 1 come the floats 1 (00 00 80
             // 3F), 2 (00 00 00 40) and 0.5 (00 00 00 3F).
             Codec<List<RawPointDto>>::write(w, {RawPointDto{1, 2, 0.5}});
         },
         "01 00 00 00 00 00 80 3F 00 00 00 40 00 00 00 3F"},
        {"union", [](WireWriter& w) { Codec<BrioEventDto>::write(w, BrioEventDto{BrioControl{QStringLiteral("a")}}); },
         "04 00 00 00 01 00 00 00 61"},
    };
    for (const Row& row : rows) EXPECT_EQ(hexOf(encoded(row.write)), hexOf(hex(row.bytes))) << row.name;
}

TEST(WireCodec, DecodesTheWorkedBytes) {
    using namespace native;
    // The reader gets a pointer into the byte array and not an array of its own. Below, b is
    // therefore assigned first and r is made again from it, since the old pointer is no use after
    // b changes.
    auto reader = [](const QByteArray& b) {
        return WireReader(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
    };
    QByteArray b = hex("02");
    auto r = reader(b);
    EXPECT_TRUE(Codec<Bool>::read(r)) << "a bool byte 02 reads as true";

    b = hex("9A 99 19 3F");
    r = reader(b);
    // The nearest 32-bit float to 0.6, widened to a double. Comparing with plain 0.6 would fail.
    EXPECT_EQ(Codec<F32>::read(r), 0.6000000238418579);

    b = hex("FF FF FF FF FF FF FF FF");
    r = reader(b);
    EXPECT_EQ(Codec<U64>::read(r), std::numeric_limits<quint64>::max());

    b = hex("00 00 00 00");
    r = reader(b);
    EXPECT_TRUE(Codec<List<StrokePoint>>::read(r).isEmpty());

    b = hex("00");
    r = reader(b);
    // This case and the next keep an absent string apart from a present empty one; the flag byte
    // alone makes the difference.
    EXPECT_EQ(Codec<Opt<Str>>::read(r), std::nullopt);

    b = hex("01 00 00 00 00");
    r = reader(b);
    EXPECT_EQ(Codec<Opt<Str>>::read(r), std::optional<QString>(QString()));

    // A colour with the top bit set stays an unsigned 32-bit value.
    b = hex("F5 8E 6C FF");
    r = reader(b);
    EXPECT_EQ(Codec<U32>::read(r), 0xFF6C8EF5u);
}

TEST(WireCodec, ProcessStrokeCrossesAsTheWorkedExample) {
    FakeCore f;
    // A success byte, the count 1, then the floats 10, 20 and 2, which become the single
    // StrokePoint checked below.
    f.lib->syncReply = [](const FakeCoreLibrary::Request&) {
        return hex("00 01 00 00 00 00 00 20 41 00 00 A0 41 00 00 00 40");
    };
    NativeCore* previous = NativeCore::install(&f.core);
    // The wrapper takes the brush's maximum first; the wire carries the minimum first.
    const QList<native::StrokePoint> points = native::processStroke({native::RawPoint{10, 20, 0}}, 2.6, 1.4);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and would
    // leave f.core installed after its destruction.
    NativeCore::install(previous);

    const auto req = f.lib->lastRequest();
    EXPECT_EQ(req.funcId, 132);
    // A synchronous call has no reply port and is recorded with -1.
    EXPECT_EQ(req.port, -1);
    EXPECT_EQ(hexOf(req.bytes),
              hexOf(hex("01 00 00 00 00 00 20 41 00 00 A0 41 00 00 00 00 00 00 00 00 33 33 B3 3F 66 66 26 40")));
    // The count takes 4 bytes, the point 16 (10, 20 and 0 as floats, and four more zero bytes) and
    // the two limits 8, with 1.4 before 2.6.
    EXPECT_EQ(req.bytes.size(), 28);
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0], (native::StrokePoint{10, 20, 2}));
    // The reply buffer comes from the library and must go back to it exactly once.
    EXPECT_EQ(f.lib->released, 1);
}

TEST(WireCodec, RequestsGrowThroughTheLibraryFromEightBytes) {
    FakeCore f;
    QList<native::RawPoint> many;
    for (int i = 0; i < 100; ++i) many.push_back({double(i), double(i), double(i)});
    // init() may already have made buffers, so the test compares the counter before and after the
    // call.
    const int before = f.lib->buffersMade;
    // Success with an empty list, so the size of the request is what this test is about.
    f.lib->syncReply = [](const FakeCoreLibrary::Request&) { return hex("00 00 00 00 00"); };
    f.core.api().processStroke(many, 1, 2);
    // However far the request grows, it stays one buffer: growing must not count as making
    // another.
    EXPECT_EQ(f.lib->buffersMade - before, 1);
    // 4 bytes of count, 100 points of 16 bytes and two limits of 4 bytes come to 1612.
    EXPECT_EQ(f.lib->lastRequest().bytes.size(), 4 + 100 * 16 + 8);
    // An operation without arguments sends an empty buffer.
    f.core.api().brioInit();
    EXPECT_TRUE(f.lib->lastRequest().bytes.isEmpty());
}

TEST(WireCodec, ArgumentsGoInWireOrderWithTheirFixedValues) {
    FakeCore f;
    NativeCore* previous = NativeCore::install(&f.core);
    // The endpoint is not an argument of the wrappers. It shows up as 01 00 00 00 45 at the front
    // of the curriculum request further down.
    f.core.setWebApiEndpoint(QStringLiteral("E"));
    // Answers from inside the request itself, so the reply is posted before the call has returned
    // to its caller.
    f.lib->onAsync = [&](const FakeCoreLibrary::Request& r) { f.lib->post(r.port, hex("00 01 00 00 00 00 00 00 00")); };
    test::awaitTask(native::authSolvePow(7, QStringLiteral("c")));
    // The wrapper takes the number first, but the wire carries the string "c" first and then 7 as
    // eight bytes.
    EXPECT_EQ(hexOf(f.lib->lastRequest().bytes), hexOf(hex("01 00 00 00 63 07 00 00 00 00 00 00 00")));

    f.lib->onAsync = [&](const FakeCoreLibrary::Request& r) { f.lib->post(r.port, hex("00 00 00 00 00")); };
    test::awaitTask(native::geninkStrokes(QStringLiteral("w")));
    // The caller passes just "w". The wrapper adds the fixed values "en" (02 00 00 00 65 6E) and
    // 0.6 as a float (9A 99 19 3F).
    EXPECT_EQ(hexOf(f.lib->lastRequest().bytes), hexOf(hex("01 00 00 00 77 02 00 00 00 65 6E 9A 99 19 3F")));

    f.lib->onAsync = [&](const FakeCoreLibrary::Request& r) { f.lib->post(r.port, hex("00 00 00 00 00")); };
    test::awaitTask(native::cryptoDecrypt(QByteArray("D"), QByteArray("K")));
    // The order is reversed here too: the second argument, K (4B), goes out before the first, D
    // (44).
    EXPECT_EQ(hexOf(f.lib->lastRequest().bytes), hexOf(hex("01 00 00 00 4B 01 00 00 00 44")));

    // A build from pasted text ends with two absent options.
    f.lib->onAsync = [&](const FakeCoreLibrary::Request& r) {
        f.lib->post(r.port, hex("00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    };
    test::awaitTask(native::brioBuildCurriculum(std::nullopt, std::nullopt, QStringLiteral("G"), QStringLiteral("T")));
    EXPECT_EQ(hexOf(f.lib->lastRequest().bytes), hexOf(hex("01 00 00 00 45 01 00 00 00 47 01 00 00 00 54 00 00")));

    f.lib->onAsync = [&](const FakeCoreLibrary::Request& r) { f.lib->post(r.port, hex("00")); };
    test::awaitTask(native::storageSetScriptBytecode(3, QByteArray(), 5));
    const QByteArray label = QByteArray("quirn authoring");
    // The label is not passed by the caller; the wrapper supplies it as the last argument. Only
    // the end of the request is compared.
    EXPECT_TRUE(f.lib->lastRequest().bytes.endsWith(label));
    NativeCore::install(previous);
}

// --- failures ---------------------------------------------------------------------------------------

struct FailureRow {
    const char* name;
    // Marks a synchronous operation, for which the release of the reply buffer is checked as well.
    bool sync;
    std::function<void(NativeCoreApi&)> call;
    const char* reply;
    NativeError::Kind kind;
    // An empty text is not the same as nullptr: "" demands that the error carries no text.
    const char* text; // nullptr: not checked
};

// These overloads give the rows one shape, a call without a result. The value is dropped, while an
// exception passes through the co_await to the caller.
QCoro::Task<void> awaitDiscard(QCoro::Task<QString> t) {
    co_await t;
}
QCoro::Task<void> awaitDiscard(QCoro::Task<bool> t) {
    co_await t;
}
QCoro::Task<void> awaitDiscard(QCoro::Task<QList<native::PendingDecisionDto>> t) {
    co_await t;
}

TEST(WireCodec, EveryMalformedOrFailedReplyFailsTheCallAsSpecified) {
    using K = NativeError::Kind;
    // This operation has a decoder for its errors and the next one has none. The same reply, 01
    // with the text "bad", therefore ends as ErrorText here and as NoErrorDecoder there.
    auto declaredStr = [](NativeCoreApi& api) {
        test::awaitTask(awaitDiscard(api.modelsBaseUrl(QStringLiteral("v"))));
    };
    auto undeclaredBool = [](NativeCoreApi& api) { test::awaitTask(awaitDiscard(api.inkrouteIsLoaded())); };
    auto poll = [](NativeCoreApi& api) { api.brioPollEvent(); };
    auto shaping = [](NativeCoreApi& api) { api.brioTakeShaping(1); };
    auto decisions = [](NativeCoreApi& api) { test::awaitTask(awaitDiscard(api.storagePendingPageDecisions())); };
    // The first reply byte selects the outcome: 00 value, 01 error, 02 stream closed, 03 panic,
    // anything else unsupported. Values are then checked as they are read. A length of 5 with two
    // bytes left is a Range error, and so is a count of FF FF FF FF, which is -1. C3 28 lacks a
    // continuation byte and C0 AF is an overlong form, so both are Format errors. Union tag 0A is
    // 10, one past the last.
    const FailureRow rows[] = {
        {"declared error text", false, declaredStr, "01 03 00 00 00 62 61 64", K::ErrorText, "bad"},
        {"error reply without an error decoder", false, undeclaredBool, "01 03 00 00 00 62 61 64", K::NoErrorDecoder,
         "error reply for inkrouteIsLoaded, which has no error decoder: 01 03 00 00 00 62 61 64"},
        {"error reply to a synchronous op", true, shaping, "01 03 00 00 00 62 61 64", K::NoErrorDecoder, nullptr},
        {"stream closed", false, declaredStr, "02", K::StreamClosed, nullptr},
        {"panic", false, declaredStr, "03 04 00 00 00 62 6F 6F 6D", K::Panic, "boom"},
        {"panic of a synchronous op", true, shaping, "03 01 00 00 00 78", K::Panic, "x"},
        {"action 4", false, declaredStr, "04", K::UnsupportedAction, "Unsupported message (action=4)"},
        {"action 255", true, shaping, "FF", K::UnsupportedAction, "Unsupported message (action=255)"},
        {"empty reply", true, shaping, "", K::Range, nullptr},
        {"string longer than the reply", false, declaredStr, "00 05 00 00 00 61 62", K::Range, nullptr},
        {"negative count", false, declaredStr, "00 FF FF FF FF", K::Range, nullptr},
        {"malformed UTF-8", false, declaredStr, "00 02 00 00 00 C3 28", K::Format, nullptr},
        {"overlong UTF-8", true, shaping, "00 02 00 00 00 C0 AF", K::Format, nullptr},
        {"union tag one past the last", true, poll, "00 01 0A 00 00 00", K::Unimplemented, ""},
        {"negative union tag", true, poll, "00 01 FF FF FF FF", K::Unimplemented, ""},
        {"truncated union variant", true, poll, "00 01 02 00 00 00 05 00", K::Range, nullptr},
        {"enumeration index out of range", false, decisions,
         "00 01 00 00 00 01 00 00 00 70 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00", K::Range,
         nullptr},
    };
    for (const FailureRow& row : rows) {
        // A new core for each row, so that a failure in one cannot leave an open port or a live
        // reply to be counted in the next.
        FakeCore f;
        const QByteArray reply = hex(row.reply);
        // Both ways of answering are set, and the row's call uses the one it needs. They are set
        // after the fixture has initialised its core, so the malformed reply cannot reach the
        // initialiser.
        f.lib->syncReply = [&](const FakeCoreLibrary::Request&) { return reply; };
        f.lib->onAsync = [&](const FakeCoreLibrary::Request& r) { f.lib->post(r.port, reply); };
        try {
            row.call(f.core.api());
            ADD_FAILURE() << row.name << ": no failure";
        } catch (const NativeError& e) {
            EXPECT_EQ(e.kind(), row.kind) << row.name << ": " << e.what();
            if (row.text) {
                EXPECT_EQ(e.text(), QString::fromUtf8(row.text)) << row.name;
            }
        }
        // A synchronous reply is a buffer of the library, and it must be given back even when
        // decoding throws.
        if (row.sync) {
            EXPECT_EQ(f.lib->liveReplies, 0) << row.name << ": the reply must be released";
        }
        // A failed call has to close its port as a successful one does.
        EXPECT_EQ(f.core.pendingReplyCount(), 0) << row.name;
    }
}

TEST(WireCodec, BytesAfterThePayloadAreIgnored) {
    FakeCore f;
    // The string has length 1 and the byte 61; the two FF bytes after it belong to nothing and
    // must not cause an error.
    f.lib->syncReply = [](const FakeCoreLibrary::Request&) { return hex("00 01 00 00 00 61 FF FF"); };
    EXPECT_EQ(f.core.api().brioTakeShaping(0), QStringLiteral("a"));
}

// A notebook of megabytes decoded on the UI thread keeps the reply's buffer instead of being
// copied; what follows it in the reply must read as it was.
TEST(WireCodec, ALargeByteStringKeepsTheReplysBufferAndWhatFollowsItReadsIntact) {
    using namespace native;
    // 3 << 20 is 3,145,728 bytes.
    const QByteArray big(3 << 20, 'n');
    const QByteArray large(int(WireReader::kHandOverBytes), 'x');
    struct Row {
        const char* what;
        QByteArray document;
        QStringList contested; // the report after the document
        bool shared;           // another holder of the reply
        // Whether the decoded document should use the reply's own memory instead of a copy.
        bool handedOver;
    };
    // The rows change one condition at a time: the document's size, a second holder of the reply,
    // and the amount of data after the document. In the last row 70,000 strings of 5 bytes each
    // make about 350,000 bytes that follow it.
    const Row rows[] = {
        {"small: copied", QByteArray("tiny"), {"p1"}, false, false},
        {"large, a small report after it: handed over", big, {"page-a", "page-b"}, false, true},
        {"exactly the smallest handed over", large, {}, false, true},
        {"large but the reply has another holder: copied", big, {"page-a"}, true, false},
        {"large with more than a little after it: copied", big, QStringList(70000, QStringLiteral("p")), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MergedDocumentDto sent;
        sent.document = row.document;
        // Not zero, so a zero byte written just behind the document before this field is read
        // would show up as a wrong number.
        sent.report.pagesAdded = 7; // the first byte after the document
        sent.report.strokesAdded = 20;
        sent.report.contestedPageIds = row.contested;
        QByteArray reply =
            QByteArray(1, '\0') + encoded([&](WireWriter& w) { Codec<MergedDocumentDto>::write(w, sent); });
        // Copying a QByteArray shares its data, which gives the reply a second holder. In the
        // other rows this is a separate empty array and adds no holder.
        const QByteArray other = row.shared ? reply : QByteArray();
        // Taken with constData() because data() would detach a shared array and change the very
        // thing being tested. After decoding, the pointer is just compared and not read through.
        const char* const start = reply.constData();
        const MergedDocumentDto got = decodeReply<MergedDocumentDto>(reply, *wire::findOp(110));
        EXPECT_EQ(got.document, row.document);
        EXPECT_EQ(got.report.pagesAdded, 7u);
        EXPECT_EQ(got.report.strokesAdded, 20u);
        EXPECT_EQ(got.report.contestedPageIds, row.contested);
        // The document's bytes begin after the success byte and the four-byte length, so the same
        // address at offset 5 means that the buffer was kept.
        EXPECT_EQ(got.document.constData() == start + 5, row.handedOver);
        if (row.shared) {
            EXPECT_EQ(other.size(), reply.size()) << "the other holder's reply is untouched";
        }
    }

    // Through an asynchronous call: the reply arrives from a core thread and is decoded on this one.
    FakeCore f;
    NativeCore* previous = NativeCore::install(&f.core);
    f.lib->onAsync = [&](const FakeCoreLibrary::Request& r) {
        f.lib->post(r.port, QByteArray(1, '\0') + encoded([&](WireWriter& w) { w.bytes(big); }));
    };
    EXPECT_EQ(test::awaitTask(native::cryptoEncrypt(QByteArray(32, 'k'), QByteArray("plain"))), big);
    NativeCore::install(previous);
}

TEST(WireCodec, PollsDecodeEveryTutorEvent) {
    FakeCore f;
    // A success byte and an absent option: the poll worked, but there is no event waiting.
    f.lib->syncReply = [](const FakeCoreLibrary::Request&) { return hex("00 00"); };
    EXPECT_EQ(f.core.api().brioPollEvent(), std::nullopt);

    // After the success byte and the flag of the option comes tag 8, then 2 and 5 as four-byte
    // numbers, the strings "s" and "hi", a four-byte 0, and a byte string holding AA.
    f.lib->syncReply = [](const FakeCoreLibrary::Request&) {
        return hex("00 01 08 00 00 00 02 00 00 00 05 00 00 00 01 00 00 00 73 02 00 00 00 68 69 00 00 00 00 "
                   "01 00 00 00 AA");
    };
    const auto event = f.core.api().brioPollEvent();
    ASSERT_TRUE(event.has_value());
    const auto* step = std::get_if<native::BrioWbStep>(&event->value);
    // get_if gives nullptr when the event holds another variant, so the test has to stop here
    // before using the pointer.
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->step, 2u);
    EXPECT_EQ(step->total, 5u);
    EXPECT_EQ(step->voiceover, QStringLiteral("hi"));
    EXPECT_EQ(step->durationMs, 0);
    EXPECT_EQ(step->wbc, QByteArray("\xAA", 1));
}

TEST(WireCodec, RecordsHaveTheirTextForms) {
    using namespace native;
    // A variant without fields still prints its parentheses.
    EXPECT_EQ(toString(BrioEventDto{BrioConnected{}}), QStringLiteral("BrioEventDto.connected()"));
    // A byte string is printed as a list of decimal numbers, not as text or hex.
    EXPECT_EQ(toString(BrioEventDto{BrioWbAudio{3, QByteArray("\x01\x02", 2)}}),
              QStringLiteral("BrioEventDto.wbAudio(step: 3, oggOpus: [1, 2])"));
    EXPECT_EQ(toString(PendingDecisionKind::erasuresDisagree), QStringLiteral("PendingDecisionKind.erasuresDisagree"));
    // The colour 0xFF6C8EF5 must print as 4285304565. Treated as a signed 32-bit number it would
    // come out negative. The empty subject leaves nothing between its colon and the comma.
    const NotebookMetaDto meta{
        QStringLiteral("n1"), QStringLiteral("/p"), QStringLiteral("Maths"), 0xFF6C8EF5u, QString(), 1, 2, 3};
    EXPECT_EQ(toString(meta), QStringLiteral("NotebookMetaDto(id: n1, path: /p, name: Maths, color: 4285304565, "
                                             "subject: , lastOpened: 1, createdAt: 2, updatedAt: 3)"));
    // Whole numbers held as floating point print without a fraction, so 1 stays "1" while 2.5
    // keeps its digits. The nested point uses its own text form.
    const RawStrokeDto stroke{7, 1, 2, 3, 2.5, 1, false, {RawPointDto{1, 2, 0.5}}};
    EXPECT_EQ(toString(stroke), QStringLiteral("RawStrokeDto(id: 7, colorR: 1, colorG: 2, colorB: 3, baseRadius: 2.5, "
                                               "toolIndex: 1, isErase: false, points: [RawPointDto(x: 1, y: 2, "
                                               "pressure: 0.5)])"));
    // enumName gives the bare name, whereas toString above puts the type's name in front of it.
    EXPECT_EQ(enumName(InkScript::tamil), QStringLiteral("tamil"));
}

} // namespace
} // namespace quirn
