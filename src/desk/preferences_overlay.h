#pragma once
// The preferences window: the account card, then Appearance, Tutor, Writing, Storage, Goals,
// Reminders and About. It keeps nothing of its own: every control shows a field of AppState and
// calls one of its setters. The rows are made once and every AppState notification shows the
// state's values in them again, so a change shows at once (the shell builds the window again
// when the palette changes).
//
// What the state does not hold yet comes through PreferencesHooks: the math-reading model's
// download, the handwriting-boxes overlay and the version label. Unset hooks show the neutral
// state (nothing to download, boxes off).
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace quirn {

class AppState;
class GlassPane;
class NotebookLocationRow;

struct MathReadingStatus {
    bool ready = false;
    bool downloading = false;
    int received = 0; // files received so far
    int total = 0;    // files to fetch; 0 until known
    qint64 bytes = 0; // size of the whole download; 0 when unknown
    std::optional<QString> error;
};

// The "Reading maths" row's subtitle. While downloading it never counts past the last file.
QString mathReadingSubtitle(const MathReadingStatus& status);

struct PreferencesHooks {
    std::function<MathReadingStatus()> mathReading;
    std::function<void()> fetchMathReading;
    std::function<void()> clearMathReading;
    std::function<bool()> recognitionDebug;
    std::function<void()> toggleRecognitionDebug;
    std::function<QString()> versionLabel;
};

class PreferencesOverlay : public QWidget {
public:
    PreferencesOverlay(PalettePtr palette, AppState& state, std::function<void()> onOpenReminders,
                       std::function<void()> onOpenGoals, PreferencesHooks hooks = {}, QWidget* parent = nullptr);

    // Shows the state's current values in every row.
    void rebuild();
    int rebuildCount() const { return rebuilds_; }
    GlassPane* panel() const { return panel_; }
    // The body's row titles in order, for tests.
    QStringList rowTitles() const;
    // The control of the row titled `title` (a switch, choice, pill or swatch row); nullptr when none.
    QWidget* controlOf(const QString& title) const;
    NotebookLocationRow* locationRow() const { return location_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QWidget* buildBody();

    PalettePtr palette_;
    AppState& state_;
    std::function<void()> onOpenReminders_;
    std::function<void()> onOpenGoals_;
    PreferencesHooks hooks_;
    GlassPane* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    NotebookLocationRow* location_ = nullptr;
    std::vector<std::function<void()>> refreshers_; // one per shown value, run on each notification
    int rebuilds_ = 0;
};

} // namespace quirn
