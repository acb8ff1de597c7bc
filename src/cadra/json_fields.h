#pragma once
// The reading rules of every learning-service reply, written once. A model's reader is a list of
// declarations, one per key in the order the service documents them:
//
//     JsonFields f(json, "CadraGoal");
//     goal.id = f.integer("id", 0);
//     goal.goal = f.text("goal");
//     goal.courseId = f.optInteger("courseId");
//     f.dropOptInteger("position");           // read and dropped: still checked for its kind
//
// An absent key and a JSON null read alike. A value of the wrong kind throws CadraFormatError
// naming the model and the key; the failure of a nested model fails the whole reply.
#include "cadra/cadra_exception.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quirn {

using CadraJson = nlohmann::ordered_json;

// Parses reply bytes as UTF-8 JSON; bytes that are no JSON throw CadraFormatError.
CadraJson parseCadraJson(const QByteArray& bytes);

// A number truncated toward zero (2.9 gives 2, -2.9 gives -2), clamped to the 64-bit range.
qint64 truncatedInteger(const CadraJson& number);

class JsonFields {
public:
    // `value` must be a JSON object, else CadraFormatError.
    JsonFields(const CadraJson& value, const char* model);

    const CadraJson& json() const { return obj_; }
    // The value under `key`, or nullptr when absent or null.
    const CadraJson* find(const char* key) const;

    QString text(const char* key, const QString& fallback = {}) const;
    std::optional<QString> optText(const char* key) const;
    qint64 integer(const char* key, qint64 fallback) const;
    std::optional<qint64> optInteger(const char* key) const;
    qint64 requiredInteger(const char* key) const;
    double real(const char* key, double fallback = 0) const;
    // True only for JSON true; any other value (a text "true", the number 1) gives false.
    bool flagTrueOnly(const char* key) const;
    // False only for JSON false; any other value, absent included, gives true.
    bool flagFalseOnly(const char* key) const;
    // An object; absent or null gives an empty object.
    CadraJson object(const char* key) const;
    // An object or none.
    std::optional<CadraJson> optObject(const char* key) const;
    // The items that are texts, others skipped.
    QStringList texts(const char* key) const;
    // Every item as its text form (a number becomes its decimal text).
    QStringList textForms(const char* key) const;
    // Every item must be a number.
    std::vector<qint64> integers(const char* key) const;
    std::vector<double> reals(const char* key) const;
    // The raw list (absent or null: empty); another kind fails.
    const CadraJson& list(const char* key) const;

    // Lists of models: strict needs every item to be an object, lenient skips the others.
    template <typename Read> auto strict(const char* key, Read read) const {
        std::vector<decltype(read(std::declval<const CadraJson&>()))> out;
        const CadraJson& items = list(key);
        out.reserve(items.size());
        for (const CadraJson& item : items) {
            if (!item.is_object()) fail(key, "a list of objects");
            out.push_back(read(item));
        }
        return out;
    }
    template <typename Read> auto lenient(const char* key, Read read) const {
        std::vector<decltype(read(std::declval<const CadraJson&>()))> out;
        const CadraJson& items = list(key);
        out.reserve(items.size());
        for (const CadraJson& item : items)
            if (item.is_object()) out.push_back(read(item));
        return out;
    }

    // Read and dropped: the kind is still checked.
    void dropText(const char* key) const { (void)text(key); }
    void dropOptText(const char* key) const { (void)optText(key); }
    void dropNumber(const char* key) const { (void)optReal(key); }
    void dropOptInteger(const char* key) const { (void)optInteger(key); }
    void dropRequiredInteger(const char* key) const { (void)requiredInteger(key); }
    template <typename Read> void dropStrict(const char* key, Read read) const { (void)strict(key, read); }

    [[noreturn]] void fail(const char* key, const char* expected) const;

private:
    std::optional<double> optReal(const char* key) const;

    const CadraJson& obj_;
    const char* model_;
};

} // namespace quirn
