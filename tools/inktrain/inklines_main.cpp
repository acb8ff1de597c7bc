// inklines: writes lines for the line reader's trainer (tools/inktrain/linetrain.py) to standard
// output, or a few of them as pictures to look at.
//   inklines --seed N --count N [--start N] [--hands a,b,...] [--threads N] [--lexicon FILE]
//            [--writer-share X] [--plain] [--fonts DIR] [--hershey DIR]
//   inklines ... --pictures DIR   (PGM pictures of the samples, their texts in DIR/texts.txt)
//   inklines ... --pictures DIR --text TEXT   (TEXT written COUNT times, by the hands in turn)
// The stream: the line "quirn-lines 1", a line of JSON with the classes and the picture's channels
// and rows, then for each sample its width (u16, little-endian), its label count (u8), the labels
// (u8 each, class numbers), and its picture as bytes (channels x rows x width, 0..255).
#include "hand_sources.h"
#include "lexicon.h"
#include "line_samples.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

using namespace quirn::inktrain;
namespace fs = std::filesystem;
namespace im = quirn::core::inkmodels;

namespace {

// The training hands: the glyph classifier's, widened by the handwriting faces added for the line
// reader. Never here: the held-out hands of the reading benchmark (kalam, patrick-hand, neucha,
// mali, the-girl-next-door, nothing-you-could-do), nor the faces kept to measure the readers from
// outside.
constexpr const char* kTrainHands =
    "quirn,futural,caveat,caveat-brush,indie-flower,shadows-into-light,gochi-hand,architects-daughter,homemade-apple,"
    "nanum-pen-script,covered-by-your-grace,handlee,delius,itim,rock-salt,cedarville-cursive,comic-neue,coming-soon,"
    "crafty-girls,dekko,edu-sa-beginner,gaegu,gamja-flower,grape-nuts,just-another-hand,mansalva,mynerve,"
    "nanum-brush-script,playpen-sans,poor-story,shantell-sans,sriracha,swanky-and-moo-moo,waiting-for-the-sunrise,"
    "comic-relief,atkinson-hyperlegible,balsamiq-sans,chilanka,comfortaa,comic-mono,delicious-handrawn,didact-gothic,"
    "finger-paint,grandstander,happy-monkey,lexend,mouse-memoirs,opendyslexic,quicksand,sniglet,varela-round,yomogi,"
    "zen-kurenaido";

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

void writeRecord(std::string& buf, const LineSample& s) {
    const std::vector<uint8_t> labels = lineLabels(s.text);
    const int w = std::min(s.image.width, 65535);
    buf.push_back(char(w & 0xff));
    buf.push_back(char(w >> 8));
    buf.push_back(char(std::min<std::size_t>(labels.size(), 255)));
    for (std::size_t i = 0; i < labels.size() && i < 255; ++i) buf.push_back(char(labels[i]));
    for (int c = 0; c < im::LineImage::kChannels; ++c)
        for (int r = 0; r < im::LineImage::kHeight; ++r)
            for (int x = 0; x < w; ++x)
                buf.push_back(char(uint8_t(std::lround(std::clamp(s.image.at(c, r, x), 0.f, 1.f) * 255))));
}

void writePicture(const fs::path& path, const im::LineImage& img) {
    // The orientations and the stroke ends together, ink dark on white, the rows the line's writing
    // crosses most shaded light grey.
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << img.width << " " << im::LineImage::kHeight << "\n255\n";
    for (int r = 0; r < im::LineImage::kHeight; ++r)
        for (int x = 0; x < img.width; ++x) {
            float v = 0;
            for (int c = 0; c < 4; ++c) v = std::max(v, img.at(c, r, x));
            v = std::max(v, 0.5f * img.at(4, r, x));
            v = std::max(v, 0.2f * img.at(im::LineImage::kRowShare, r, x));
            out.put(char(uint8_t(255 - std::lround(std::clamp(v, 0.f, 1.f) * 255))));
        }
}

} // namespace

int main(int argc, char** argv) {
    std::string hershey = "/usr/share/hershey-fonts", fonts = ".cache/npm-assets/node_modules/@fontsource";
    std::string hands = kTrainHands, lexicon = "/usr/share/dict/british-english", pictures, text;
    uint32_t seed = 1;
    uint64_t count = 1000, start = 0;
    int threads = 2;
    SampleSource source;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "inklines: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seed")
            seed = uint32_t(std::stoul(next()));
        else if (a == "--count")
            count = std::stoull(next());
        else if (a == "--start")
            start = std::stoull(next());
        else if (a == "--hands")
            hands = next();
        else if (a == "--threads")
            threads = std::max(1, std::stoi(next()));
        else if (a == "--lexicon")
            lexicon = next();
        else if (a == "--writer-share")
            source.writerShare = std::stod(next());
        else if (a == "--plain") {
            source.child = false;
            source.forms = false;
        } else if (a == "--fonts")
            fonts = next();
        else if (a == "--hershey")
            hershey = next();
        else if (a == "--pictures")
            pictures = next();
        else if (a == "--text")
            text = next();
        else {
            std::cerr << "inklines: unknown option " << a << "\n";
            return 2;
        }
    }
    try {
        for (const std::string& name : splitList(hands)) {
            if (name == "writer") {
                source.writerShare = 1.0;
                continue;
            }
            source.hands.push_back(loadHand(name, hershey, fonts));
        }
        std::ifstream list(lexicon);
        if (!list) throw std::runtime_error("cannot read the word list " + lexicon);
        source.words = WordPool(lexiconWords(list));
    } catch (const std::exception& e) {
        std::cerr << "inklines: " << e.what() << "\n";
        return 1;
    }
    if (!pictures.empty()) {
        fs::create_directories(pictures);
        std::ofstream texts(fs::path(pictures) / "texts.txt");
        for (uint64_t i = start; i < start + count; ++i) {
            LineSample s;
            if (text.empty()) {
                s = makeSample(source, seed, i);
            } else {
                std::mt19937 rng(seed * 7919u + uint32_t(i));
                const Hand* hand = source.hands.empty() ? nullptr : &source.hands[i % source.hands.size()];
                s.text = text;
                s.image = im::lineImage(writeSampleInk(source, text, rng, hand));
            }
            writePicture(fs::path(pictures) / ("line" + std::to_string(i) + ".pgm"), s.image);
            texts << i << "\t" << s.text << "\n";
        }
        return 0;
    }
    std::FILE* out = stdout;
    const nlohmann::json shape = {
        {"classes", lineClasses()}, {"channels", im::LineImage::kChannels}, {"height", im::LineImage::kHeight}};
    const std::string head = "quirn-lines 1\n" + shape.dump() + "\n";
    std::fwrite(head.data(), 1, head.size(), out);
    constexpr uint64_t kChunk = 32;
    std::vector<std::future<std::string>> pending;
    auto chunk = [&](uint64_t from) {
        return std::async(std::launch::async, [&source, seed, from, end = start + count] {
            std::string buf;
            for (uint64_t i = from; i < std::min(from + kChunk, end); ++i)
                writeRecord(buf, makeSample(source, seed, i));
            return buf;
        });
    };
    uint64_t next = start;
    for (; next < start + count && pending.size() < std::size_t(threads); next += kChunk)
        pending.push_back(chunk(next));
    while (!pending.empty()) {
        const std::string buf = pending.front().get();
        pending.erase(pending.begin());
        if (next < start + count) {
            pending.push_back(chunk(next));
            next += kChunk;
        }
        if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) return 0; // the reader has gone
    }
    std::fflush(out);
    return 0;
}
