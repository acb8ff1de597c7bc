// Writes the fuzzer's seed corpus: the minimal core, a program with classes, closures and a
// loop, and a chunk, each behind the mode byte that sends it down the right path.
#include "wren_host/bytecode_builder.h"
#include "wren_host/minimal_core.h"

#include <fstream>
#include <string>

using namespace quirn::wren;

namespace {
// The target takes the first byte modulo 7 as its path and hands the rest to a parser, so the mode
// must come before the container. Binary mode keeps the bytes unchanged on platforms that
// translate newlines.
void write(const std::string& dir, const std::string& name, uint8_t mode, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    const auto core = minimalCoreBundle();
    // Mode 0 disassembles the core as a bundle; mode 4 initialises a VM's core from the same
    // bytes.
    for (uint8_t mode : {0, 4}) write(dir, "core" + std::to_string(mode), mode, core);

    const auto& vars = minimalCoreVariables();
    std::vector<std::string> mainVars = vars;
    mainVars.push_back("P");
    mainVars.push_back("p");
    // The core's names come first in main, so the two added variables take the next two indices.
    const int P = static_cast<int>(vars.size()), p = P + 1;
    BundleBuilder b;
    b.coreVariableCount = static_cast<uint32_t>(vars.size());
    FnBuilder body = b.fn("main");
    body.string("P").loadModuleVar(0).op(Op::CLASS, 2).storeModuleVar(P).op(Op::POP);
    FnBuilder ctor = b.fn("new()");
    ctor.op(Op::CONSTRUCT).loadLocal(0).ret().op(Op::END);
    body.closure(ctor).loadModuleVar(P).method(true, "new()");
    FnBuilder frame = b.fn("animateFrame(_)");
    frame.arity = 1;
    frame.loadLocal(1).op(Op::STORE_FIELD_THIS, 0).op(Op::POP);
    // Slot 0 is the receiver and slot 1 the argument, so this 0 becomes local 2, the loop counter
    // that the code below reads and stores.
    frame.num(0);
    const size_t top = frame.position();
    frame.loadLocal(2).num(10).call(1, "<(_)");
    const size_t exit = frame.jump(Op::JUMP_IF);
    frame.loadLocal(2).num(1).call(1, "+(_)").op(Op::STORE_LOCAL, 2).op(Op::POP);
    frame.loop(top);
    frame.patchJump(exit);
    frame.upvalueCount = 0;
    frame.op(Op::LOAD_FIELD_THIS, 0).ret().op(Op::END);
    body.closure(frame).loadModuleVar(P).method(false, "animateFrame(_)");
    body.loadModuleVar(P).call(0, "new()").storeModuleVar(p).op(Op::POP);
    body.string("x").string("y").call(1, "+(_)").op(Op::POP);
    body.op(Op::END_MODULE).ret().op(Op::END);
    b.addModule("main", mainVars, body);
    const auto program = b.build();
    // Mode 2 runs the program, after which the target's poke calls toString and animateFrame(_) on
    // main's variables.
    for (uint8_t mode : {0, 2}) write(dir, "program" + std::to_string(mode), mode, program);

    ChunkBuilder c;
    c.moduleName = "main";
    c.moduleVariableCount = static_cast<uint32_t>(vars.size());
    c.newVariables = {"x"};
    c.body = c.fn("step");
    // The chunk's one new variable follows the existing ones, so its index equals P and this store
    // writes x.
    c.body.num(1).num(2).call(1, "..(_)").storeModuleVar(P).op(Op::POP).end();
    const auto chunk = c.build();
    for (uint8_t mode : {1, 3}) write(dir, "chunk" + std::to_string(mode), mode, chunk);
    return 0;
}
