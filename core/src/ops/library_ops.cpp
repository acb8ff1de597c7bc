// Operations of the library module: the notebook library.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 63: NotebookMetaDto(Str, U32, Str) // name, colour, subject
Payload libraryCreate(wire::Reader&) {
    notAvailable(OpId::libraryCreate);
}

// 64: Unit(Str) // id
Payload libraryDelete(wire::Reader&) {
    notAvailable(OpId::libraryDelete);
}

// 65: NotebookMetaDto(Str) // id
Payload libraryDuplicate(wire::Reader&) {
    notAvailable(OpId::libraryDuplicate);
}

// 66: List<NotebookMetaDto>()
Payload libraryList(wire::Reader&) {
    notAvailable(OpId::libraryList);
}

// 67: Unit(Str) // id
Payload libraryMarkOpened(wire::Reader&) {
    notAvailable(OpId::libraryMarkOpened);
}

// 68: List<NotebookMetaDto>(Str) // library folder
Payload libraryOpen(wire::Reader&) {
    notAvailable(OpId::libraryOpen);
}

// 69: Unit(Str, Str) // id, new name
Payload libraryRename(wire::Reader&) {
    notAvailable(OpId::libraryRename);
}

// 70: Unit(Str, U32) // id, colour
Payload librarySetColor(wire::Reader&) {
    notAvailable(OpId::librarySetColor);
}

} // namespace

void registerLibraryOps(OpRegistry& r) {
    r.add(OpId::libraryCreate, libraryCreate, Lane::Store);
    r.add(OpId::libraryDelete, libraryDelete, Lane::Store);
    r.add(OpId::libraryDuplicate, libraryDuplicate, Lane::Store);
    r.add(OpId::libraryList, libraryList, Lane::Store);
    r.add(OpId::libraryMarkOpened, libraryMarkOpened, Lane::Store);
    r.add(OpId::libraryOpen, libraryOpen, Lane::Store);
    r.add(OpId::libraryRename, libraryRename, Lane::Store);
    r.add(OpId::librarySetColor, librarySetColor, Lane::Store);
}

} // namespace quirn::core
