// The OpenSSL client contexts: one per source of trust (the system's store or
// one CA file), made on first use and kept for the life of the program, since
// loading a trust store costs more than a handshake and every data connection
// of a session makes one.
#pragma once

#include <string>

struct ssl_ctx_st;

namespace lumo {

// nullptr when the trust could not be loaded; problem then says why. A CA file
// that changed on disk since its context was made gets a new one.
ssl_ctx_st* ClientTlsContext(const std::string& caFile, std::string& problem);

} // namespace lumo
