// The pane the canvas lays over the writing area when the student opens one of the page's
// scripts: a dimming veil with a centred card titled after the script, holding its working form
// (an interactive experiment, an adjustable machine, or a note that the script only draws onto
// the page). Tapping the veil does nothing; the card's close button calls back.
//
// Machines are drawn by the mechanism simulator, which this area does not know: the pane takes a
// factory for them, and without one shows that the script cannot be opened here.
#pragma once

#include "experiments/app_state_script_run.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace quirn::experiments {

// Builds a machine's view from its run: the pane's title for it, the declaration, the script's
// controls and, when the engine loaded, a rebuild from new settings.
struct MachinePaneInput {
    QString title;
    PlainValue declaration;
    std::vector<ExpControl> controls;
    std::function<std::optional<PlainValue>(const ExpSettings&)> rebuild; // empty without an engine
    // The script's error from the last rebuild, empty when it went well.
    std::function<QString()> rebuildError;
};
using MachineViewFactory = std::function<QWidget*(PalettePtr, const MachinePaneInput&, QWidget* parent)>;

class ExperimentPane : public QWidget {
public:
    static constexpr char kCannotOpen[] = "This experiment could not be opened.";
    static constexpr char kDrawsOntoPage[] =
        "This script draws onto the page rather than being worked. What it drew is already there.";

    ExperimentPane(PalettePtr palette, AppState& state, ScriptOnPage script, std::function<void()> onClose,
                   MachineViewFactory machines = {}, QWidget* parent = nullptr);
    ~ExperimentPane() override;

    // The card's title: the script's title unless it is blank, then "Experiment".
    static QString titleFor(const ScriptOnPage& script);
    bool loading() const { return loading_; }
    QString bodyText() const; // the text shown in place of a view, if any
    QWidget* body() const { return body_; }
    QWidget* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override {} // the veil takes taps and does nothing

private:
    friend QCoro::Task<void> loadExperimentPane(QPointer<ExperimentPane>, AppState*, ScriptOnPage);
    void finishLoad(std::optional<ScriptRun> run, std::shared_ptr<WrenExperimentEngine> engine,
                    std::vector<ExpControl> controls);
    void showText(const QString& text);
    void setBody(QWidget* body);

    PalettePtr palette_;
    ScriptOnPage script_;
    std::function<void()> onClose_;
    MachineViewFactory machines_;
    bool loading_ = true;
    std::shared_ptr<WrenExperimentEngine> engine_;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* text_ = nullptr;
    QWidget* close_ = nullptr;
};

} // namespace quirn::experiments
