#pragma once
// The three on-device ink readers behind their one-model slots, built on the line reader (Latin
// text and maths, line_reader.h) and on InkReader (glyph tables matched, the script classifier):
// - ScriptClassifier (inkscript*): tells "latin", "devanagari" or "tamil" from how well the ink
//   fits the Latin font and whether a head line runs across its top; our JSON model file
//   ("router.onnx" of the script-router set, format "quirn-script-router").
// - VisionReader (inkvision*): one model folder at a time; "vision.json" (format
//   "quirn-ink-vision": script, token cap, and a line network or a glyph table). Latin reads
//   mathematics: glyphs joined, raised glyphs as ^{...}.
// - TextReader (inkwrite*): Latin text from the packaged line network (the "model" bytes; a glyph
//   table is read by matching), the character set (characters the reader may answer, one a line)
//   and the character model.
#include "inkmodels/ink_reader.h"
#include "inkmodels/line_reader.h"
#include "wire/records.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quirn::core::inkmodels {

class ScriptClassifier {
public:
    static ScriptClassifier& instance();
    void load(const std::string& path);
    bool loaded() const;
    ScriptGuess classify(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const;

    struct Model;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Model> model_;
};

class VisionReader {
public:
    static VisionReader& instance();
    void load(const std::string& folder, InkScript script);
    std::optional<std::string> loadedScript() const;
    InkVisionReading read(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const;

    struct Model;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Model> model_; // a reading keeps the model it started with
};

class TextReader {
public:
    static TextReader& instance();
    void load(const std::vector<uint8_t>& model, const std::string& charset, const std::string& charModel);
    bool loaded() const;
    Recognition recognize(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const;
    // How much the ink's glyphs look like digits and operators, as the text reader's classifier
    // sees them (InkReader::mathOdds); none while no model is loaded.
    std::optional<MathOdds> mathOdds(const std::vector<InkPoint>& points, const std::vector<uint32_t>& counts) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const LineReading> reader_;
};

std::string scriptName(InkScript script);

} // namespace quirn::core::inkmodels
