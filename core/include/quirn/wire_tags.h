#pragma once
// Type tags of the core wire format.
//
// The operation table (ops.def) and the record table (records.def) describe every value that crosses
// between the application and quirn_core in these tags, never in a side's own C++ types. Each side
// maps a tag to what it works with: the core to std::string, float and std::vector, the application
// to QString, double and QList. One table, two vocabularies, no drift.
//
// Records, enumerations and unions are their own tags: each side generates a struct of that name
// from records.def with its own field types.

namespace quirn::wire {

struct Unit;     // nothing; the result of operations that return nothing
struct Bool;     // 1 byte: 1 true, 0 false; any non-zero byte reads as true
struct U8;       // unsigned byte
struct I32;      // two's complement, little-endian
struct U32;      // unsigned, little-endian
struct U64;      // unsigned, little-endian
struct I64;      // two's complement, little-endian
struct F32;      // IEEE 754 binary32
struct F64;      // IEEE 754 binary64
struct Str;      // u32 count of UTF-8 bytes, then the bytes
struct Bytes;    // u32 count, then the bytes
struct Callback; // u64 opaque handle made by quirn_core_callback_wrap

template <class T> struct List; // u32 count, then each element in full
template <class T> struct Opt;  // presence byte, then the value when present

enum class Mode { Sync, Async };
enum class Errors { Declared, Undeclared };

} // namespace quirn::wire
