#pragma once
// The library search that the learn and encyclopedia windows share: a search field over the
// learning service's library, the results as rows that open a lesson, and the status panel in
// their place while a search runs, fails or finds nothing. The search and its results live on
// the state, so a search made in one window shows in the other.
//
// The learn window searches 250 ms after the last keystroke (on Clock) and offers to let Brio
// explain the typed topic; the encyclopedia searches only on Enter or when cleared, and on its
// first opening when nothing is held yet. In both, Enter and the clear control search at once
// and cancel a pending search, so the same request never goes out twice.
#include "cadra/cadra_catalog_models.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QVBoxLayout;
class QAbstractButton;

namespace quirn {

class AppState;
class TimerHandle;

class LibrarySearchCard : public QWidget {
public:
    enum class Mode { learn, encyclopedia };
    LibrarySearchCard(Mode mode, PalettePtr palette, AppState& state,
                      std::function<void(const CadraEncyclopediaResult&)> onOpenResult,
                      std::function<void(const QString&)> onAskBrio, QWidget* parent = nullptr);
    ~LibrarySearchCard() override;

    QLineEdit* field() const { return field_; }
    // Runs the search with the field's trimmed text now.
    void search();
    void clear();
    bool searchPending() const;
    // The ask row, when shown.
    QWidget* askRow() const { return ask_; }
    QAbstractButton* clearControl() const { return clear_; }
    // What the results area shows now: row titles, or the status panel's title and message.
    QStringList shownTexts() const;

    static constexpr qint64 kTypingDelayMs = 250;

protected:
    void showEvent(QShowEvent*) override;

private:
    void typed();
    void refreshResults();
    void refreshAsk();

    Mode mode_;
    PalettePtr palette_;
    AppState& state_;
    std::function<void(const CadraEncyclopediaResult&)> onOpenResult_;
    std::function<void(const QString&)> onAskBrio_;
    QLineEdit* field_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QWidget* results_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;
    QWidget* askHost_ = nullptr;
    QWidget* ask_ = nullptr;
    std::unique_ptr<TimerHandle> pending_;
    QString resultsKey_;
    bool opened_ = false;
};

} // namespace quirn
