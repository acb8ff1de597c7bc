#pragma once
// PageTutorColumn: what the tutor shows beside the page while its panel is closed, in the tutor's
// column: the prompt card of a revealed prompt, and the page's caption (the subtitle bar is always
// there, so the line fades in and out in place).
#include <QtWidgets/QWidget>

#include <functional>

class QVBoxLayout;

namespace quirn {

class AppState;
class BrioPromptCard;
class SubtitleBar;

class PageTutorColumn : public QWidget {
public:
    // `panelOpen` says whether the surface's tutor panel is shown.
    PageTutorColumn(AppState& state, std::function<bool()> panelOpen, QWidget* parent = nullptr);
    void refresh();
    SubtitleBar* caption() const { return caption_; }
    BrioPromptCard* promptCard() const { return card_; }
    QSize sizeHint() const override;

private:
    AppState& state_;
    std::function<bool()> panelOpen_;
    QVBoxLayout* layout_ = nullptr;
    SubtitleBar* caption_ = nullptr;
    BrioPromptCard* card_ = nullptr;
    QString cardFor_;
};

} // namespace quirn
