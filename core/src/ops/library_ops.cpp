// Operations of the library module: the notebooks of the library folder (store/notebook_library.h).
// They run on the store thread with the storage operations, since renaming or duplicating the open
// notebook goes through the open document's connection.
#include "ops/ops.h"
#include "ops/store_ops_common.h"

namespace quirn::core {

namespace {

using store::NotebookMeta;

NotebookMetaDto toDto(const NotebookMeta& m) {
    return {m.id,
            m.path,
            m.name,
            m.color,
            m.subject,
            static_cast<double>(m.lastOpened),
            static_cast<double>(m.createdAt),
            static_cast<double>(m.updatedAt)};
}

std::vector<NotebookMetaDto> toDtos(const std::vector<NotebookMeta>& list) {
    std::vector<NotebookMetaDto> out;
    out.reserve(list.size());
    for (const auto& m : list) out.push_back(toDto(m));
    return out;
}

// 63: NotebookMetaDto(Str, U32, Str) // name, colour, subject
Payload libraryCreate(wire::Reader& in) {
    const std::string name = in.str();
    const uint32_t color = in.u32();
    const std::string subject = in.str();
    return storeCall([&] { return encode<NotebookMetaDto>(toDto(library().create(name, color, subject))); });
}

// 64: Unit(Str) // id
Payload libraryDelete(wire::Reader& in) {
    const std::string id = in.str();
    return storeCall([&] {
        library().remove(id);
        return unit();
    });
}

// 65: NotebookMetaDto(Str) // id
Payload libraryDuplicate(wire::Reader& in) {
    const std::string id = in.str();
    return storeCall([&] { return encode<NotebookMetaDto>(toDto(library().duplicate(id))); });
}

// 66: List<NotebookMetaDto>()
Payload libraryList(wire::Reader&) {
    return storeCall([&] { return encode<wire::List<NotebookMetaDto>>(toDtos(library().list())); });
}

// 67: Unit(Str) // id
Payload libraryMarkOpened(wire::Reader& in) {
    const std::string id = in.str();
    return storeCall([&] {
        library().markOpened(id);
        return unit();
    });
}

// 68: List<NotebookMetaDto>(Str) // library folder
Payload libraryOpen(wire::Reader& in) {
    const std::string folder = in.str();
    return storeCall([&] { return encode<wire::List<NotebookMetaDto>>(toDtos(library().open(folder))); });
}

// 69: Unit(Str, Str) // id, new name
Payload libraryRename(wire::Reader& in) {
    const std::string id = in.str();
    const std::string name = in.str();
    return storeCall([&] {
        library().rename(id, name);
        return unit();
    });
}

// 70: Unit(Str, U32) // id, colour
Payload librarySetColor(wire::Reader& in) {
    const std::string id = in.str();
    const uint32_t color = in.u32();
    return storeCall([&] {
        library().setColor(id, color);
        return unit();
    });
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
