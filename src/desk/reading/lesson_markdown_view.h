#pragma once
// The lesson Markdown view: a column of headings, paragraphs, lists, quotes, code, display
// formulas, images, rules and video cards, rebuilt whole from the text. It gives the lesson
// surface nothing to anchor to (no block ids), so ink and marks work on block documents only.
#include "theme/mock_palette.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>

namespace quirn::reading {

// Makes the playing view of a video card for a URL; the card owns what it returns. Without a
// factory the host's video output plays it (makeVideoPlayer); where that makes none (no media
// back end on this host) the card shows the player's "unavailable" state.
using VideoPlayerFactory = std::function<QWidget*(const QUrl& url, QWidget* parent)>;

// The poster of a video card: a dark gradient, a play button and the title along the bottom.
class VideoPoster : public QWidget {
    Q_OBJECT
public:
    VideoPoster(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString title_;
};

// A 16:9 card that shows the poster until the first tap, then the player, for as long as it stays.
class VideoCard : public QWidget {
    Q_OBJECT
public:
    VideoCard(const QString& title, const QString& url, std::function<void()> onVideoPlay, VideoPlayerFactory players,
              QWidget* parent = nullptr);
    bool playing() const { return player_ != nullptr; }
    QWidget* player() const { return player_; }
    VideoPoster* poster() const { return poster_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void play();

    QString url_;
    std::function<void()> onVideoPlay_;
    VideoPlayerFactory players_;
    VideoPoster* poster_ = nullptr;
    QWidget* player_ = nullptr;
};

class LessonMarkdownView : public QWidget {
    Q_OBJECT
public:
    LessonMarkdownView(const QString& text, std::function<void()> onVideoPlay, VideoPlayerFactory players = {},
                       QWidget* parent = nullptr);
    std::vector<VideoCard*> videoCards() const;
};

} // namespace quirn::reading
