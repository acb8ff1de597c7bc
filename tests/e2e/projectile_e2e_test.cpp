// The projectile, the gallery's first card, played in the real quirn_app: pulling back from the
// launcher with the mouse (xdotool) lands the ball on the flag, and so does a finger. The finger
// is a touch screen of Qt's own: its TUIO input plugin, loaded into the app, turns the touch
// points this check sends over UDP into the touch events a touch screen's driver would give.
#include "e2e_support.h"
#include "projectile_field.h"
#include "support/snapshot.h"

#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

using namespace quirn::e2e;

// --- a touch screen over TUIO (OSC over UDP) ------------------------------------------------------

void oscString(QByteArray& out, const QByteArray& s) {
    out += s;
    out += '\0';
    while (out.size() % 4) out += '\0';
}
void oscInt(QByteArray& out, qint32 v) {
    const qint32 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&be), 4);
}
void oscFloat(QByteArray& out, float f) {
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    oscInt(out, qint32(bits));
}

// A TUIO 1.1 cursor sender: each frame is one bundle of "alive", "set" for the fingers down and
// "fseq". Positions are shares of the window the touch lands in (0..1 across and down).
class TouchScreen {
public:
    TouchScreen() {
        // A free UDP port for the app to listen on.
        const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        ::close(probe);
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    }
    ~TouchScreen() { ::close(socket_); }
    int port() const { return port_; }
    // The plugin's specification, for QT_QPA_GENERIC_PLUGINS.
    QByteArray plugin() const { return "tuiotouch:udp=" + QByteArray::number(port_); }

    // One frame with the fingers at these shares of the window (none: every finger up).
    void frame(const std::vector<QPointF>& fingers) {
        QByteArray bundle;
        oscString(bundle, "#bundle");
        oscInt(bundle, 0);
        oscInt(bundle, 1); // time tag: at once
        const auto add = [&](const QByteArray& message) {
            oscInt(bundle, qint32(message.size()));
            bundle += message;
        };
        QByteArray alive;
        oscString(alive, "/tuio/2Dcur");
        oscString(alive, "," + QByteArray("s") + QByteArray(int(fingers.size()), 'i'));
        oscString(alive, "alive");
        for (size_t i = 0; i < fingers.size(); ++i) oscInt(alive, qint32(session_ + int(i)));
        add(alive);
        for (size_t i = 0; i < fingers.size(); ++i) {
            QByteArray set;
            oscString(set, "/tuio/2Dcur");
            oscString(set, ",sifffff"); // id, x, y, velocity x and y, acceleration
            oscString(set, "set");
            oscInt(set, qint32(session_ + int(i)));
            oscFloat(set, float(fingers[i].x()));
            oscFloat(set, float(fingers[i].y()));
            oscFloat(set, 0);
            oscFloat(set, 0);
            oscFloat(set, 0);
            add(set);
        }
        QByteArray fseq;
        oscString(fseq, "/tuio/2Dcur");
        oscString(fseq, ",si");
        oscString(fseq, "fseq");
        oscInt(fseq, ++fseq_);
        add(fseq);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(socket_, bundle.constData(), size_t(bundle.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (fingers.empty()) session_ += 10; // the next touch is a new contact
        QThread::msleep(16);
    }

private:
    int port_ = 0;
    int socket_ = -1;
    int session_ = 1;
    qint32 fseq_ = 0;
};

// --- the card on the screen ---------------------------------------------------------------------------

// The status banner, just under the picture.
QRect bannerOf(const Field& f) {
    return QRect(int(f.left - 100 * f.scale), int(f.groundY + 130 * f.scale + 2), int(600 * f.scale),
                 int(44 * f.scale));
}

// Its words and mark in the palette's "right" colour, a teal (green and blue alike, well above
// red), which neither the info banner's ink nor the sliders' blue are.
int tealPixels(const QImage& shot, QRect area) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(shot.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(shot.width() - 1, area.right()); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qGreen(p) > qRed(p) + 50 && std::abs(qGreen(p) - qBlue(p)) < 30;
        }
    return n;
}

// Waits for the flight to end and the banner to say it hit.
bool landedOnTheFlag(QuirnProcess& app, const Field& f, QImage& shot) {
    return pollUntil(8000, [&] {
        shot = app.grab();
        return tealPixels(shot, bannerOf(f)) > 40;
    });
}

} // namespace

TEST(ProjectileEndToEnd, TheMouseAndAFingerPullTheLauncherBackAndLandTheFlag) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    CheckFolders dirs;
    TouchScreen touch;
    ASSERT_GT(touch.port(), 0);
    qputenv("QUIRN_OPEN_WINDOW", "experiments");
    qputenv("QT_QPA_GENERIC_PLUGINS", touch.plugin());
    // The touch plugin gives its points to the focused window; under Xvfb no window manager
    // focuses one, so it is asked to give them to the app's window all the same.
    qputenv("QT_TUIOTOUCH_DELIVER_WITHOUT_FOCUS", "1");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    qunsetenv("QT_QPA_GENERIC_PLUGINS");
    qunsetenv("QT_TUIOTOUCH_DELIVER_WITHOUT_FOCUS");
    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    ASSERT_TRUE(app.consoleContains(QStringLiteral("\"top\":\"experiments\""), 15000)) << app.console().toStdString();
    QThread::msleep(800);
    shot = settledShot(app);
    quirn::test::saveArtifact(shot, "e2e/projectile_start");
    const std::optional<Field> field = readField(shot);
    ASSERT_TRUE(field) << "no projectile field on the screen";
    const double first = field->flagMetres();
    ASSERT_GE(first, 39);
    ASSERT_LE(first, 86);

    ASSERT_LT(tealPixels(shot, bannerOf(*field)), 40) << "a hit before any shot";

    // The mouse: press on the launcher, pull back and down, let go.
    const QString win = QString::number(*app.window());
    const QPointF from = field->launcher(), to = pullEnd(*field, first);
    const auto at = [](QPointF p) {
        return QStringList{QString::number(std::lround(p.x())), QString::number(std::lround(p.y()))};
    };
    ASSERT_TRUE(xdotool(screen, QStringList{"mousemove", "--window", win} + at(from) + QStringList{"mousedown", "1"}));
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(xdotool(screen, QStringList{"mousemove", "--window", win} + at(from + (to - from) * i / 12)));
    ASSERT_TRUE(xdotool(screen, {"mouseup", "1"}));
    QImage hit;
    EXPECT_TRUE(landedOnTheFlag(app, *field, hit)) << "the mouse's shot missed a flag at " << first << " m";
    quirn::test::saveArtifact(hit, "e2e/projectile_mouse_hit");

    // A finger pulls the launcher the same way at the same flag: its touch down clears the hit.
    const QSizeF window = app.size();
    const auto share = [&](QPointF p) { return QPointF(p.x() / window.width(), p.y() / window.height()); };
    touch.frame({share(from)});
    for (int i = 1; i <= 6; ++i) touch.frame({share(from + (to - from) * i / 12)});
    QThread::msleep(200);
    const QRect below = bannerOf(*field);
    const QImage aiming = app.grab();
    quirn::test::saveArtifact(aiming, "e2e/projectile_finger_aiming");
    EXPECT_LT(tealPixels(aiming, below), 40) << "the finger's touch did not start a new shot";
    for (int i = 7; i <= 12; ++i) touch.frame({share(from + (to - from) * i / 12)});
    touch.frame({});
    QImage fingerHit;
    EXPECT_TRUE(landedOnTheFlag(app, *field, fingerHit)) << "the finger's shot missed a flag at " << first << " m";
    quirn::test::saveArtifact(fingerHit, "e2e/projectile_finger_hit");
    EXPECT_EQ(app.close(), 0) << app.console().toStdString();
}
