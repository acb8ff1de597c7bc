/*
 * Stretches one page over the whole root, keeps the caption buttons above it on frameless
 * desktops, and feeds the theme object its palette. Construction, a relevant preference change and
 * a system palette or theme event all run resolveTheme, which reads both preferences afresh. Page
 * swaps and resizes run layoutChildren.
 */
#include "app/app_root.h"

#include "app/window_buttons.h"
#include "app/window_fitting.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "theme/quirn_theme.h"

#include <QtGui/QResizeEvent>

namespace quirn {

AppRoot::AppRoot(WindowManagerService& windowManager, PreferenceStore* preferences, QWidget* parent)
    : QWidget(parent), theme_(new QuirnTheme(this)), preferences_(preferences) {
    if (isFramelessDesktop()) buttons_ = new WindowButtons(windowManager, this);
    if (preferences_) {
        connect(preferences_, &PreferenceStore::changed, this, [this](const QString& key) {
            // An empty key names no single preference, so the theme resolves then too.
            if (key.isEmpty() || key == prefs::keyName(prefs::kThemeMode.key) ||
                key == prefs::keyName(prefs::kAccent.key)) {
                resolveTheme();
            }
        });
    }
    resolveTheme();
}

AppRoot::~AppRoot() {
    delete page_.data();
}

void AppRoot::setPage(QWidget* page) {
    if (page_ == page) return;
    // Deletion waits for the event loop, so a handler of the old page may itself ask for the swap.
    if (page_) page_->deleteLater();
    page_ = page;
    if (page_) {
        page_->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        page_->show();
    }
    layoutChildren();
}

void AppRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void AppRoot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The system's light or dark setting moved: "system" theme mode resolves again.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) resolveTheme();
}

void AppRoot::resolveTheme() {
    ThemeMode mode = ThemeMode::system;
    ThemeAccent accent = ThemeAccent::marigold;
    if (preferences_) {
        mode = ThemeMode(prefs::read(*preferences_, prefs::kThemeMode));
        accent = themeAccentFromIndex(prefs::read(*preferences_, prefs::kAccent));
    }
    theme_->setPalette(resolvePalette(brightnessFor(mode, systemBrightness()), accent));
}

void AppRoot::layoutChildren() {
    if (page_) page_->setGeometry(rect());
    if (buttons_) {
        const QSize size = buttons_->sizeHint();
        // In a root 1000 wide, buttons 120 wide start at 1000 - 6 - 120 = 874.
        buttons_->setGeometry(width() - kButtonsInset - size.width(), kButtonsInset, size.width(), size.height());
        // A newly set page is stacked above its older siblings and would cover the buttons.
        buttons_->raise();
    }
}

} // namespace quirn
