// videogen <file.mp4>, or videogen --frame <seconds> <file.png> for one picture of it: draws the sample lesson's
// twelve-second video, "Heat, work and internal energy", and encodes it as MPEG-4 video in an MP4 file. A flame heats a
// gas in a cylinder: heat Q flows in, the particles speed up (the internal energy U rises) and the gas pushes its
// piston up (the work W it does); the first law is written beside it, one term at a time.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Frame i shows the time i / kFps, so the film runs over 25 * 12 = 300 frames. The width and
// height must stay even, because toYuv takes colour from blocks of two by two pixels and reads row
// 2 * y + 1.
constexpr int kW = 640, kH = 360, kFps = 25, kSeconds = 12;

// Also holds the particles inside their unit square in step().
double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// 0 before `from`, 1 after `to`, eased between.
double ease(double t, double from, double to) {
    // Smoothstep: the slope is zero at both ends, so movements start and stop gently. With from 1
    // and to 4, t = 1.75 gives x = 0.25 and a result of 0.156, and t = 2.5 gives 0.5. `to` must
    // differ from `from`, since their difference is the divisor.
    const double x = clamp01((t - from) / (to - from));
    return x * x * (3 - 2 * x);
}

// The position is a fraction of the gas area, 0 to 1 on both axes, not pixels, so the particles
// spread out by themselves as the piston rises. The velocity is a direction of length 1, which
// step() multiplies by the current speed.
struct Particle {
    double x, y, vx, vy;
};

// Most of the picture follows from the time passed to draw(), but the particles carry over from
// call to call. A scene must therefore be drawn from frame 0 onwards, one call per frame, or the
// particles end up elsewhere than in the film.
class Scene {
public:
    Scene() {
        // The fixed seed starts the particles at the same places on each run, so a picture made
        // with --frame matches the film.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 28; ++i) {
            const double angle = unit(random) * 2 * M_PI;
            particles_.push_back({unit(random), unit(random), std::cos(angle), std::sin(angle)});
        }
    }

    void draw(QImage& image, double t) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, kW, kH);
        sky.setColorAt(0, QColor(0x1B, 0x27, 0x40));
        sky.setColorAt(1, QColor(0x0E, 0x15, 0x22));
        p.fillRect(image.rect(), sky);

        const double heat = ease(t, 1.0, 4.0); // the flame grows
        const double rise = ease(t, 4.0, 9.0); // the piston rises
        const double speed = 0.35 + 1.4 * ease(t, 2.0, 8.0);
        // Moves the particles by one frame whatever t is, so drawing the same time twice still
        // advances them. The speed grows from 0.35 to 1.75 gas widths or heights per second.
        step(speed);

        // The cylinder, its gas and its piston.
        const QRectF cylinder(90, 62, 180, 190);
        // The piston's top edge goes from y = 132 down to y = 82 as rise goes from 0 to 1; y grows
        // downwards, so that is 50 pixels up.
        const double pistonY = cylinder.top() + 70 - 50 * rise;
        // The gas starts right under the 18 pixel thick piston, and its lower edge stays at y =
        // 246 wherever the piston is: at the start 150 + 96, at the end 100 + 146.
        const QRectF gas(cylinder.left() + 6, pistonY + 18, cylinder.width() - 12, cylinder.bottom() - pistonY - 24);
        // The gas warms from a cool blue to a deep red.
        const double w = ease(t, 2.0, 8.0);
        const QColor warm(int(0x3A + (0x8C - 0x3A) * w), int(0x5A + (0x3A - 0x5A) * w), int(0x8C + (0x3A - 0x8C) * w));
        p.fillRect(gas, warm);
        p.setPen(QPen(QColor(0xE8, 0xE6, 0xE1), 4));
        p.setBrush(Qt::NoBrush);
        QPainterPath walls;
        // The path goes down, across and up without being closed, which leaves the cylinder open
        // at the top for the piston rod.
        walls.moveTo(cylinder.topLeft());
        walls.lineTo(cylinder.bottomLeft());
        walls.lineTo(cylinder.bottomRight());
        walls.lineTo(cylinder.topRight());
        p.drawPath(walls);
        p.setBrush(QColor(0x9A, 0xA4, 0xB5));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(cylinder.left() + 4, pistonY, cylinder.width() - 8, 18), 3, 3);
        p.fillRect(QRectF(cylinder.center().x() - 6, pistonY - 46, 12, 46), QColor(0x9A, 0xA4, 0xB5));
        p.setBrush(QColor(0xF2, 0xA9, 0x3B));
        for (const Particle& q : particles_) {
            // The margin of 8 pixels is wider than the dot's radius of 4.5, so a particle at 0 or
            // 1 still lies wholly inside the gas.
            const QPointF at(gas.left() + 8 + q.x * (gas.width() - 16), gas.top() + 8 + q.y * (gas.height() - 16));
            p.drawEllipse(at, 4.5, 4.5);
        }

        // The flame under it.
        for (int i = 0; i < 3; ++i) {
            // The offset i * 2.1 puts the three flames out of step with one another. The factor
            // swings between 0.7 and 1, so a fully grown flame is about 39 to 56 pixels high.
            const double flicker = 0.85 + 0.15 * std::sin(t * 11 + i * 2.1);
            const double h = (18 + 38 * heat) * flicker;
            const double cx = cylinder.center().x() + (i - 1) * 42;
            QPainterPath flame;
            flame.moveTo(cx - 14, cylinder.bottom() + 52);
            // The second control point coincides with the end point at the tip, and the next curve
            // starts the same way, which draws the flame to a point.
            flame.cubicTo(cx - 16, cylinder.bottom() + 52 - h * 0.6, cx, cylinder.bottom() + 52 - h, cx,
                          cylinder.bottom() + 52 - h);
            flame.cubicTo(cx, cylinder.bottom() + 52 - h, cx + 16, cylinder.bottom() + 52 - h * 0.6, cx + 14,
                          cylinder.bottom() + 52);
            flame.closeSubpath();
            p.setBrush(QColor(0xFF, 0x8A + i * 20, 0x2A, int(120 + 135 * heat)));
            p.drawPath(flame);
        }

        // The arrows: heat in below, work out at the piston.
        const auto arrow = [&](QPointF from, QPointF to, QColor colour, const QString& label, double shown) {
            // Before its time an arrow is skipped altogether; after that `shown` serves as its
            // opacity.
            if (shown <= 0) return;
            colour.setAlphaF(shown);
            p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(from, to);
            // d is the unit vector along the arrow and n the one across it. The two ends must
            // differ, or the length divided by is zero.
            const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
            const QPointF n(-d.y(), d.x());
            QPainterPath head;
            // The head reaches 12 pixels beyond `to` and 4 behind it, covering the round end of
            // the line.
            head.moveTo(to + d * 12);
            head.lineTo(to - d * 4 + n * 10);
            head.lineTo(to - d * 4 - n * 10);
            head.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPath(head);
            QFont font = p.font();
            font.setPixelSize(26);
            font.setBold(true);
            p.setFont(font);
            p.setPen(colour);
            p.drawText(QRectF(to.x() + 16, to.y() - 18, 60, 36), Qt::AlignLeft | Qt::AlignVCenter, label);
        };
        arrow(QPointF(cylinder.right() + 40, cylinder.bottom() + 40),
              QPointF(cylinder.right() + 40, cylinder.bottom() - 20), QColor(0xFF, 0x8A, 0x2A), QStringLiteral("Q"),
              ease(t, 1.0, 2.0));
        // Both ends hang on pistonY, so this arrow rides up with the piston.
        arrow(QPointF(cylinder.center().x() + 40, pistonY - 10), QPointF(cylinder.center().x() + 40, pistonY - 60),
              QColor(0x3F, 0xA7, 0xA0), QStringLiteral("W"), ease(t, 4.5, 5.5));

        // The law, written a term at a time, and a bar for the internal energy.
        QFont big = p.font();
        // An arrow drawn earlier leaves its own font in the painter, so size and weight are both
        // set here rather than taken as they come.
        big.setPixelSize(34);
        big.setBold(true);
        p.setFont(big);
        const QStringList terms{QStringLiteral("\u0394U"), QStringLiteral(" = "), QStringLiteral("Q"),
                                QStringLiteral(" \u2212 "), QStringLiteral("W")};
        // Holds one start time for each entry of `terms`; a term added there needs one here too.
        // The last fades in from 8.7 to 9.2 seconds.
        const double starts[] = {6.5, 7.2, 7.6, 8.3, 8.7};
        double x = 360;
        for (int i = 0; i < terms.size(); ++i) {
            QColor c(0xE8, 0xE6, 0xE1);
            c.setAlphaF(ease(t, starts[i], starts[i] + 0.5));
            p.setPen(c);
            const QFontMetricsF metrics(big);
            p.drawText(QPointF(x, 140), terms[i]);
            // x advances past terms that are still transparent as well, so the ones already
            // visible do not shift when the next appears.
            x += metrics.horizontalAdvance(terms[i]);
        }
        QFont small = p.font();
        small.setPixelSize(16);
        // The title font further down is copied from this one and changes only the size, so it
        // relies on bold being switched off here.
        small.setBold(false);
        p.setFont(small);
        p.setPen(QColor(0xE8, 0xE6, 0xE1, 200));
        p.drawText(QRectF(360, 170, 250, 24), Qt::AlignLeft, QStringLiteral("internal energy U"));
        p.setPen(QPen(QColor(0xE8, 0xE6, 0xE1, 160), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(360, 198, 220, 18), 9, 9);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xA9, 0x3B));
        // The bar grows from 20% to 80% of its 216 pixels, about 43 to 173. It illustrates the
        // rise and is not computed from the particles.
        p.drawRoundedRect(QRectF(362, 200, 216 * (0.2 + 0.6 * ease(t, 2.0, 9.0)), 14), 7, 7);

        // The title along the bottom.
        QFont title = p.font();
        title.setPixelSize(15);
        p.setFont(title);
        p.setPen(QColor(255, 255, 255, 220));
        p.drawText(QRectF(24, kH - 40, kW - 48, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Heat, work and internal energy"));
        // Whole seconds, cut off rather than rounded: the last frame, at 11.96 seconds, reads
        // 0:11. The fixed "0:" holds for times under a minute.
        p.drawText(QRectF(24, kH - 40, kW - 48, 24), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("0:%1").arg(int(t), 2, 10, QLatin1Char('0')));
    }

private:
    void step(double speed) {
        // Speed is per second, so one frame covers a 25th of it: at most 1.75 / 25 = 0.07 of the
        // gas area.
        const double dt = speed / kFps;
        for (Particle& q : particles_) {
            q.x += q.vx * dt;
            q.y += q.vy * dt;
            // Turning the velocity round and putting the particle back on the edge makes the next
            // step lead inwards.
            if (q.x < 0 || q.x > 1) {
                q.vx = -q.vx;
                q.x = clamp01(q.x);
            }
            if (q.y < 0 || q.y > 1) {
                q.vy = -q.vy;
                q.y = clamp01(q.y);
            }
        }
    }

    std::vector<Particle> particles_;
};

// BT.601 limited range, as MPEG-4 video expects.
void toYuv(const QImage& rgb, AVFrame* frame) {
    // Expects an image of kW by kH with 32 bits per pixel, as the casts to QRgb assume, and a
    // writable YUV 4:2:0 frame of the same size.
    for (int y = 0; y < kH; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // Rows are found through linesize, since the frame's rows may be padded beyond the
        // picture's width.
        uint8_t* out = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < kW; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // Fixed-point weights in 256ths, with 128 added for rounding. Black gives 16 and white
            // 56228 / 256 + 16 = 235, the ends of the limited range.
            out[x] = uint8_t(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255));
        }
    }
    for (int y = 0; y < kH / 2; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(rgb.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const QRgb*>(rgb.constScanLine(2 * y + 1));
        uint8_t* u = frame->data[1] + y * frame->linesize[1];
        uint8_t* v = frame->data[2] + y * frame->linesize[2];
        for (int x = 0; x < kW / 2; ++x) {
            // The colour planes have half the width and height, so the four pixels of a block are
            // averaged into one U and one V.
            int r = 0, g = 0, bl = 0;
            for (const QRgb px : {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]}) {
                r += qRed(px);
                g += qGreen(px);
                bl += qBlue(px);
            }
            r /= 4;
            g /= 4;
            bl /= 4;
            // Grey has no colour and lands on 128, as the weights add up to zero; pure blue gives
            // U = 112 + 128 = 240.
            u[x] = uint8_t(std::clamp((-38 * r - 74 * g + 112 * bl + 128) / 256 + 128, 0, 255));
            v[x] = uint8_t(std::clamp((112 * r - 94 * g - 18 * bl + 128) / 256 + 128, 0, 255));
        }
    }
}

// Writes out the packets the encoder has ready. It runs after each frame sent and once more after
// the flush, since one frame sent need not mean one packet back.
bool drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet) {
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet);
        // Neither is an error: the first means the encoder wants another frame, the second that it
        // is empty after the flush.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return false;
        // The encoder counts in 25ths of a second, but the muxer may have picked another time base
        // for the stream when the header was written. Unconverted times would play at the wrong
        // speed.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the loop can reuse
        // it without an unref.
        if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const char* what) {
    std::fprintf(stderr, "videogen: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Drawing text needs Qt's font support, which comes with the application object, even though
    // no window opens.
    QGuiApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--frame") == 0) {
        Scene scene;
        QImage image(kW, kH, QImage::Format_RGB32);
        const double at = std::atof(argv[2]);
        // Earlier frames are drawn over just to bring the particles to where the film has them:
        // for 2 seconds that is frames 0 to 50, and the last one drawn is saved.
        for (int i = 0; i <= int(at * kFps); ++i) scene.draw(image, double(i) / kFps);
        return image.save(QString::fromLocal8Bit(argv[3])) ? 0 : fail("cannot write the picture");
    }
    if (argc != 2) return fail("usage: videogen <file.mp4> | --frame <seconds> <file.png>");
    const QString path = QString::fromLocal8Bit(argv[1]);
    // Opening the output file does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray file = QFile::encodeName(path);

    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData()) < 0 || !format)
        return fail("no MP4 muxer");
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) return fail("no MPEG-4 video encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    if (!stream || !codec) return fail("out of memory");
    codec->width = kW;
    codec->height = kH;
    // One tick is one frame, which lets the loop use the frame number as its time stamp.
    codec->time_base = AVRational{1, kFps};
    codec->framerate = AVRational{kFps, 1};
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // At most a second passes between key frames, which keeps seeking quick; without B-frames the
    // packets come out in display order.
    codec->gop_size = kFps;
    codec->max_b_frames = 0;
    codec->bit_rate = 400'000;
    // MP4 keeps the decoder's setup data in the file header instead of in the stream. The flag has
    // to be set before the encoder is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0) return fail("the encoder did not open");
    stream->time_base = codec->time_base;
    // Must come after the encoder is opened, when its setup data exists, and before the header
    // that stores it is written.
    avcodec_parameters_from_context(stream->codecpar, codec);
    if (avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) < 0) return fail("cannot write the file");
    if (avformat_write_header(format, nullptr) < 0) return fail("cannot write the header");

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = codec->pix_fmt;
    frame->width = kW;
    frame->height = kH;
    if (!frame || !packet || av_frame_get_buffer(frame, 0) < 0) return fail("out of memory");
    Scene scene;
    QImage image(kW, kH, QImage::Format_RGB32);
    for (int i = 0; i < kFps * kSeconds; ++i) {
        scene.draw(image, double(i) / kFps);
        // The encoder may still hold the buffer of the frame before; this gives the frame a buffer
        // of its own if so, and toYuv does not overwrite pixels in use.
        if (av_frame_make_writable(frame) < 0) return fail("frame not writable");
        toYuv(image, frame);
        frame->pts = i;
        if (avcodec_send_frame(codec, frame) < 0 || !drain(codec, format, stream, packet))
            return fail("encoding failed");
    }
    // A null frame tells the encoder that no more will come, so that drain also gets the packets
    // it was holding back.
    if (avcodec_send_frame(codec, nullptr) < 0 || !drain(codec, format, stream, packet)) return fail("flush failed");
    // Completes the MP4's index, without which players cannot read the file, so it has to precede
    // closing the output.
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    // Frees the stream too, which belongs to the format context.
    avformat_free_context(format);
    std::printf("videogen: wrote %s\n", file.constData());
    return 0;
}
