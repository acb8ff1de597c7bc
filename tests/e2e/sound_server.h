#pragma once
// A sound server of the check's own: PulseAudio with a null sink and a pipe source in the check's
// runtime folder, the pipe being the default input. What a check writes into the pipe is what the
// real quirn_app hears through Qt Multimedia's capture; what the app plays can be recorded from
// the sink's monitor.
#include "e2e_support.h"
#include "sim_tutor/sim_voice.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quirn::e2e {

class SoundServer {
public:
    // Starts PulseAudio for `home` (its runtime folder); false when it is not installed or fails.
    bool start(const QString& home) {
        const QString daemon = QStandardPaths::findExecutable("pulseaudio");
        if (daemon.isEmpty()) return false;
        runtime_ = home + "/runtime";
        recording_ = runtime_ + "/out.wav";
        QDir().mkpath(runtime_);
        fifo_ = runtime_ + "/mic.fifo"; // the pipe source makes it
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", runtime_);
        env_ = env;
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(daemon,
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr", "-L",
                       "module-native-protocol-unix", "-L", "module-null-sink sink_name=out", "-L",
                       "module-pipe-source source_name=mic file=" + fifo_ + " format=s16le rate=16000 channels=1", "-L",
                       "module-always-sink"});
        if (!server_.waitForStarted(5000)) return false;
        // The pipe is the default input, not the sink's monitor.
        return pollUntil(10000,
                         [&] {
                             return pactl(env, {"set-default-source", "mic"});
                         }) &&
               pactl(env, {"set-default-sink", "out"});
    }
    ~SoundServer() {
        if (writer_ >= 0) ::close(writer_);
        if (recorder_.state() != QProcess::NotRunning) {
            recorder_.kill();
            recorder_.waitForFinished(2000);
        }
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(3000)) server_.kill();
            server_.waitForFinished(2000);
        }
    }
    // Writes PCM16 into the microphone pipe.
    void speak(const QByteArray& pcm) {
        if (writer_ < 0) writer_ = ::open(fifo_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (writer_ < 0) return;
        const ssize_t written = ::write(writer_, pcm.constData(), size_t(pcm.size()));
        (void)written; // a full pipe drops the chunk, as a busy microphone would
    }
    QString log() { return QString::fromLocal8Bit(server_.readAll()); }

    // Records what the app plays (the sink's monitor) until takeRecording.
    bool startRecording() {
        QFile::remove(recording_);
        recorder_.setProcessEnvironment(env_);
        recorder_.start(
            QStandardPaths::findExecutable("parecord"),
            {"-d", "out.monitor", "--file-format=wav", "--format=s16le", "--rate=16000", "--channels=1", recording_});
        return recorder_.waitForStarted(5000);
    }
    // 16 kHz mono PCM16 of what was played since startRecording.
    std::vector<int16_t> takeRecording() {
        recorder_.terminate(); // parecord finishes the WAV file on SIGTERM
        if (!recorder_.waitForFinished(5000)) recorder_.kill();
        QFile f(recording_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray wav = f.readAll();
        std::vector<int16_t> pcm;
        const qsizetype data = wav.indexOf("data");
        for (qsizetype at = data < 0 ? wav.size() : data + 8; at + 1 < wav.size(); at += 2)
            pcm.push_back(int16_t(uint16_t(uint8_t(wav[at])) | uint16_t(uint8_t(wav[at + 1])) << 8));
        return pcm;
    }

private:
    static bool pactl(const QProcessEnvironment& env, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable("pactl"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QProcess server_, recorder_;
    QProcessEnvironment env_;
    QString runtime_, fifo_, recording_;
    int writer_ = -1;
};

// Says `text` into the microphone pipe (Festival's voice, which the simulated tutor's recogniser
// hears well), then silence until the student's turn closes, at the pace of a microphone.
inline void speakOneTurn(SoundServer& sound, QuirnProcess& app, const std::string& text) {
    const std::vector<uint8_t> said = quirn::test::studentSaying(text);
    const QByteArray words(reinterpret_cast<const char*>(said.data()), qsizetype(said.size()));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 600 && !app.console().contains("silence backstop"); ++i) {
        const qsizetype at = qsizetype(i) * 640;
        sound.speak(at < words.size() ? words.mid(at, 640).leftJustified(640, '\0') : QByteArray(640, '\0'));
        while (clock.elapsed() < (i + 1) * 20) {
            app.process().waitForReadyRead(5);
            app.console();
        }
    }
}

} // namespace quirn::e2e
