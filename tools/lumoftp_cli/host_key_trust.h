// How the driver answers the SFTP engine's question about a server's host key. Nobody is asked: a key that
// ~/.ssh/known_hosts (or the window's known-hosts file) does not hold is refused with words that say how to
// trust it, unless --trust names exactly that key, which is then trusted for this run only. A key other
// than the one trusted before is refused with a warning, whatever --trust says, unless it names the new
// key itself.
#pragma once

#include "sftp/sftp_connection.h"

#include <optional>
#include <string>

namespace lumo::cli {

struct HostKeyDecision {
    HostKeyAnswer answer = HostKeyAnswer::Refuse;
    std::string warning; // for standard error when a key is trusted by --trust
    std::string advice;  // after a refusal: how the key could be trusted
};

// `trusted` is --trust's "SHA256:..." fingerprint, if given.
HostKeyDecision DecideHostKey(const SftpConnection::HostKeyQuestion& question,
                              const std::optional<std::string>& trusted);

} // namespace lumo::cli
