/*
 * Defines data-only aggregates for notebooks, strokes, recognised text, scripts and merges; each
 * owns its strings and vectors, so a copy shares nothing with its source. Nothing here checks
 * ranges or ids. Where equality is defaulted it goes member by member, so a new field joins the
 * comparison by itself, and a NaN makes a value unequal even to its own copy.
 */
#pragma once
// The values the store hands in and out: plain structs with std types. The op handlers turn them
// into the wire records one to one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quirn::core::store {

// Milliseconds since the Unix epoch.
using Millis = int64_t;

// Equality covers the timestamps too: two records that differ only in lastOpened are unequal, so
// == tests for an identical record, not for the same id.
struct NotebookMeta {
    std::string id;
    std::string path;
    std::string name;
    uint32_t color = 0xFF6C8EF5u;
    std::string subject;
    Millis lastOpened = 0;
    Millis createdAt = 0;
    Millis updatedAt = 0;
    bool operator==(const NotebookMeta&) const = default;
};

// Point{1, 2} leaves pressure at 0. The third float of stroke::Point is a radius instead, so the
// same braces compile for both types but carry different meanings.
struct Point {
    float x = 0, y = 0, pressure = 0;
    bool operator==(const Point&) const = default;
};

struct Stroke {
    int32_t id = 0;
    uint8_t colorR = 0, colorG = 0, colorB = 0;
    float baseRadius = 2;
    int32_t toolIndex = 1;
    bool isErase = false;
    std::vector<Point> points;
    bool operator==(const Stroke&) const = default;
};

struct RecognisedWord {
    std::string text;
    float left = 0, top = 0, width = 0, height = 0;
    bool operator==(const RecognisedWord&) const = default;
};

// Order counts in equality: strokeIds {1, 2} and {2, 1} make two recognitions differ.
struct Recognition {
    int32_t kind = 0;
    float left = 0, top = 0, width = 0, height = 0;
    std::string text;
    std::vector<RecognisedWord> words;
    std::vector<int32_t> strokeIds;
    bool operator==(const Recognition&) const = default;
};

struct PageRecognitions {
    std::string modelVersion;
    std::vector<Recognition> items;
    bool operator==(const PageRecognitions&) const = default;
};

struct Script {
    int32_t id = 0;
    std::string name;
    std::string title;
    std::string source;
    uint8_t origin = 0;
    int32_t version = 0;
    float left = 0, top = 0, width = 0, height = 0;
    std::string extraText;
    std::vector<uint8_t> bytecode;
    int32_t bytecodeVersion = 0;
    bool operator==(const Script&) const = default;
};

struct BoardSession {
    int32_t id = 0;
    std::string json;
    bool operator==(const BoardSession&) const = default;
};

// The numbers are written out and the width is fixed, so reordering the enumerators does not
// change their values.
enum class DecisionKind : int32_t { PageDeleted = 0, ErasuresDisagree = 1 };

struct PendingDecision {
    std::string pageId;
    // A double, not Millis; whole milliseconds stay exact up to 2^53, far beyond present-day epoch
    // times.
    double extraValue = 0; // when the contradiction was found (ms)
    std::string firstDevice;
    std::string secondDevice;
    DecisionKind kind = DecisionKind::PageDeleted;
    bool operator==(const PendingDecision&) const = default;
};

// Has no operator==, so neither this nor the MergedDocument holding it can be compared with ==.
struct MergeReport {
    uint32_t pagesAdded = 0;
    uint32_t strokesAdded = 0;
    uint32_t erasures = 0;
    uint32_t pagesDeleted = 0;  // extraCount1 on the wire
    uint32_t sessionsAdded = 0; // extraCount2 on the wire
    std::vector<std::string> contestedPageIds;
};

struct MergedDocument {
    std::vector<uint8_t> document;
    MergeReport report;
};

} // namespace quirn::core::store
