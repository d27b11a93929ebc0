// The user client's retry arithmetic, its identity and its state steps.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <algorithm>
#include <limits>

#include "Common/Source/KRCBackgroundTask.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClientInternals.h"

using namespace krm_user_client;

double KRMDoublingRetryDelay(double baseSeconds, int failures, double capSeconds) {
  // Written as negated comparisons so that NaN, which fails every comparison, also ends here with
  // 0.
  if (!(baseSeconds > 0) || !(capSeconds > 0)) return 0;
  double delay = baseSeconds;
  // Doubling in floating point and stopping at the cap: no shift, so no
  // overflow however many failures came before.
  for (int i = 0; i < failures && delay < capSeconds; ++i) delay *= 2;
  // The last doubling can overshoot: with base 1 and cap 60, six failures reach 64 and give 60,
  // while three give 8.
  return std::min(delay, capSeconds);
}

uint64_t KRMUnsignedSecondsFromDouble(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  // As a double this literal rounds up to 2^64, the first value the cast below could not
  // represent; converting it would be undefined.
  if (seconds >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(seconds);
}

std::string KRMUserClient::selfEmailAddress() const { return userAccount_->emailAddress(); }

std::string KRMUserClient::debugIdentity() const { return "KRMUserClient(" + userAccount_->emailAddress() + ")"; }

std::string KRMUserClient::description() const {
  return debugIdentity() + " (state: " + std::to_string(state()) +
         ") (prevDiscError: " + std::to_string(previousDisconnectionResultCode()) +
         ") (userAccount: " + userAccount_->debugDescription() + ")";
}

bool KRMUserClient::hasPendingActiveClientPing() const {
  // A finished task may still be held, so the pointer alone does not mean a ping is pending.
  return activeClientPingBackgroundTask_ && !activeClientPingBackgroundTask_->isDone();
}

void KRMUserClient::setState(int32_t state) {
  // The exchange reads and replaces in one step, so concurrent callers each report the state they
  // actually replaced. Setting the same state again still raises the observation.
  const int32_t old = state_.exchange(state);
  raiseObservationChangedStateFrom(old);
}

void KRMUserClient::willInitialize() { setState(kStateInitializing); }

void KRMUserClient::didInitializeWithDataStoreVersion(uint32_t version) {
  userAccount_->setPersistentDataStoreVersion(version);
  // Must precede goOnline: set afterwards, it could overwrite a connection state reached
  // meanwhile.
  setState(kStateInitialized);
  goOnline();
}

void KRMUserClient::willShutdown() { setState(kStateShutdown); }
