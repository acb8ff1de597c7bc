#pragma once
// The performance strip along the bottom of the home screen (Ctrl+Shift+D): 80 tall, takes no
// input, shows the frame timing of the window it sits in as numbers and bar graphs: the interval
// between the window's repaints ("UI") and the time the shell spent refreshing from the app state
// ("refresh"). Samples are kept in two small rings; nothing is recorded while the strip is hidden.
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QWidget>

#include <array>

namespace quirn {

class PerfStrip : public QWidget {
public:
    explicit PerfStrip(QWidget* parent = nullptr);

    static constexpr int kHeight = 80;
    static constexpr int kSamples = 90;

    // A finished refresh of the shell that took `micros`.
    void noteRefresh(qint64 micros);
    // Frame intervals and refresh costs seen so far (up to kSamples each).
    int frameSamples() const { return frames_.count; }
    int refreshSamples() const { return refreshes_.count; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    struct Ring {
        std::array<double, kSamples> ms{};
        int next = 0;
        int count = 0;
        void add(double value);
        double average() const;
        double worst() const;
    };
    void paintSeries(QPainter& p, const QRect& area, const Ring& ring, const QString& title, double budgetMs);

    Ring frames_;
    Ring refreshes_;
    QElapsedTimer sinceFrame_;
    QObject* watched_ = nullptr;
};

} // namespace quirn
