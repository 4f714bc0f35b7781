#include "net/tls_context.h"

#include <map>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

namespace lumo {
namespace {

std::string LastOpenSslProblem() {
    char text[256] = "unknown reason";
    if (const unsigned long error = ERR_peek_last_error())
        ERR_error_string_n(error, text, sizeof text);
    ERR_clear_error();
    return text;
}

SSL_CTX* MakeContext(const std::string& caFile, std::string& problem) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        problem = LastOpenSslProblem();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Servers have no reason to renegotiate, and refusing it keeps writes from ever waiting on a read.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // The handshake always finishes; the channel judges the certificate afterwards, before any data moves.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(context)
                                      : SSL_CTX_load_verify_file(context, caFile.c_str());
    if (loaded != 1) {
        problem = "cannot read the CA file " + caFile + ": " + LastOpenSslProblem();
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

std::string CacheKey(const std::string& caFile) {
    struct stat status {};
    if (caFile.empty() || ::stat(caFile.c_str(), &status) != 0)
        return caFile;
    return caFile + '\n' + std::to_string(status.st_mtim.tv_sec) + '.' +
           std::to_string(status.st_mtim.tv_nsec) + '\n' + std::to_string(status.st_size);
}

} // namespace

SSL_CTX* ClientTlsContext(const std::string& caFile, std::string& problem) {
    // Never freed: sessions and channels may use a context until the program ends.
    static auto* contexts = new std::map<std::string, SSL_CTX*>;
    const std::string key = CacheKey(caFile);
    if (const auto found = contexts->find(key); found != contexts->end())
        return found->second;
    SSL_CTX* context = MakeContext(caFile, problem);
    if (context)
        contexts->emplace(key, context);
    return context;
}

} // namespace lumo
