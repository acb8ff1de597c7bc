#pragma once
// The top band of the student's desk: today's date, a greeting, and the row of controls (the
// App/Chat switch, sign-in for guests, the sync chip, the bell, Browse, Find and Preferences).
// Stateless: it shows its arguments and every control only calls back. Compact below 720 px:
// the title block above the controls; wide: title block left (one part), controls right (two
// parts), right-aligned, both wrapping.
#include "state/app_state.h"
#include "theme/mock_palette.h"
#include "ui/mode_switch.h"

#include <QtCore/QDateTime>
#include <QtWidgets/QWidget>

#include <functional>

namespace quirn {

// "Monday · 3 March".
QString deskDateLabel(const QDate& date);
// "Good morning" before 12, "Good evening" from 17:00, else "Good afternoon".
QString deskGreeting(const QTime& time);

struct SyncChipLook {
    QString text;   // tooltip and accessibility text
    bool showsText; // false for synced: icon only
    QColor color;
};
SyncChipLook syncChipLook(SyncStatus status, int pending, const MockPalette& palette);

struct DeskHeaderArgs {
    AppMode mode = AppMode::app;
    std::function<void(AppMode)> onModeChanged;
    QString displayName;
    bool isGuest = true;
    std::function<void()> onSignIn;
    SyncStatus syncStatus = SyncStatus::localOnly;
    int syncPending = 0;
    int unread = 0;
    std::function<void()> onNotifications, onBrowse, onFind, onPreferences;
};

class DeskHeader : public QWidget {
public:
    DeskHeader(PalettePtr palette, DeskHeaderArgs args, QDateTime now = QDateTime::currentDateTime(),
               QWidget* parent = nullptr);

    static constexpr int kCompactBelow = 720;
    bool compact() const { return width() < kCompactBelow; }
    QString titleText() const;
    QString dateText() const;
    // The controls in order, by accessible name ("Mode", "Sign in with Google", "Sync status: …",
    // "Notifications", "Browse", "Find", "Preferences").
    QStringList controlNames() const;
    QWidget* control(const QString& name) const;
    // The bell's badge text; empty when there is none.
    QString badgeText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int layoutFor(int width, bool apply) const;

    PalettePtr palette_;
    DeskHeaderArgs args_;
    QDateTime now_;
    QWidget* date_ = nullptr;
    QWidget* title_ = nullptr;
    QList<QWidget*> controls_;
};

} // namespace quirn
