#pragma once
// Models of a lesson: the item with its block document, the narrated track (sections of beats
// with cues, checks and per-voice timings, and the anchor set), the whiteboard board and the
// edition lookup. Reading rules: json_fields.h.
#include "cadra/json_fields.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quirn {

struct CadraLessonItem {
    QString title;
    std::optional<CadraJson> content; // the Editor.js document
    std::optional<QString> videoUrl;
    // The lesson as Markdown; throws CadraFormatError when the document has a wrong shape.
    QString toMarkdown() const;
    static CadraLessonItem read(const CadraJson& json);
};

struct CadraCue {
    QString action; // "do"
    std::optional<QString> anchor, when;
    std::optional<qint64> sentence;
    static CadraCue read(const CadraJson& json);
};

struct CadraBeatCheck {
    QString ask;
    QStringList accept;
    std::optional<QString> probe, misconception, conceptName, resume; // "concept" (a C++ keyword)
    static CadraBeatCheck read(const CadraJson& json);
};

struct CadraBeatTiming {
    double dur = 0;
    std::vector<double> words;
    std::optional<QString> url;
    static CadraBeatTiming read(const CadraJson& json);
};

struct CadraBeat {
    QString beatId;
    std::optional<QString> conceptName; // "concept"
    QString say;
    std::optional<QString> focus;
    qint64 wait = 0;
    std::vector<CadraCue> cues;
    std::optional<CadraBeatCheck> check;
    std::vector<std::pair<QString, CadraBeatTiming>> timings; // in reply order
    // The voice's timing, else the first; none without timings.
    const CadraBeatTiming* timingFor(const std::optional<QString>& voice) const;
    static CadraBeat read(const CadraJson& json);
};

struct CadraLessonSection {
    std::vector<CadraBeat> beats;
    static CadraLessonSection read(const CadraJson& json);
};

struct CadraAnchor {
    QString text;
    qint64 start = 0;
    QString sectionTitle;
    std::vector<std::vector<qint64>> sentences;
    // The n-th sentence (from 1) as trimmed text, or none.
    std::optional<QString> sentenceText(qint64 n) const;
    static CadraAnchor read(const CadraJson& json);

private:
    std::optional<QString> nthLine(qint64 n) const;
};

struct CadraAnchors {
    std::vector<std::pair<QString, CadraAnchor>> anchors; // in reply order
    const CadraAnchor* operator[](const QString& id) const;
    static CadraAnchors read(const CadraJson& json);
};

struct CadraLesson {
    qint64 curriculumItemId = 0;
    QString lang;
    QStringList voices;
    CadraAnchors anchors;
    std::vector<CadraLessonSection> sections;
    std::vector<CadraBeat> beats() const;
    static CadraLesson read(const CadraJson& json);
};

struct CadraBoardStep {
    QByteArray wbc;
    static CadraBoardStep fromBytes(QByteArray bytes) { return {std::move(bytes)}; }
    static CadraBoardStep read(const CadraJson& json);
};

struct CadraLessonBoard {
    std::vector<CadraBoardStep> steps;
    bool isEmpty() const;
    static CadraLessonBoard read(const CadraJson& json);
};

struct CadraEdition {
    qint64 courseId = 0, itemId = 0;
    static CadraEdition read(const CadraJson& json);
};

} // namespace quirn
