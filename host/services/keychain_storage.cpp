#include "services/keychain_storage.h"

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace quirn::host {
namespace {

// Resumes the awaiting coroutine once the job has finished. It connects before the job starts
// (a job may finish early) and resumes through the event loop, so the job is never destroyed
// inside its own signal.
class JobFinished {
public:
    explicit JobFinished(QKeychain::Job* job) {
        conn_ = QObject::connect(
            job, &QKeychain::Job::finished, job,
            [this] {
                done_ = true;
                if (auto handle = std::exchange(handle_, {})) handle.resume();
            },
            Qt::QueuedConnection);
    }
    ~JobFinished() { QObject::disconnect(conn_); }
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
    std::coroutine_handle<> handle_;
    bool done_ = false;
};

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

KeychainStorage::KeychainStorage(QString service) : service_(std::move(service)) {}

QCoro::Task<SecretResult> KeychainStorage::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    JobFinished finished(job.get());
    job->start();
    co_await finished.wait();
    SecretResult result = resultOf(*job);
    if (result.ok()) result.value = job->binaryData();
    co_return result;
}

QCoro::Task<SecretResult> KeychainStorage::write(QString key, QByteArray value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setBinaryData(value);
    JobFinished finished(job.get());
    job->start();
    co_await finished.wait();
    co_return resultOf(*job);
}

QCoro::Task<SecretResult> KeychainStorage::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    JobFinished finished(job.get());
    job->start();
    co_await finished.wait();
    co_return resultOf(*job);
}

} // namespace quirn::host
