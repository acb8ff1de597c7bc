#pragma once
// The block document view: a column of a lesson's (or question prompt's) blocks, each in a frame
// under its stable block id, so the lesson surface can anchor ink and marks to a block's
// paragraphs, highlight the block or sentence being narrated, put the board after a block and hear
// about questions asked on a passage, an exercise item, an image or an experiment.
//
// The view holds no state of its own beyond what it draws: rebuild() with new inputs replaces the
// blocks (the board widget, which belongs to the caller, is kept aside and never deleted).
#include "cadra/json_fields.h"
#include "desk/reading/inline_paragraph.h"
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace quirn::reading {

class InlineTextView;
class AnswerNote;

// Makes the live view of an experiment block from its decoded bundle and title, in the document's
// palette; the view calls `onChange` after each change the student makes to one of its controls.
// A null result (or no maker) leaves the block a card with its title.
using ExperimentViewMaker = std::function<QWidget*(const PalettePtr& palette, const QByteArray& bytecode,
                                                   const QString& title, std::function<void()> onChange)>;

struct EditorJsInputs {
    PalettePtr palette = MockPalette::lightBase();
    CadraJson document = CadraJson::object();
    std::optional<QString> assetBase;
    std::set<QString> highlighted;
    QWidget* board = nullptr; // the caller's; shown after `boardAnchor`
    std::optional<QString> boardAnchor;
    std::map<QString, QString> sentences;
    bool splitSections = false;
    std::function<void(const QString& text)> onAskExercise;
    std::function<void(const QString& blockId, const QString& text)> onAskPassage;
    std::function<void(const QString& blockId, const QString& caption)> onSelectImage;
    std::function<void(const QString& blockId)> onSelectExperiment;
    std::function<void(const QString& blockId)> onExperimentChanged;
    std::optional<QString> selectedBlock;
    // The experiment view of a card; without one the card shows its title.
    ExperimentViewMaker experimentView;
    // Ids of this view's own blocks: fallback prefix and ids already used by a parent view.
    QString fallbackPrefix = QStringLiteral("blk_");
    std::set<QString> takenIds;
};

// The body text style of block documents (17 px, line height 1.6, ink).
InlineStyle documentBodyStyle(const MockPalette& palette);

class EditorJsView : public QWidget {
    Q_OBJECT
public:
    explicit EditorJsView(EditorJsInputs inputs, QWidget* parent = nullptr);
    ~EditorJsView() override;

    void rebuild(EditorJsInputs inputs);
    const EditorJsInputs& inputs() const { return inputs_; }
    // With a most width (the lesson body's), the hint is that width and the height there: the
    // document is shown that wide whenever there is room, and a hint at the width its widest text
    // hints would lay every paragraph out once more at a width it is never shown at.
    QSize sizeHint() const override;

    // The ids of the body blocks in order (including blocks that show nothing).
    const std::vector<QString>& blockIds() const { return ids_; }
    // The frame of a block (none for blocks that show nothing), answers included once revealed.
    QWidget* blockWidget(const QString& id) const;
    // The laid-out paragraphs of a block, in reading order.
    std::vector<InlineTextView*> paragraphsOf(const QString& id) const;
    QWidget* figureOf(const QString& id) const;
    QWidget* experimentOf(const QString& id) const;
    AnswerNote* answerNote() const { return answerNote_; }

signals:
    // A revealed or hidden answers note changed the blocks on screen.
    void blocksChanged();

private:
    friend class BlockBuilder;
    void clear();
    QWidget* buildBlock(const CadraJson& block, const QString& id, bool exercise);
    bool onlyMarksDiffer(const EditorJsInputs& next) const;
    void restyle(EditorJsInputs inputs);

    EditorJsInputs inputs_;
    QVBoxLayout* column_ = nullptr;
    std::vector<QString> ids_;
    // The body blocks as built (the block and whether it stands among the exercises), by position.
    std::vector<std::pair<CadraJson, bool>> bodyBlocks_;
    std::map<QString, QWidget*> frames_;
    std::map<QString, std::vector<InlineTextView*>> paragraphs_;
    std::map<QString, QWidget*> figures_, experiments_;
    // The live experiment views by block id, with the Base64 text they were made from. A rebuild
    // (another block selected, the board moved) puts the same view back, so what the student set
    // and the running sim survive it; a view no block took again is deleted.
    struct LiveExperiment {
        QString encoded;
        QPointer<QWidget> view;
    };
    std::map<QString, LiveExperiment> liveExperiments_;
    void dropUnusedExperiments();
    QPointer<QWidget> board_;
    AnswerNote* answerNote_ = nullptr;
};

// The folded answers at the end of a lesson: hidden until the student taps its header.
class AnswerNote : public QWidget {
    Q_OBJECT
public:
    AnswerNote(const QString& heading, std::vector<CadraJson> blocks, const EditorJsInputs& parent, QWidget* owner);
    QSize sizeHint() const override;
    bool revealed() const { return revealed_; }
    void setRevealed(bool revealed);
    EditorJsView* answers() const { return answers_; }
    QWidget* header() const { return header_; }

signals:
    void toggled(bool revealed);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

    PalettePtr palette_;
    bool revealed_ = false;
    QWidget* header_ = nullptr;
    QLabel* action_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* lock_ = nullptr;
    EditorJsView* answers_ = nullptr;
};

} // namespace quirn::reading
