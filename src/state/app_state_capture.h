#pragma once
// AppStateCapture: page capture inside AppState. Photo-to-ink (a page photo becomes pen strokes on
// the open page as one undo step, through PhotoVectorRunner), and the tutor context packets that
// screens send while the tutor is connected: lesson texts, passages, experiments, figures, whole
// pictures, and photos of paper work, of which only what changed since the page's last photo goes
// out (baselines per page, renumbered with the pages and emptied on a notebook switch).
// readInkText reads a list of strokes as plain text with the recognition service's readers.
//
// The tutor is reached through TutorLink, over AppStateBrio and NativeBrioTransport by default;
// tests give a recording one. UI thread only.
#include "capture/models/context_packets.h"
#include "capture/models/photo_payload.h"
#include "ink/ink_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
class PhotoVectorRunner;

// What capture needs of the tutor session.
struct TutorLink {
    std::function<bool()> connected;
    std::function<bool()> serverKnown; // a connection was attempted earlier in the run
    std::function<void(const QByteArray&)> send;
    // Starts connecting without a greeting and waits up to `ms` for the connection.
    std::function<QCoro::Task<bool>(qint64 ms)> connectAndWait;
};

class AppStateCapture {
public:
    static constexpr qint64 kPhotoReconnectMs = 10'000;

    explicit AppStateCapture(AppState& state);
    ~AppStateCapture();

    // The tutor; by default the live session's.
    TutorLink& tutor() { return tutor_; }
    void setTutorLink(TutorLink link) { tutor_ = std::move(link); }

    // --- photo to ink --------------------------------------------------------------------------
    bool photoVectorBusy = false;
    std::optional<QString> photoVectorStatus;
    std::optional<int> photoVectorPage; // the page the vectoriser's state belongs to
    // The program's runner unless a test gives its own; it must outlive this.
    void setPhotoVectorRunner(PhotoVectorRunner* runner) { runner_ = runner; }
    QCoro::Task<void> capturePhotoVector(QByteArray jpeg);

    // --- tutor context packets -----------------------------------------------------------------
    bool photoBusy = false;
    std::map<int, PhotoBaseline> photoBaselines;

    void sendLessonText(const QString& text);
    void sendPassageContext(const QString& blockId, const std::vector<MarginNote>& notes,
                            const std::vector<StudentMark>& marks, const QString& paragraph, const QString& selected);
    void sendExperimentContext(const QString& blockId, const ExperimentSnapshot& snapshot);
    void sendFigureContext(const QString& blockId, const QString& caption,
                           const std::optional<QByteArray>& png = std::nullopt);
    void sendLessonContext(const QByteArray& png, int width, int height, const QString& text);
    QCoro::Task<QString> readInkText(std::vector<StrokePtr> strokes);
    QCoro::Task<void> capturePhotoForBrio(QByteArray bytes);
    // The full-screen camera page over the app, awaited: the JPEG bytes of the photo the student
    // used, or none when they left it another way. Set by the home shell when there is a camera;
    // the tutor panels' "Show Brio the page" opens it.
    std::function<QCoro::Task<std::optional<QByteArray>>()> takeCameraPhoto;
    QCoro::Task<bool> attachPhotoToChat(QByteArray bytes);

private:
    PhotoVectorRunner& runner();
    bool connected() const { return tutor_.connected && tutor_.connected(); }
    void setPhotoBusy(bool busy);

    AppState& state_;
    TutorLink tutor_;
    PhotoVectorRunner* runner_ = nullptr;
    quint64 generation_ = 0; // bumped by every notebook switch
};

} // namespace quirn
