#include "services/secret_store.h"

#include "services/preferences.h"

#include <QPointer>

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace brivana {

namespace {

// Starts the job and waits for it; a job that never finishes counts as failed.
QCoro::Task<bool> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QPointer<QKeychain::Job> guard(job);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeout);
    if (!guard)
        co_return false;
    const bool ok = finished.has_value() && job->error() == QKeychain::NoError;
    // A job that timed out may still finish later; let it delete itself then.
    if (finished)
        job->deleteLater();
    else
        job->setAutoDelete(true);
    co_return ok;
}

} // namespace

SecretStore &SecretStore::instance()
{
    static SecretStore store;
    return store;
}

QCoro::Task<std::optional<QString>> SecretStore::_readSecure(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(key);
    QPointer<QKeychain::ReadPasswordJob> guard(job);
    if (!co_await runJob(job, _jobTimeout) || !guard)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<bool> SecretStore::_deleteSecure(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(key);
    co_return co_await runJob(job, _jobTimeout);
}

QCoro::Task<bool> SecretStore::_writeSecure(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(key);
    job->setTextData(value);
    if (!co_await runJob(job, _jobTimeout))
        co_return false;
    const auto back = co_await _readSecure(key);
    co_return back.has_value() && *back == value;
}

QCoro::Task<void> SecretStore::write(QString key, QString value)
{
    co_await _writeSecure(key, value);
    // Whatever happened, no plain copy stays in the preferences.
    Preferences::instance().remove(key);
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    if (auto v = co_await _readSecure(key))
        co_return v;
    auto &prefs = Preferences::instance();
    const auto plain = prefs.getString(key);
    if (!plain)
        co_return std::nullopt;
    co_await _writeSecure(key, *plain);
    prefs.remove(key);
    co_return plain;
}

QCoro::Task<void> SecretStore::remove(QString key)
{
    co_await _deleteSecure(key);
    Preferences::instance().remove(key);
}

} // namespace brivana
