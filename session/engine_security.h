// A server entry's encryption as the engine's session takes it.
#pragma once

#include "ftp/ftp_types.h"
#include "stores/server_entry.h"

namespace lumo {

constexpr FtpSecurity EngineSecurity(ServerSecurity security) {
    switch (security) {
    case ServerSecurity::None:
        return FtpSecurity::None;
    case ServerSecurity::TlsIfOffered:
        return FtpSecurity::TlsIfOffered;
    case ServerSecurity::TlsRequired:
        return FtpSecurity::TlsRequired;
    case ServerSecurity::ImplicitTls:
        return FtpSecurity::ImplicitTls;
    }
    return FtpSecurity::TlsIfOffered;
}

} // namespace lumo
