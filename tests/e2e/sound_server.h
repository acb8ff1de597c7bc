#pragma once
// A sound server of the check's own: PulseAudio with a null sink and a pipe source in the check's
// runtime folder, the pipe being the default input. What a check writes into the pipe is what the
// real quirn_app hears through Qt Multimedia's capture.
#include "e2e_support.h"

#include <QtCore/QDir>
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
        QDir().mkpath(runtime_);
        fifo_ = runtime_ + "/mic.fifo"; // the pipe source makes it
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", runtime_);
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

private:
    static bool pactl(const QProcessEnvironment& env, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStandardPaths::findExecutable("pactl"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QProcess server_;
    QString runtime_, fifo_;
    int writer_ = -1;
};

} // namespace quirn::e2e
