#pragma once
// The root widget the application puts into the host window: the current page filling it, the
// caption buttons over its top right corner (6 px from the top and the right edge), and the
// QuirnTheme every view below finds its palette in.
//
// The palette follows the theme-mode and accent preferences and the system's light or dark
// setting; the same choice resolves the same palette object, so a preference change that does
// not touch them does not repaint the views that follow the theme.
#include "theme/mock_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace quirn {

class PreferenceStore;
class QuirnTheme;
class WindowButtons;
class WindowManagerService;

class AppRoot : public QWidget {
    Q_OBJECT
public:
    // `preferences` may be null (the light marigold palette then stays).
    AppRoot(WindowManagerService& windowManager, PreferenceStore* preferences, QWidget* parent = nullptr);
    // The page goes first: its views read the application state, which is also a child of the root
    // and was made before the page, so it would otherwise be destroyed under them.
    ~AppRoot() override;

    // Replaces the page (the old one is deleted).
    void setPage(QWidget* page);
    QWidget* page() const { return page_; }
    WindowButtons* windowButtons() const { return buttons_; }
    QuirnTheme* theme() const { return theme_; }

    static constexpr int kButtonsInset = 6;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void resolveTheme();
    void layoutChildren();

    QuirnTheme* theme_ = nullptr;
    QPointer<PreferenceStore> preferences_;
    QPointer<QWidget> page_;
    WindowButtons* buttons_ = nullptr;
};

} // namespace quirn
