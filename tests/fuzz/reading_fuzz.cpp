// libFuzzer target over the reading engine's pure parts: any text through the HTML converter and
// the inline scan (both flavours), the Markdown line forms and the span functions; any JSON
// through the block document reader (blocks, ids, the lesson split, the phrase lookup). Nothing
// may crash, and every range must lie inside its text.
#include "desk/reading/inline_markup.h"
#include "desk/reading/lesson_document.h"
#include "desk/reading/markdown_lines.h"
#include "desk/reading/text_spans.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
void inRange(const QString& text, const std::optional<quirn::reading::CharRange>& r) {
    if (r) check(r->start >= 0 && r->start <= r->end && r->end <= text.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quirn;
    using namespace quirn::reading;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QString md = htmlToMd(text);
    for (const auto flavor : {InlineFlavor::editor, InlineFlavor::markdown}) {
        const auto runs = scanInline(md, flavor);
        (void)visibleInlineText(md, flavor);
        check(laidOutText(runs).size() <= md.size());
    }
    (void)parseLessonMarkdown(text);
    const qsizetype half = text.size() / 2;
    const QString a = text.left(half), b = text.mid(half);
    inRange(a, rangeOfPhrase(a, b));
    inRange(a, sentenceSpanIn(a, b));
    const auto snapped = snapSpanToWords(a, int(b.size() % 7), int(b.size() % 13));
    if (!a.isEmpty() && snapped.start < snapped.end) check(snapped.start >= 0 && snapped.end <= a.size());

    const CadraJson json = CadraJson::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded()) return 0;
    const auto blocks = documentBlocks(json);
    const auto ids = assignBlockIds(blocks);
    check(ids.size() == blocks.size());
    const auto layout = splitLesson(blocks);
    check(layout.body.size() + layout.answers.size() == blocks.size());
    for (const auto& block : blocks) {
        (void)plainTextForBlock(blockType(block), blockData(block));
        (void)headingLevel(blockData(block));
        (void)quizTitle(blockData(block));
    }
    (void)blockIdContaining(json, b);
    return 0;
}
