#pragma once
// ReviseOverlay: "What has come up?": the student says in their own words what changed, and sees
// what the service would change in the primary goal's plan before anything moves: the changes
// with the lever they pull, or a refusal with the topics it would study instead. Nothing changes
// until "Apply". The revision, busy flag and error live on the state; the window holds only the
// field.
#include "cadra/cadra_plan_models.h"
#include "theme/mock_palette.h"
#include "ui/desk_icons.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QTextEdit;
class QVBoxLayout;

namespace quirn {

class AppState;

// The lever's tag: "more minutes", "fewer topics", "a later date", else "spends slack".
QString revisionLeverTag(const QString& lever);
// A change row's glyph and colour (a cost row is red whatever its op).
struct RevisionRowLook {
    DeskIcon icon;
    QString glyph; // "−", "+", "=", "~": what the row shows at its start
    QColor color;
};
RevisionRowLook revisionRowLook(const CadraRevisionRow& row, const MockPalette& palette);
// A triage topic's note: "asked 3×", "part done" or "".
QString triageNote(const CadraTriageTopic& topic);
inline constexpr QRgb kRevisionRed = 0xFFC2543B;

class ReviseOverlay : public QWidget {
public:
    ReviseOverlay(PalettePtr palette, AppState& state, qint64 goalId, std::optional<QString> initial,
                  std::function<void()> onApplied, std::function<void()> onClose, QWidget* parent = nullptr);

    QTextEdit* field() const { return field_; }
    void ask(std::optional<QString> text = std::nullopt);
    void apply();
    void decline();
    void changeSomething();
    QStringList shownTexts() const;

    static const QStringList& examples();

protected:
    void showEvent(QShowEvent*) override;

private:
    void refresh();

    PalettePtr palette_;
    AppState& state_;
    qint64 goalId_;
    std::optional<QString> initial_;
    std::function<void()> onApplied_, onClose_;
    QTextEdit* field_ = nullptr;
    QWidget* button_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QString key_;
    bool opened_ = false;
};

} // namespace quirn
