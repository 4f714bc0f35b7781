/*
 * Builds a small certificate authority and a set of server certificates by running the openssl
 * command. Create makes the directory, then the authority, then each server certificate through
 * MakeCertificate, which writes a key and a certificate file and records their paths. Every
 * command goes through Openssl, which collects standard output and turns a failed run into an
 * error text. The files live as long as dir_ does, so the paths handed out are of use only while
 * the object exists.
 */
#include "tests/support/test_certificates.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumo::test {
namespace {

// A client that connects by address is matched against the IP entries, not the DNS one, so both
// loopback addresses are listed beside the name.
constexpr const char* kAltNames = "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1";
// A name no loopback address answers to (and no resolver is asked about).
constexpr const char* kWrongAltNames = "subjectAltName=DNS:wrong-name.invalid";

// A new key and a certificate for two days.
std::vector<std::string> NewCertificate(const std::string& keyFile, const std::string& certificateFile,
                                        const std::string& subject) {
    // -nodes leaves the key unencrypted, so a server can load it without a passphrase. Callers
    // append further options to this list.
    return {"req",           "-x509",   "-newkey", "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes",        "-keyout", keyFile,   "-days", "2",        "-out",
            certificateFile, "-subj",   subject};
}

// Gives an empty string when the file cannot be opened, and what was read so far when a read
// fails; it only fills in error messages.
std::string ReadFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    if (fd >= 0)
        ::close(fd);
    return text;
}

} // namespace

bool TestCertificates::Create(std::string* error) {
    if (!dir_.Create("lumo-certificates", error))
        return false;
    caFile_ = dir_.Path() + "/ca.pem";
    caKey_ = dir_.Path() + "/ca.key";
    // The authority must exist before the calls below, since signing reads caFile_ and caKey_. The
    // && chain stops at the first failure, whose reason is then left in error.
    std::vector<std::string> authority = NewCertificate(caKey_, caFile_, "/CN=Lumo Test Authority");
    authority.insert(authority.end(), {"-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                       "keyUsage=critical,keyCertSign,cRLSign"});
    std::string output;
    return Openssl(authority, &output, error) &&
           MakeCertificate("server", "/CN=localhost/O=Lumo Test Server", kAltNames, true, serverCertificate_,
                           serverKey_, error) &&
           MakeCertificate("self-signed", "/CN=localhost/O=Lumo Self-Signed", kAltNames, false,
                           selfSignedCertificate_, selfSignedKey_, error) &&
           MakeCertificate("wrong-name", "/CN=wrong-name.invalid/O=Lumo Wrong Name", kWrongAltNames, true,
                           wrongNameCertificate_, wrongNameKey_, error) &&
           MakeCertificate("other-server", "/CN=localhost/O=Lumo Other Server", kAltNames, true,
                           otherServerCertificate_, otherServerKey_, error) &&
           MakeCertificate("common-name-only", "/CN=localhost/O=Lumo Common Name Only", "", true,
                           commonNameOnlyCertificate_, commonNameOnlyKey_, error);
}

// The name becomes the file stem: "server" gives server.pem and server.key in the directory. The
// two path fields are set only after openssl succeeded.
bool TestCertificates::MakeCertificate(const std::string& name, const std::string& subject,
                                       const std::string& altNames, bool signedByAuthority,
                                       std::string& certificateFile, std::string& keyFile,
                                       std::string* error) {
    const std::string certificate = dir_.Path() + "/" + name + ".pem";
    const std::string key = dir_.Path() + "/" + name + ".key";
    std::vector<std::string> arguments = NewCertificate(key, certificate, subject);
    if (!altNames.empty())
        arguments.insert(arguments.end(), {"-addext", altNames});
    arguments.insert(arguments.end(), {"-addext", "basicConstraints=critical,CA:FALSE"});
    // With -CA and -CAkey the authority's key signs the certificate; without them, -x509 signs it
    // with its own new key, which makes it self-signed.
    if (signedByAuthority)
        arguments.insert(arguments.end(), {"-CA", caFile_, "-CAkey", caKey_});
    std::string output;
    if (!Openssl(arguments, &output, error))
        return false;
    certificateFile = certificate;
    keyFile = key;
    return true;
}

bool TestCertificates::Fingerprint(const std::string& certificateFile, std::string* fingerprint,
                                   std::string* error) const {
    std::string output;
    if (!Openssl({"x509", "-noout", "-fingerprint", "-sha256", "-in", certificateFile}, &output, error))
        return false;
    // For "sha256 Fingerprint=AB:01\n" the "=" is at 18 and the line end at 24, so 24 - 18 - 1 = 5
    // characters are kept. Without a line end, substr stops at the end of the text.
    const std::size_t equals = output.find('=');
    if (equals == std::string::npos) {
        *error = "no fingerprint in: " + output;
        return false;
    }
    *fingerprint = output.substr(equals + 1, output.find_first_of("\r\n", equals) - equals - 1);
    return true;
}

// Runs openssl with its output on a pipe and its complaints in the folder's log.
bool TestCertificates::Openssl(const std::vector<std::string>& arguments, std::string* output,
                               std::string* error) const {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These point into the strings of argv, so argv must not change or go away before the spawn.
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of openssl; the copy that dup2 puts on its
    // standard output stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string log = dir_.Path() + "/openssl.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Append mode keeps the messages of earlier runs, so a failure text can include those too.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, pointers.data(), environ);
    // The parent's write end has to be closed before reading, or the read loop would never see the
    // end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // posix_spawnp returns the error number instead of setting errno.
    if (spawned != 0) {
        ::close(pipeFds[0]);
        *error = std::string("cannot run openssl: ") + std::strerror(spawned);
        return false;
    }
    char buffer[4096];
    ssize_t got = 0;
    // Read to the end before waiting: openssl would block on a full pipe and never exit if the
    // wait came first.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output->append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A run ended by a signal has no exit status, so it is tested for first and counts as a
    // failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "openssl " + arguments.front() + " failed: " + ReadFile(log);
        return false;
    }
    return true;
}

} // namespace lumo::test
