#pragma once
// NotebookLibrary: the notebooks of one library folder. Every notebook is one ".quirn" file in the
// folder's "notebooks" sub-folder and carries its own record (id, name, cover, subject, time stamps),
// so the library keeps no index of its own: a copied or moved folder lists the same notebooks.
//
// Files that cannot be read (not a notebook, damaged, cut short) are left untouched and left out
// of the list; problems() tells which and why. Runs on the store thread like NotebookStore, whose
// open document it reaches through the store (renaming or duplicating the open notebook).
#include "store/notebook_store.h"
#include "store/store_types.h"

#include <functional>
#include <string>
#include <vector>

namespace quirn::core::store {

class NotebookLibrary {
public:
    using Clock = std::function<Millis()>;

    // `clock` gives the current time in ms since the epoch (the library operations carry none).
    explicit NotebookLibrary(NotebookStore& store, Clock clock = {});

    // Opens the library of `folder` (its notebooks live in folder/"notebooks") and lists it.
    std::vector<NotebookMeta> open(const std::string& folder);
    bool isOpen() const { return !folder_.empty(); }
    const std::string& folder() const { return folder_; }
    std::string notebooksDir() const;

    // Most recently opened first; never-opened notebooks after them, newest first.
    std::vector<NotebookMeta> list();
    NotebookMeta create(const std::string& name, uint32_t color, const std::string& subject);
    NotebookMeta duplicate(const std::string& id);
    void rename(const std::string& id, const std::string& name);
    void setColor(const std::string& id, uint32_t color);
    void remove(const std::string& id);
    void markOpened(const std::string& id);

    struct Problem {
        std::string path;
        std::string error;
    };
    // The files the last list() had to leave out.
    const std::vector<Problem>& problems() const { return problems_; }

private:
    const NotebookMeta& find(const std::string& id);
    NotebookMeta readMeta(const std::string& path);
    bool isOpenInStore(const std::string& path) const;
    std::string newFilePath(const std::string& name) const;
    // Runs `change` on the notebook's record, through the store's connection when it is open there.
    void updateMeta(const std::string& id, const std::function<void(NotebookMeta&)>& change, bool metaChange);
    Millis now() const;

    NotebookStore& store_;
    Clock clock_;
    std::string folder_;
    std::vector<NotebookMeta> listed_;
    std::vector<Problem> problems_;
};

} // namespace quirn::core::store
