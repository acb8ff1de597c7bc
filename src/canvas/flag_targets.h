#pragma once
// What opening a page flag does. Web links open only http and https addresses: a target without
// a scheme gets "https://" in front, and any other scheme (file:, javascript:, a custom handler)
// is refused, so a flag in a shared notebook cannot launch anything but the browser.
#include "ink/page_flags.h"

#include <QtCore/QUrl>
#include <QtCore/QtGlobal>

#include <span>

namespace quirn {

inline constexpr const char* kBookFlagNotice = "Book links open once the library is wired up.";
inline constexpr qint64 kBookFlagNoticeMs = 4000;

struct FlagOpen {
    enum class Kind { nothing, openUrl, openChat, goToPage, bookNotice };
    Kind kind = Kind::nothing;
    QUrl url;     // openUrl
    int page = 0; // goToPage: a page index within the notebook
};

// The web address a link target opens, or an invalid URL when it must not open.
QUrl linkFlagUrl(const QString& target);
FlagOpen flagOpenFor(const PageFlag& flag, int pageCount);
// The flag at `index` of the page's flags, or nothing past the end.
FlagOpen flagOpenAt(std::span<const PageFlag> flags, int index, int pageCount);

} // namespace quirn
