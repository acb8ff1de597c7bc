// inktrain: makes the handwriting readers' glyph classifier from many hands.
//   inktrain --out FILE [--samples N] [--epochs N] [--hidden N] [--seed N] [--threads N]
//            [--classes CHARS] [--members N]
//            [--hershey DIR] [--fonts DIR] [--hands a,b,...] [--held-out a,b,...]
//   inktrain --lexicon WORDLIST --charlm FILE --out FILE
//   inktrain --join FILE,FILE,... --out FILE   (the networks of runs of one seed each, in one file)
//   --pairs 17,6b trains a specialist for each look-alike pair ([--pair-samples N] [--pair-hidden N]);
//   with --base FILE only those, into the networks FILE holds.
// Hands: "quirn" (our font), Hershey faces by file name ("futural"), handwriting fonts by their
// npm package name ("caveat", from DIR/<name>/files/<name>-latin-400-normal.woff).
#include "hand_sources.h"
#include "lexicon.h"
#include "model_join.h"
#include "trainer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace quirn::inktrain;
namespace fs = std::filesystem;

namespace {

// The hands the packaged classifier is trained on, and the two fonts it never sees. The Hershey
// script face (scripts and its twin cursive) is kept out too, for the reading benchmark.
constexpr const char* kTrainHands =
    "quirn,futural,caveat,caveat-brush,indie-flower,shadows-into-light,gochi-hand,architects-daughter,homemade-apple,"
    "nanum-pen-script,covered-by-your-grace,handlee,delius,itim,rock-salt,cedarville-cursive,comic-neue,coming-soon,"
    "crafty-girls,dekko,edu-sa-beginner,gaegu,gamja-flower,grape-nuts,just-another-hand,mansalva,mynerve,"
    "nanum-brush-script,playpen-sans,poor-story,shantell-sans,sriracha,swanky-and-moo-moo,waiting-for-the-sunrise,"
    "comic-relief";
// Never trained on: the reading benchmark's hands.
constexpr const char* kHeldOutHands = "kalam,patrick-hand,neucha,mali,the-girl-next-door,nothing-you-could-do";

std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

// The weights file at `path`; throws when it cannot be read or is not whole.
quirn::core::inkmodels::GlyphNet readGlyphNet(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return quirn::core::inkmodels::GlyphNet::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

} // namespace

Hand loadHand(const std::string& name, const std::string& hershey, const std::string& fonts) {
    if (name == "quirn") return ourFont();
    const fs::path jhf = fs::path(hershey) / (name + ".jhf");
    if (fs::exists(jhf)) return hersheyFont(jhf.string(), name);
    const fs::path woff = fs::path(fonts) / name / "files" / (name + "-latin-400-normal.woff");
    if (fs::exists(woff)) return tracedFont(woff.string(), name);
    throw std::runtime_error("no hand named " + name + " (looked for " + jhf.string() + " and " + woff.string() + ")");
}

int main(int argc, char** argv) {
    std::string out, hershey = "/usr/share/hershey-fonts", fonts = ".cache/npm-assets/node_modules/@fontsource";
    std::string hands = kTrainHands, heldOut = kHeldOutHands, dump, lexicon, charlm, join, base;
    TrainOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "inktrain: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (a == "--out")
                out = next();
            else if (a == "--samples")
                options.samples = std::stoi(next());
            else if (a == "--epochs")
                options.epochs = std::stoi(next());
            else if (a == "--hidden")
                options.hidden = std::stoi(next());
            else if (a == "--members")
                options.members = std::stoi(next());
            else if (a == "--classes")
                options.classes = next();
            else if (a == "--threads")
                options.threads = std::stoi(next());
            else if (a == "--seed")
                options.seed = uint32_t(std::stoul(next()));
            else if (a == "--hershey")
                hershey = next();
            else if (a == "--fonts")
                fonts = next();
            else if (a == "--hands")
                hands = next();
            else if (a == "--held-out")
                heldOut = next();
            else if (a == "--dump")
                dump = next();
            else if (a == "--lexicon")
                lexicon = next();
            else if (a == "--join")
                join = next();
            else if (a == "--charlm")
                charlm = next();
            else if (a == "--base")
                base = next();
            else if (a == "--pair-samples")
                options.pairSamples = std::stoi(next());
            else if (a == "--pair-hidden")
                options.pairHidden = std::stoi(next());
            else if (a == "--pair-members")
                options.pairMembers = std::stoi(next());
            else if (a == "--pairs") {
                for (const std::string& pair : splitList(next())) {
                    const auto chars = quirn::core::inkmodels::utf8Chars(pair);
                    if (chars.size() != 2) {
                        std::cerr << "inktrain: --pairs takes pairs of two characters (17,6b)\n";
                        return 2;
                    }
                    options.pairs.push_back({chars[0], chars[1]});
                }
            } else {
                std::cerr << "inktrain: unknown option " << a << "\n";
                return 2;
            }
        } catch (const std::exception&) {
            std::cerr << "inktrain: " << a << " needs a number\n";
            return 2;
        }
    }
    if (!lexicon.empty()) {
        // The character model with the word list's words as its lexicon.
        std::ifstream list(lexicon), model(charlm, std::ios::binary);
        if (!list || !model || out.empty()) {
            std::cerr << "inktrain: --lexicon needs a readable word list, --charlm FILE and --out FILE\n";
            return 2;
        }
        try {
            const std::vector<std::string> words = lexiconWords(list);
            const std::string json = withLexicon(std::string(std::istreambuf_iterator<char>(model), {}), words);
            std::ofstream file(out, std::ios::binary);
            file << json;
            if (!file) throw std::runtime_error("cannot write " + out);
            std::cerr << "inktrain: wrote " << words.size() << " words into " << out << "\n";
        } catch (const std::exception& e) {
            std::cerr << "inktrain: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (!join.empty()) {
        if (out.empty()) {
            std::cerr << "inktrain: --join needs --out FILE\n";
            return 2;
        }
        try {
            std::vector<quirn::core::inkmodels::GlyphNet> nets;
            for (const std::string& path : splitList(join)) {
                nets.push_back(readGlyphNet(path));
            }
            std::ofstream file(out, std::ios::binary);
            file << joinGlyphNets(nets).serialize();
            if (!file) throw std::runtime_error("cannot write " + out);
        } catch (const std::exception& e) {
            std::cerr << "inktrain: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (!dump.empty()) {
        // The strokes of a hand, one glyph a line ("c x,y x,y;x,y ..."), to look at them.
        try {
            const Hand hand = loadHand(dump, hershey, fonts);
            std::mt19937 rng(options.seed);
            for (const auto& [ch, g] : hand.glyphs) {
                std::cout << ch;
                for (const Polyline& s : options.samples > 1 ? vary(g, rng) : g.strokes) {
                    std::cout << " ";
                    for (const Pt& p : s) std::cout << p.x << "," << p.y << ";";
                }
                std::cout << "\n";
            }
        } catch (const std::exception& e) {
            std::cerr << "inktrain: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (out.empty() || options.samples < 1 || options.epochs < 1 || options.hidden < 1 || options.threads < 1 ||
        options.members < 1 || options.members > 8 || options.pairSamples < 1 || options.pairHidden < 1 ||
        options.pairMembers < 1 || options.pairMembers > 8) {
        std::cerr << "usage: inktrain --out FILE [--samples N] [--epochs N] [--hidden N] [--seed N] [--threads N]"
                     " [--classes CHARS] [--members N] [--hershey DIR]"
                     " [--fonts DIR] [--hands a,b] [--held-out a,b] [--pairs 17,6b [--base FILE]"
                     " [--pair-samples N] [--pair-hidden N]]\n";
        return 2;
    }
    try {
        for (const std::string& h : splitList(hands)) options.hands.push_back(loadHand(h, hershey, fonts));
        for (const std::string& h : splitList(heldOut)) options.heldOut.push_back(loadHand(h, hershey, fonts));
    } catch (const std::exception& e) {
        std::cerr << "inktrain: " << e.what() << "\n";
        return 1;
    }
    options.log = [](const std::string& line) { std::cerr << line << std::endl; };
    quirn::core::inkmodels::GlyphNet net;
    try {
        if (base.empty()) {
            net = trainGlyphNet(options);
        } else {
            net = readGlyphNet(base);
            trainPairs(net, options);
        }
    } catch (const std::exception& e) {
        std::cerr << "inktrain: " << e.what() << "\n";
        return 1;
    }
    std::ofstream file(out, std::ios::binary);
    file << net.serialize();
    if (!file) {
        std::cerr << "inktrain: cannot write " << out << "\n";
        return 1;
    }
    std::cerr << "inktrain: wrote " << out << "\n";
    return 0;
}
