#include "services/keychain_storage.h"

#include <QtCore/QTimer>

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>
#include <optional>

namespace quirn::host {
namespace {

// Resumes the awaiting coroutine once the job has finished, or once its time is up. It connects
// before the job starts (a job may finish early) and resumes through the event loop, so the job is
// never destroyed inside its own signal.
class JobFinished {
public:
    JobFinished(QKeychain::Job* job, qint64 limitMs) {
        conn_ = QObject::connect(
            job, &QKeychain::Job::finished, job,
            [this] {
                done_ = true;
                timer_.stop();
                if (auto handle = std::exchange(handle_, {})) handle.resume();
            },
            Qt::QueuedConnection);
        // The host has no application clock; a plain single-shot timer of its own.
        timer_.setSingleShot(true);
        QObject::connect(
            &timer_, &QTimer::timeout, &timer_,
            [this] {
                if (done_) return;
                timedOut_ = done_ = true;
                QObject::disconnect(conn_);
                if (auto handle = std::exchange(handle_, {})) handle.resume();
            },
            Qt::QueuedConnection);
        timer_.start(int(limitMs));
    }
    ~JobFinished() { QObject::disconnect(conn_); }
    bool timedOut() const { return timedOut_; }
    JobFinished(const JobFinished&) = delete;
    JobFinished& operator=(const JobFinished&) = delete;

    // The awaiter refers back to this object, which stays where the coroutine frame put it.
    struct Awaiter {
        JobFinished* self;
        bool await_ready() const noexcept { return self->done_; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { self->handle_ = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return {this}; }

private:
    QMetaObject::Connection conn_;
    QTimer timer_;
    std::coroutine_handle<> handle_;
    bool done_ = false;
    bool timedOut_ = false;
};

// A keyring that never answers (a locked wallet waiting on a prompt nobody sees, a hung service)
// must not hold start-up: past its time the job counts as unavailable, and the job, left to run,
// deletes itself whenever it does finish.
template <typename JobT> std::optional<SecretResult> timedOut(std::unique_ptr<JobT>& job, const JobFinished& finished) {
    if (!finished.timedOut()) return std::nullopt;
    job.release()->setAutoDelete(true);
    SecretResult result;
    result.status = SecretStatus::unavailable;
    result.error = QStringLiteral("the credential store did not answer in time");
    return result;
}

SecretStatus statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return SecretStatus::ok;
    case QKeychain::EntryNotFound:
        return SecretStatus::notFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return SecretStatus::denied;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStatus::unavailable;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return SecretStatus::failed;
}

template <typename JobT> std::unique_ptr<JobT> makeJob(const QString& service, const QString& key) {
    auto job = std::make_unique<JobT>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

SecretResult resultOf(const QKeychain::Job& job) {
    SecretResult result;
    result.status = statusOf(job.error());
    if (!result.ok() && result.status != SecretStatus::notFound) result.error = job.errorString();
    return result;
}

} // namespace

KeychainStorage::KeychainStorage(QString service, qint64 jobLimitMs)
    : service_(std::move(service)), jobLimitMs_(jobLimitMs) {}

void KeychainStorage::begin(QKeychain::Job& job) {
    job.start();
}

QCoro::Task<SecretResult> KeychainStorage::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    JobFinished finished(job.get(), jobLimitMs_);
    begin(*job);
    co_await finished.wait();
    if (auto late = timedOut(job, finished)) co_return *late;
    SecretResult result = resultOf(*job);
    if (result.ok()) result.value = job->binaryData();
    co_return result;
}

QCoro::Task<SecretResult> KeychainStorage::write(QString key, QByteArray value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setBinaryData(value);
    JobFinished finished(job.get(), jobLimitMs_);
    begin(*job);
    co_await finished.wait();
    if (auto late = timedOut(job, finished)) co_return *late;
    co_return resultOf(*job);
}

QCoro::Task<SecretResult> KeychainStorage::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    JobFinished finished(job.get(), jobLimitMs_);
    begin(*job);
    co_await finished.wait();
    if (auto late = timedOut(job, finished)) co_return *late;
    co_return resultOf(*job);
}

} // namespace quirn::host
