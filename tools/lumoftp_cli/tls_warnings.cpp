#include "tools/lumoftp_cli/tls_warnings.h"

#include "ftp/certificate_text.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <ostream>

namespace lumo::cli {

TlsWarnings::TlsWarnings(TLumoFtp& ftp, std::ostream* err) : err_(err) {
    if (!err_)
        return;
    ftp.OnFtpInClear = TLumoFtp::TFtpInClearEvent::Member<&TlsWarnings::OnInClear>(this);
    ftp.OnFtpCertificateChanged =
        TLumoFtp::TFtpCertificateChangeEvent::Member<&TlsWarnings::OnCertificateChanged>(this);
}

// The text quotes the server's reply.
void TlsWarnings::OnInClear(TLumoFtp*, TLumoFtp::InClear, const std::string& text) {
    *err_ << "lumoftp-cli: warning: " << EscapedForTerminal(text) << "\n";
}

// The driver never changes what is trusted: the user decides, in the program's window or the file.
void TlsWarnings::OnCertificateChanged(TLumoFtp*, const TLumoFtp::CertificateChange& change) {
    *err_ << "lumoftp-cli: "
          << EscapedForTerminal(ChangedVerifiedCertificateText(change.certificate, change.trustedFingerprint))
          << " The fingerprint trusted before stays trusted until the user replaces it.\n";
}

} // namespace lumo::cli
