#pragma once
// One notebook document: a single SQLite file in WAL mode that carries its own identity (id, name,
// cover, subject, time stamps) beside its pages, strokes and page records. This file holds the
// schema, the checks that run before SQLite may touch a file, and the byte packing of points and
// recognition rows.
#include "store/sqlite_db.h"
#include "store/store_types.h"

#include <span>
#include <string>
#include <vector>

namespace quirn::core::store::document {

// PRAGMA application_id of every notebook file ("QRNB"), and the schema version (user_version).
inline constexpr int32_t kApplicationId = 0x51524E42;
inline constexpr int kSchemaVersion = 1;

// Checks a file's SQLite header bytes before any connection opens it: present, not empty, an SQLite
// file of ours, not cut short. Throws StoreError with a text for the student.
void checkFile(const std::string& path);

// Opens an existing notebook for reading and writing: checkFile, integrity check, schema version,
// then WAL mode with FULL synchronous commits. Nothing is written to a file that fails a check.
Db openForWriting(const std::string& path);

// Creates a new notebook file at `path` (which must not exist yet) holding `meta` and one empty page.
// The file is built under a temporary name and renamed into place, so a half-made file never lists.
void create(const std::string& path, const NotebookMeta& meta, Millis now, const std::string& device);

// The connection settings of an open document (WAL, FULL synchronous).
void configureConnection(Db& db);

// The identity record of the document behind `db` (path left empty).
NotebookMeta readMeta(Db& db);
// The identity record of a file that the store does not have open. Reads without creating or
// changing anything beside the file unless a "-wal" needs recovering.
NotebookMeta readMetaOfFile(const std::string& path);

void writeMeta(Db& db, const NotebookMeta& meta, Millis metaUpdatedAt);

// Creates the tables of an empty database.
void createSchema(Db& db);

// Stroke uids kept one per line in the page decisions.
std::vector<std::string> splitLines(const std::string& text);
std::string joinLines(const std::vector<std::string>& items);

// A fresh random id (32 lower-case hex digits).
std::string newUid();

std::vector<uint8_t> packPoints(const std::vector<Point>& points);
std::vector<Point> unpackPoints(std::span<const uint8_t> bytes);
// Where stored ink may lie: the 768 x 1024 page and four pages' room around it on every side, as
// a pen that strays off the page at the lowest zoom can reach. Values beyond are no ink of ours.
inline constexpr float kInkMinX = -4 * 768.0f, kInkMaxX = 5 * 768.0f;
inline constexpr float kInkMinY = -4 * 1024.0f, kInkMaxY = 5 * 1024.0f;
// Throws StoreError when a stored stroke's points are not finite numbers or lie outside the room
// above, or its radius is negative or not a finite number, as in a damaged or foreign record
// (painted, it would smear wedges across the page).
void checkStoredStroke(const Stroke& stroke);
// The stroke as it may be saved: positions kept within the room above. A value that is not a
// finite number is refused (StoreError) rather than stored.
Stroke boundedForSaving(const Stroke& stroke);
std::vector<uint8_t> packRecognitions(const std::vector<Recognition>& rows);
std::vector<Recognition> unpackRecognitions(std::span<const uint8_t> bytes);

// Texts of the failures shown to the student.
std::string damagedText(const std::string& path, const std::string& detail);

} // namespace quirn::core::store::document
