/*
 * Builds an OAuthManager whose keychain, revocation, session end and sign-out participant write
 * into one shared journal, so a test can read the order of steps across them. The constructor
 * wires these into the manager's dependencies, then hands it the participant. Each entry is
 * written before its step does its work or fails, so the journal shows attempts, not successes.
 */
#include "support/AccountFixture.h"

QCoro::Task<> RecordingParticipant::beginActivity()
{
    m_journal->append(QStringLiteral("beginActivity"));
    co_return;
}

void RecordingParticipant::markUserDataForErasure()
{
    m_journal->append(QStringLiteral("markUserDataForErasure"));
    m_defaults.set(OAuthManager::kErasePendingKey, true);
}

QCoro::Task<> RecordingParticipant::endActivity()
{
    m_journal->append(QStringLiteral("endActivity"));
    co_return;
}

QCoro::Task<> RecordingParticipant::eraseUserData()
{
    m_journal->append(QStringLiteral("eraseUserData"));
    if (eraseError)
        throw *eraseError;
    m_defaults.remove(OAuthManager::kErasePendingKey);
    co_return;
}

QCoro::Task<> JournalledKeychain::store(QString token)
{
    // Written on the call itself: this is a plain function that passes on the inner storage's
    // task.
    m_journal->append(QStringLiteral("keychain.store"));
    return m_inner->store(std::move(token));
}

QCoro::Task<std::optional<QString>> JournalledKeychain::retrieve()
{
    m_journal->append(QStringLiteral("keychain.retrieve"));
    return m_inner->retrieve();
}

QCoro::Task<> JournalledKeychain::remove()
{
    m_journal->append(QStringLiteral("keychain.remove"));
    return m_inner->remove();
}

namespace {

QCoro::Task<> journalRevoke(std::shared_ptr<QStringList> journal, std::optional<AppError> error, QString token)
{
    journal->append(QStringLiteral("revoke ") + token);
    if (error)
        throw *error;
    co_return;
}

// The journal and the callback are taken by value so that they live in the coroutine's frame until
// endSession has been awaited.
QCoro::Task<> journalEndSession(std::shared_ptr<QStringList> journal, std::function<QCoro::Task<>()> endSession)
{
    journal->append(QStringLiteral("endSession"));
    if (endSession)
        co_await endSession();
}

} // namespace

AccountFixture::AccountFixture(std::optional<QUrl> revokeService, bool withParticipant)
{
    defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
    journalledKeychain = std::make_shared<JournalledKeychain>(keychain, journal);

    OAuthManager::Dependencies dependencies;
    dependencies.keychainStorage = journalledKeychain;
    dependencies.defaults = defaults.get();
    // endSession is read when the manager calls, so a test may set it after construction; the same
    // holds for revokeError below.
    dependencies.endSession = [this] { return journalEndSession(journal, endSession); };
    if (revokeService) {
        // This branch keeps its own copies of the journal and the service URL, and does not look
        // at revokeError.
        dependencies.revokeSession = [journal = journal, service = *revokeService](QString token) {
            journal->append(QStringLiteral("revoke ") + token);
            return MacLoginClient(service).revokeSession(std::move(token));
        };
    } else {
        dependencies.revokeSession = [this](QString token) {
            return journalRevoke(journal, revokeError, std::move(token));
        };
    }
    manager = std::make_unique<OAuthManager>(std::move(dependencies));
    if (withParticipant) {
        participant = std::make_unique<RecordingParticipant>(journal, *defaults);
        manager->setSignOutParticipant(participant.get());
    }
}

AccountFixture::~AccountFixture()
{
    // The manager was given a bare pointer to the participant, so it has to go first.
    manager.reset();
    participant.reset();
}
