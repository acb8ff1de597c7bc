#pragma once
// WrittenAnswer: the answer of a written question, typed or in handwriting. A typed field with a
// small write pad beside it (under it when the row is narrow). 700 ms after the last stroke the
// pad's ink is read by the app's own readers and the reading goes into the field, where the
// student can still correct it; what the field holds is the answer that is locked in. The pad
// sends nothing to the tutor: the page context is the question's.
//
// A reading that comes back after the ink changed again (or the answer was cleared) is dropped.
// The log says a reading happened and how long it is, never what it says.
#include "ink/ink_types.h"
#include "ink/stroke_record.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QBoxLayout;
class QLineEdit;

namespace quirn {

class AppState;
class ScratchPad;
class TimerHandle;

class WrittenAnswer : public QWidget {
public:
    WrittenAnswer(PalettePtr palette, AppState& state, QWidget* parent = nullptr);
    ~WrittenAnswer() override;

    QLineEdit* field() const { return field_; }
    ScratchPad* pad() const { return pad_; }
    QString text() const;
    // Empties the field and the pad, and forgets a reading under way.
    void clear();
    // Whether ink waits to be read or is being read.
    bool reading() const;
    void setSmoother(StrokeSmoother smooth);
    // What reads the ink: the app's own readers (page capture's readInkText) unless a test says
    // otherwise.
    using Reader = std::function<QCoro::Task<QString>(std::vector<StrokePtr>)>;
    void setReader(Reader read) { reader_ = std::move(read); }
    // Reads the waiting ink at once instead of after the delay (nothing when none waits).
    void readNow();
    // Screen pixels to one unit of the page the readers were made for (the window's width over
    // the page's 768): the pad's ink is read at the size the same writing has on a page.
    void setPixelsPerPageUnit(double pixels) { pixelsPerUnit_ = pixels > 0 ? pixels : 1.0; }
    // Told after the field's text changed (typed or read).
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    // Told after a reading came back and went into the field (also when it read nothing).
    void setOnRead(std::function<void()> onRead) { onRead_ = std::move(onRead); }

    // Narrower than this the pad goes under the field: from 460, and only where the field keeps
    // 200 and the pad its whole row of tools.
    int besideFrom() const;
    static constexpr int kBesideWidth = 460;
    static constexpr int kFieldBesideWidth = 200;
    static constexpr int kPadHeight = 112;
    static constexpr qint64 kReadDelayMs = 700;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void inkChanged(std::vector<StrokePtr> strokes);
    QCoro::Task<void> read(std::vector<StrokePtr> strokes, quint64 generation);
    void arrange();

    PalettePtr palette_;
    AppState& state_;
    QLineEdit* field_ = nullptr;
    ScratchPad* pad_ = nullptr;
    QBoxLayout* row_ = nullptr;
    int padBesideWidth_ = 200;
    double pixelsPerUnit_ = 1.0;
    std::unique_ptr<TimerHandle> timer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    quint64 generation_ = 0;
    bool busy_ = false;
    std::vector<StrokePtr> waiting_;
    Reader reader_;
    std::function<void()> onChanged_, onRead_;
};

} // namespace quirn
