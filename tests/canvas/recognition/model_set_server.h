#pragma once
// The packaged model sets served over loopback HTTP, as the model host would serve them, with
// QUIRN_MODELS_URL pointing at it while it lives; optionally with one file's bytes spoiled.
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <httplib.h>

#include <thread>

namespace quirn::recognition {

class SetServer {
public:
    explicit SetServer(QString spoil = {}) : spoil_(std::move(spoil)) {
        const QString root = qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/sets");
        server_.Get(R"(/([\w.-]+)/([\w.-]+))", [this, root](const httplib::Request& req, httplib::Response& res) {
            const QString version = QString::fromStdString(req.matches[1]);
            const QString name = QString::fromStdString(req.matches[2]);
            QFile f(root + QLatin1Char('/') + version + QLatin1Char('/') + name);
            if (!f.open(QIODevice::ReadOnly)) {
                res.status = 404;
                return;
            }
            QByteArray bytes = f.readAll();
            if (name == spoil_ && !bytes.isEmpty()) bytes[0] = char(bytes[0] ^ 0x20);
            res.set_content(bytes.toStdString(), "application/octet-stream");
        });
        server_.set_tcp_nodelay(true); // a reply is not held back for the client's delayed acknowledgement
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
        qputenv("QUIRN_MODELS_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port_));
    }
    ~SetServer() {
        server_.stop();
        thread_.join();
        qunsetenv("QUIRN_MODELS_URL");
    }

private:
    QString spoil_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace quirn::recognition
