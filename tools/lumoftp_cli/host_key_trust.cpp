/*
 * Decides from the engine's question and the --trust fingerprint whether to accept a host key, and
 * words the warning or advice that goes with the answer. The answer starts as Refuse and becomes
 * TrustOnce only where --trust equals the offered fingerprint exactly.
 */
#include "tools/lumoftp_cli/host_key_trust.h"

namespace lumo::cli {

HostKeyDecision DecideHostKey(const SftpConnection::HostKeyQuestion& question,
                              const std::optional<std::string>& trusted) {
    HostKeyDecision decision;
    const std::string server = KnownHostName(question.host, question.port);
    const bool named = trusted && *trusted == question.fingerprint;
    // Filled only when --trust was given but names another key, so that the refusal tells the user
    // why the option did not help.
    const std::string otherTrust =
        trusted && !named ? " (--trust names " + *trusted + ", not this key)" : std::string();
    // A changed key is handled first because its texts must point to the old entry. Were the
    // general case below to come first, a key named by --trust would be accepted without word of
    // the change.
    if (question.status == KnownHostsVerdict::Status::Changed) {
        if (named) {
            decision.answer = HostKeyAnswer::TrustOnce;
            decision.warning = "WARNING: the host key of " + server + " has changed: it is now " +
                               question.fingerprintLine + ", trusted was " + question.knownFingerprint +
                               " (" + question.knownWhere +
                               "). Accepted for this run only, as --trust names it";
            return decision;
        }
        decision.advice = "If the server's key was changed on purpose, remove the old one from " +
                          question.knownWhere + " (ssh-keygen -R '" + server +
                          "'), or run again with --trust " + question.fingerprint + otherTrust;
        return decision;
    }
    if (named) {
        decision.answer = HostKeyAnswer::TrustOnce;
        decision.warning = "the host key of " + server + ", " + question.fingerprintLine +
                           ", is trusted for this run only, as --trust names it (it is not kept)";
        return decision;
    }
    decision.advice =
        "If it is the server's key (ask the server's owner for its fingerprint), run again with "
        "--trust " +
        question.fingerprint + ", or add it to ~/.ssh/known_hosts" + otherTrust;
    return decision;
}

} // namespace lumo::cli
