// wbcdis: prints a readable listing of a ".wbc" bundle or ".wbk" chunk.
//
//   wbcdis FILE...
//
// The container kind is taken from the magic bytes. Exit status 1 when a file cannot be read or
// is malformed (the reader's message is printed).
#include "wren_host/disassembler.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: wbcdis FILE...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << argv[i] << ": cannot open\n";
            status = 1;
            continue;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (argc > 2) std::cout << "== " << argv[i] << "\n";
        try {
            if (bytes.size() >= 3 && bytes[2] == 0x4B) {
                std::cout << quirn::wren::disassembleChunk(quirn::wren::WbcChunk::parse(bytes));
            } else {
                std::cout << quirn::wren::disassembleBundle(quirn::wren::WbcBundle::parse(bytes));
            }
        } catch (const std::exception& e) {
            std::cerr << argv[i] << ": " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}
