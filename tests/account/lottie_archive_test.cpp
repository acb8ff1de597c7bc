// Packaged animations: which archive entry holds the animation, and reading real archives
// (ours and hand-made ones) with the failures a damaged file gives.
#include "account/login_carousel.h"
#include "account/lottie_archive.h"
#include "account/lottie_frames.h"
#include "canvas/recognition/packaged_assets.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>
#include <zip.h>

#include <utility>
#include <vector>

using namespace quirn;

namespace {

// A zip archive holding `entries` (name, contents) in this order.
QByteArray makeZip(const std::vector<std::pair<const char*, QByteArray>>& entries) {
    test::TempDir temp;
    const QString path = temp.file("a.zip");
    int error = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    // libzip does not copy the buffers it is given; it reads them when the archive is closed.
    // These copies hold the bytes until then, and since a QByteArray keeps its data on the heap,
    // the pointers stay good when the vector grows.
    std::vector<QByteArray> keep;
    for (const auto& [name, bytes] : entries) {
        keep.push_back(bytes);
        // The final 0 tells libzip not to free the buffer, which still belongs to keep.
        zip_source_t* src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        EXPECT_GE(zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // The archive is written to disk only here, so closing must come before the file is read back.
    EXPECT_EQ(zip_close(z), 0);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// One red rectangle of 40 by 20, centred on a canvas of the same size, running from frame 0 to 30
// at 30 frames a second, so one round lasts a second.
const QByteArray kTinyAnimation =
    R"({"v":"5.7.4","fr":30,"ip":0,"op":30,"w":40,"h":20,"layers":[{"ty":4,"ind":1,"ip":0,"op":30,"st":0,)"
    R"("ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[20,10,0]},"a":{"a":0,"k":[0,0,0]},)"
    R"("s":{"a":0,"k":[100,100,100]}},"shapes":[{"ty":"rc","d":1,"s":{"a":0,"k":[40,20]},"p":{"a":0,"k":[0,0]},)"
    R"("r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}}]}]})";

} // namespace

TEST(LottieArchive, TheAnimationEntryIsChosenByName) {
    struct Case {
        QStringList names;
        std::optional<qsizetype> chosen;
    };
    // The expected number is a zero-based index into names. In the third row "x/animations/a.json"
    // is passed over because the folder must start the name, which leaves index 2.
    const Case cases[] = {
        {{"manifest.json", "animations/a.json", "animations/b.json"}, 1},
        {{"images/x.png", "manifest.json", "data.json"}, 1}, // no "animations/": the first JSON anywhere
        {{"animations/readme.txt", "x/animations/a.json", "animations/c.json"}, 2},
        {{"Animations/A.json", "animations/a.JSON"}, 0}, // case matters: only the fallback matches
        {{"animations/a.JSON", "images/p.png"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseLottieEntry(c.names), c.chosen) << c.names.join(',').toStdString();
}

TEST(LottieArchive, ReadsTheChosenEntryOfARealArchive) {
    // The manifest goes first, so a reader that simply took the first JSON entry would return "{}"
    // and fail.
    const QByteArray zip = makeZip({{"manifest.json", "{}"}, {"animations/one.json", kTinyAnimation}});
    const QByteArray json = readLottieArchive(zip);
    EXPECT_EQ(json, kTinyAnimation);
    auto frames = LottieFrames::fromJson(json, QStringLiteral("tiny"));
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(frames->size(), QSize(40, 20));
    EXPECT_EQ(frames->frameCount(), 30);
    // 1500 ms at 30 frames a second is frame 45, and 45 less one round of 30 is 15.
    EXPECT_EQ(frames->frameAt(1500), 15);
    EXPECT_EQ(frames->frameAt(1000 + 500), 15) << "the animation plays on in a loop";
    QImage target(QSize(40, 20), QImage::Format_ARGB32_Premultiplied);
    frames->render(0, target);
    EXPECT_EQ(QColor(target.pixel(20, 10)), QColor(Qt::red));
}

TEST(LottieArchive, DamagedArchivesFailWithAText) {
    const QByteArray noJson = makeZip({{"images/a.png", "png"}});
    // The last case keeps only the first half of a good archive, losing the central directory that
    // a zip file has at its end.
    const QByteArray cases[] = {QByteArray(), QByteArray("not a zip at all"), noJson, noJson.left(noJson.size() / 2)};
    for (const QByteArray& bytes : cases) {
        try {
            readLottieArchive(bytes);
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_STRNE(e.what(), "");
        }
    }
    // Well-formed JSON that is no animation gives null rather than an exception, so callers have
    // two kinds of failure to handle.
    EXPECT_EQ(LottieFrames::fromJson("{\"not\": \"an animation\"}", QStringLiteral("bad")), nullptr);
}

TEST(LottieArchive, EveryPackagedSlideLoadsAndMoves) {
    for (const LoginSlide& slide : LoginCarousel::slides()) {
        SCOPED_TRACE(slide.asset);
        const QString asset = QString::fromLatin1(slide.asset);
        auto frames = LottieFrames::fromJson(readLottieArchive(recognition::readPackagedAsset(asset)), asset);
        // A null here ends the whole test, leaving the later slides unchecked.
        ASSERT_NE(frames, nullptr);
        QImage start(QSize(320, 240), QImage::Format_ARGB32_Premultiplied), middle = start;
        frames->render(0, start);
        // Despite its name, middle is drawn a quarter of the way through: with 30 frames, integer
        // division gives frame 7.
        frames->render(frames->frameCount() / 4, middle);
        // Something moved, and what moved stayed on the picture (a broken key frame throws
        // shapes off to a corner or drops them).
        EXPECT_GT(test::differingFraction(start, middle), 0.002);
        EXPECT_LT(test::differingFraction(start, middle), 0.5);
        test::saveArtifact(middle, QStringLiteral("lottie_") + QFileInfo(asset).baseName());
    }
}
