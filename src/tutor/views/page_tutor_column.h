#pragma once
// PageTutorColumn: what the tutor shows beside the page while its panel is closed, in the tutor's
// column: the prompt card of a revealed prompt, the student's last line ("you said") while the
// tutor speaks or thinks about it, and the page's caption (the subtitle bar is always there, so the
// line fades in and out in place). A session the wake phrase opened runs here, with the panel shut.
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quirn {

class AppState;
class BrioPromptCard;
class SubtitleBar;
class YouSaidChip;

class PageTutorColumn : public QWidget {
public:
    // `panelOpen` says whether the surface's tutor panel is shown.
    PageTutorColumn(AppState& state, std::function<bool()> panelOpen, QWidget* parent = nullptr);
    void refresh();
    SubtitleBar* caption() const { return caption_; }
    BrioPromptCard* promptCard() const { return card_; }
    // The student's last line as the chip shows it; none while no chip shows.
    std::optional<QString> youSaid() const;
    QSize sizeHint() const override;

private:
    AppState& state_;
    std::function<bool()> panelOpen_;
    QVBoxLayout* layout_ = nullptr;
    SubtitleBar* caption_ = nullptr;
    BrioPromptCard* card_ = nullptr;
    YouSaidChip* chip_ = nullptr;
    QString cardFor_;
};

} // namespace quirn
