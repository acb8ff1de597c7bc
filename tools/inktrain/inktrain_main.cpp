// inktrain: the text reader's character model with its lexicon, and a look at the hands the line
// reader learns from (the network itself is trained by linetrain.py on lines from inklines).
//   inktrain --lexicon WORDLIST --charlm FILE --out FILE
//   inktrain --dump HAND [--varied] [--seed N] [--hershey DIR] [--fonts DIR]
// Hands: "quirn" (our font), Hershey faces by file name ("futural"), handwriting fonts by their
// npm package name ("caveat", from DIR/<name>/files/<name>-latin-400-normal.woff).
#include "hand_sources.h"
#include "lexicon.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

using namespace quirn::inktrain;

int main(int argc, char** argv) {
    std::string out, hershey = "/usr/share/hershey-fonts", fonts = ".cache/npm-assets/node_modules/@fontsource";
    std::string dump, lexicon, charlm;
    uint32_t seed = 41;
    bool varied = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "inktrain: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--out")
            out = next();
        else if (a == "--lexicon")
            lexicon = next();
        else if (a == "--charlm")
            charlm = next();
        else if (a == "--dump")
            dump = next();
        else if (a == "--varied")
            varied = true;
        else if (a == "--seed")
            seed = uint32_t(std::strtoul(next().c_str(), nullptr, 10));
        else if (a == "--hershey")
            hershey = next();
        else if (a == "--fonts")
            fonts = next();
        else {
            std::cerr << "inktrain: unknown option " << a << "\n";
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
    if (!dump.empty()) {
        // The strokes of a hand, one glyph a line ("c x,y x,y;x,y ..."), to look at them.
        try {
            const Hand hand = loadHand(dump, hershey, fonts);
            std::mt19937 rng(seed);
            for (const auto& [ch, g] : hand.glyphs) {
                std::cout << ch;
                for (const Polyline& s : varied ? vary(g, rng) : g.strokes) {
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
    std::cerr << "usage: inktrain --lexicon WORDLIST --charlm FILE --out FILE\n"
                 "       inktrain --dump HAND [--varied] [--seed N] [--hershey DIR] [--fonts DIR]\n";
    return 2;
}
