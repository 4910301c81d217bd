/*
 * Keeps per-thread marks that scope objects set and take back, so that code further down the same
 * thread can ask for them without a parameter.
 */
#include "platform/secret_store.h"

namespace kv {

namespace {
thread_local const std::atomic<bool>* t_userWait = nullptr;
// A count rather than a flag: the end of an inner scope leaves the outer one in force.
thread_local int t_writeIntents = 0;
}

SecretStoreWriteIntent::SecretStoreWriteIntent()
{
    ++t_writeIntents;
}

SecretStoreWriteIntent::~SecretStoreWriteIntent()
{
    --t_writeIntents;
}

bool SecretStoreWriteIntent::active()
{
    return t_writeIntents > 0;
}

SecretStoreUserWait::SecretStoreUserWait(std::shared_ptr<std::atomic<bool>> cancelled)
    : m_cancelled(std::move(cancelled)), m_outer(t_userWait)
{
    t_userWait = m_cancelled.get();
}

SecretStoreUserWait::~SecretStoreUserWait()
{
    t_userWait = m_outer;
}

const std::atomic<bool>* SecretStoreUserWait::current()
{
    return t_userWait;
}

SecretStoreError SecretStoreUserWait::cancelledError()
{
    return {SecretStoreErrorKind::Failed, QStringLiteral("Waiting for the keyring was cancelled.")};
}

} // namespace kv
