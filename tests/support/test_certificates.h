// A throw-away certificate authority and server certificates, made with the
// openssl command in a temporary folder that goes with the object. The keys are
// elliptic-curve ones, so making them all takes a fraction of a second.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

namespace lumo::test {

class TestCertificates {
public:
    // False, with the reason, when the openssl command is missing or failed.
    bool Create(std::string* error);

    // The authority's certificate, for a CA-file setting.
    const std::string& CaFile() const { return caFile_; }
    // Signed by the authority, naming localhost, 127.0.0.1 and ::1.
    const std::string& ServerCertificate() const { return serverCertificate_; }
    const std::string& ServerKey() const { return serverKey_; }
    // Self-signed, naming the same.
    const std::string& SelfSignedCertificate() const { return selfSignedCertificate_; }
    const std::string& SelfSignedKey() const { return selfSignedKey_; }
    // Signed by the authority, naming only wrong-name.invalid: the chain verifies, the host does not.
    const std::string& WrongNameCertificate() const { return wrongNameCertificate_; }
    const std::string& WrongNameKey() const { return wrongNameKey_; }
    // Signed by the authority for the same names as ServerCertificate, with a key of its own: what
    // someone else holding a certificate valid for the server's name shows.
    const std::string& OtherServerCertificate() const { return otherServerCertificate_; }
    const std::string& OtherServerKey() const { return otherServerKey_; }
    // Signed by the authority, naming localhost in its common name only, without a subjectAltName.
    const std::string& CommonNameOnlyCertificate() const { return commonNameOnlyCertificate_; }
    const std::string& CommonNameOnlyKey() const { return commonNameOnlyKey_; }

    // What `openssl x509 -noout -fingerprint -sha256` prints after its "=": "AB:01:...".
    bool Fingerprint(const std::string& certificateFile, std::string* fingerprint, std::string* error) const;

private:
    bool Openssl(const std::vector<std::string>& arguments, std::string* output, std::string* error) const;
    // Without altNames, the certificate has no subjectAltName.
    bool MakeCertificate(const std::string& name, const std::string& subject, const std::string& altNames,
                         bool signedByAuthority, std::string& certificateFile, std::string& keyFile,
                         std::string* error);

    TempDir dir_;
    std::string caFile_, caKey_;
    std::string serverCertificate_, serverKey_;
    std::string selfSignedCertificate_, selfSignedKey_;
    std::string wrongNameCertificate_, wrongNameKey_;
    std::string otherServerCertificate_, otherServerKey_;
    std::string commonNameOnlyCertificate_, commonNameOnlyKey_;
};

} // namespace lumo::test
