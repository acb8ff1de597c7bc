#pragma once
// The onboarding window: three steps for a new student. You (name and stage of study), Goal
// (what they study for) and Ready (a summary). It stores nothing: "Open my notebook" hands the
// trimmed name, the stage label and the purpose key to the shell, which saves the profile.
//
// From 720 px wide the steps stand as index tabs beside a 576 px card; below that a row of step
// chips stands above a card of clamp(width - 32, 280, 576). A short window scrolls the card.
#include "theme/mock_palette.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

class QLineEdit;
class QScrollArea;

namespace quirn {

class InkField;
class HighlighterButton;

class OnboardingOverlay : public QWidget {
public:
    using Complete = std::function<void(const QString& name, const QString& stage, const QString& purpose)>;
    OnboardingOverlay(PalettePtr palette, Complete onComplete, QWidget* parent = nullptr);

    static const QStringList& stageLabels();
    static const QStringList& purposeKeys();
    static bool wideLayout(int width) { return width >= 720; }
    static int cardWidth(int width);

    int step() const { return step_; }
    int stageIndex() const { return stage_; }
    const QString& purpose() const { return purpose_; }
    QLineEdit* nameField() const;
    QWidget* card() const { return card_; }
    bool wide() const { return wide_; }
    bool continueEnabled() const;

    // Starts from what the account already holds: a name, a stage label and a purpose key, each
    // taken only when it is one the window offers (an empty or unknown one leaves its default).
    void prefill(const QString& name, const QString& stage, const QString& purpose);

    // What the buttons and taps do.
    void next();
    void back();
    void chooseStage(int index);
    void choosePurpose(const QString& key);
    void complete();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    QWidget* stepBody();
    QWidget* stepYou();
    QWidget* stepGoal();
    QWidget* stepReady();
    QWidget* navRow(bool withBack, const QString& forward, bool enabled, std::function<void()> onForward);

    PalettePtr palette_;
    Complete onComplete_;
    int step_ = 0;
    int stage_ = 1;
    QString purpose_ = QStringLiteral("NEET");
    bool wide_ = true;

    QScrollArea* scroll_ = nullptr;
    QWidget* card_ = nullptr;
    InkField* name_ = nullptr; // kept across rebuilds, so typing is never interrupted
    HighlighterButton* continue_ = nullptr;
};

} // namespace quirn
