/*
 * Logs in to an SFTP server over SSH without blocking: TCP connect, SSH handshake, host key check,
 * authentication, then a channel with the sftp subsystem. Login() starts the chain and returns;
 * the rest runs from socket events and from the user's answers. Each stage sets state_ and then
 * calls its step, and a step that libssh answers with "again" returns with state_ unchanged, so
 * the same step can be repeated later. No credentials go out before the host key is accepted.
 * Questions to the user are held in members, so an answer may come inside the handler or
 * afterwards through the Answer methods.
 */
#include "base/base64.h"
#include "net/lumo_socket.h"
#include "sftp/host_key_text.h"
#include "sftp/sftp_connection.h"
#include "sftp/sftp_error_text.h"
#include "sftp/ssh_session.h"

#include <QSocketNotifier>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo {

namespace {

// AES-GCM first: with the processor's AES instructions it is the fastest of the ciphers OpenSSH offers.
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes128-ctr,aes192-ctr,aes256-ctr";
// libssh's own preference, after the types the user already knows for the server.
constexpr std::array<std::string_view, 6> kHostKeyAlgorithms = {
    "ssh-ed25519",         "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp256", "rsa-sha2-512",        "rsa-sha2-256",
};
// The keys of ~/.ssh in the order OpenSSH's client offers them.
constexpr std::array<const char*, 3> kKeyFiles = {"id_rsa", "id_ecdsa", "id_ed25519"};

// Builds the comma-separated host key preference for libssh, with the types already on record for
// the server first and the remaining defaults after them. A server with several keys then tends to
// present one that can be compared. Known types {"ssh-rsa"} give
// "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256".
std::string HostKeyAlgorithmsFor(const std::vector<std::string>& knownTypes) {
    std::vector<std::string_view> order;
    for (const std::string& type : knownTypes) {
        // "ssh-rsa" names the key type in a known hosts entry, while the negotiation names
        // signature algorithms, so one RSA entry stands for both SHA-2 variants. Types outside the
        // default list are dropped.
        if (type == "ssh-rsa") {
            order.push_back("rsa-sha2-512");
            order.push_back("rsa-sha2-256");
        } else if (std::ranges::find(kHostKeyAlgorithms, type) != kHostKeyAlgorithms.end()) {
            // The view is taken from the constant array, not from the caller's string, so it does
            // not depend on the lifetime of knownTypes.
            order.push_back(std::string_view(*std::ranges::find(kHostKeyAlgorithms, type)));
        }
    }
    for (const std::string_view algorithm : kHostKeyAlgorithms) {
        if (std::ranges::find(order, algorithm) == order.end())
            order.push_back(algorithm);
    }
    std::string list;
    for (const std::string_view algorithm : order) {
        if (!list.empty())
            list += ',';
        list += algorithm;
    }
    return list;
}

// Turns libssh's bit mask of methods into text for messages: the public key and password bits
// together give "publickey, password", and a mask with none of these bits gives "nothing".
std::string MethodNames(int methods) {
    std::string names;
    const auto add = [&](int bit, const char* name) {
        if (!(methods & bit))
            return;
        if (!names.empty())
            names += ", ";
        names += name;
    };
    add(SSH_AUTH_METHOD_PUBLICKEY, "publickey");
    add(SSH_AUTH_METHOD_PASSWORD, "password");
    add(SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive");
    add(SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic");
    add(SSH_AUTH_METHOD_HOSTBASED, "hostbased");
    return names.empty() ? "nothing" : names;
}

// Folds the four name lookup failures into HostLookup; codes without a case of their own become
// ConnectFailed.
SftpError ConnectError(SocketError error) {
    switch (error) {
    case wsa::kECONNREFUSED:
        return SftpError::ConnectionRefused;
    case wsa::kHOST_NOT_FOUND:
    case wsa::kNO_DATA:
    case wsa::kTRY_AGAIN:
    case wsa::kNO_RECOVERY:
        return SftpError::HostLookup;
    case wsa::kETIMEDOUT:
        return SftpError::Timeout;
    default:
        return SftpError::ConnectFailed;
    }
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) {
    // The overwrite has to come before clear(), which sets the length to zero and would leave
    // std::fill an empty range.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

} // namespace

// True means only that the lookup or the connection was started; the outcome arrives later through
// events. A call during a running session returns before success_ and lastError_ are reset, so it
// leaves the results of that session alone.
bool SftpConnection::Login() {
    if (state_ != State::Idle || busy_) {
        ReportInfo(SftpInfo::Note, "Busy: the session is under way");
        return false;
    }
    success_ = false;
    lastError_ = SftpError::None;
    if (host_.empty()) {
        ReportError(SftpError::HostLookup, "No server to connect to");
        return false;
    }
    busy_ = true;
    // What is being done is recorded before the socket is touched, so a failure reported from here
    // on belongs to this login.
    pendingEvent_ = PendingEvent::LoggedIn;
    operation_ = Operation::Login;
    methods_ = 0;
    // Each way of logging in gets one turn per login. The flags are cleared here and then only set
    // as NextMethod and AnswerPrompts go along, which is what brings the search to an end.
    agentTried_ = keysTried_ = passwordTried_ = kbdintTried_ = passwordUsedForKbdint_ = false;
    authenticatedBy_.clear();
    serverKey_ = {};
    homeDirectory_.clear();
    currentDirectory_.clear();
    NoteTraffic();
    tcp_->StartWinsock();
    tcp_->SetFtpServer(host_);
    tcp_->SetFtpPort(port_);
    tcp_->SetTimeOutConnect(timeOutConnect_);
    tcp_->CreateSocket();
    SetState(State::Connecting);
    // With an address at hand the lookup is skipped; otherwise OnTcpResolved makes the connect
    // call once the name is resolved.
    if (!tcp_->IPAddress().empty()) {
        ReportInfo(SftpInfo::Connecting, tcp_->IPAddress() + " port " + std::to_string(port_));
        tcp_->SetAddress(tcp_->IPAddress());
        tcp_->SetPort(port_);
        tcp_->Connect();
    } else {
        ReportInfo(SftpInfo::Resolving, tcp_->HostName());
        tcp_->OnHostResolved = TLumoSocket::TNotifyEvent::Member<&SftpConnection::OnTcpResolved>(this);
        tcp_->ResolveHost(tcp_->HostName());
    }
    // One check serves both branches, since Connect and ResolveHost alike leave their immediate
    // failure in LastError.
    if (tcp_->LastError() != wsa::kNone) {
        Fail(ConnectError(tcp_->LastError()), "The connection to " + host_ + " could not be started (error " +
                                                  std::to_string(tcp_->LastError()) + ")");
        return false;
    }
    return true;
}

// Second half of the lookup branch of Login(): takes over the address found, sets the port and
// connects. A failed lookup is reported as HostLookup whatever the code was.
void SftpConnection::OnTcpResolved(TLumoSocket*) {
    if (tcp_->LastError() != wsa::kNone) {
        Fail(SftpError::HostLookup, "The server's name \"" + host_ + "\" could not be found");
        return;
    }
    tcp_->UseResolvedAddress();
    tcp_->SetPort(port_);
    ReportInfo(SftpInfo::Connecting, tcp_->GetAddressText() + " port " + std::to_string(port_));
    tcp_->Connect();
    if (tcp_->LastError() != wsa::kNone)
        Fail(ConnectError(tcp_->LastError()), "The connection to " + host_ + " could not be started");
}

void SftpConnection::OnTcpConnect(TLumoSocket*) {
    const Scope scope(*this);
    // An event that arrives when the login is no longer waiting for TCP is ignored, so SSH is not
    // started a second time.
    if (state_ != State::Connecting)
        return;
    if (tcp_->LastError() != wsa::kNone) {
        const SftpError error = ConnectError(tcp_->LastError());
        Fail(error, SftpErrorText(error) + ": " + host_ + " port " + std::to_string(port_));
        return;
    }
    // libssh gets a socket of its own; the TLumoSocket's closes and forgets the connection's events.
    const int socket = ::dup(tcp_->SocketHandle());
    // Close must follow dup(): the duplicate descriptor keeps the TCP connection open after this
    // one is gone, and after closing there would be no handle left to duplicate.
    tcp_->Close();
    // dup() gives -1 on failure, and the short circuit then keeps StartSsh from being handed an
    // invalid descriptor.
    if (socket < 0 || !StartSsh(socket)) {
        Fail(SftpError::Protocol, "SSH could not be started");
        return;
    }
    SetState(State::Handshake);
    NoteTraffic();
    RunStep();
}

void SftpConnection::OnTcpTimeOut(TLumoSocket*) {
    Fail(SftpError::Timeout, "No connection to " + host_ + " port " + std::to_string(port_) + " within " +
                                 std::to_string(timeOutConnect_) + " seconds");
}

// Prepares the libssh session on a socket that is already connected, without sending anything yet.
// False means that the session could not be created or that it refused an option.
bool SftpConnection::StartSsh(int socket) {
    // Turns off Nagle's algorithm, so small SSH packets are not held back to be merged with later
    // ones. The result is not checked because the login works without it, only more slowly.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ssh_ = std::make_unique<SshSession>();
    ssh_->socket = socket;
    ssh_->session = ssh_new();
    if (!ssh_->session)
        return false;
    ssh_session session = ssh_->session;
    // ssh_options_set reads these values through pointers, so they need to be named variables of
    // the right type rather than literals.
    socket_t descriptor = socket;
    const bool no = false;
    const int port = port_;
    // Our own checks of the host key; the user's OpenSSH configuration plays no part.
    const KnownHosts knownHosts({std::filesystem::path(sshDirectory_) / "known_hosts"}, knownHostsFile_);
    // The known types have to be looked up before the handshake, because the order of algorithms
    // is part of the key exchange.
    const std::string hostKeys = HostKeyAlgorithmsFor(knownHosts.KeyTypesFor(host_, port_));
    // The chain stops at the first option refused. Pointing both known hosts options at /dev/null
    // leaves the decision to CheckHostKey. An empty user name is not set, so libssh falls back to
    // the local user's name, and an empty agent socket also makes NextMethod skip the agent.
    const bool set =
        ssh_options_set(session, SSH_OPTIONS_FD, &descriptor) == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_HOST, host_.c_str()) == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_PORT, &port) == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, hostKeys.c_str()) == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == SSH_OK &&
        (userName_.empty() || ssh_options_set(session, SSH_OPTIONS_USER, userName_.c_str()) == SSH_OK) &&
        (agentSocket_.empty() ||
         ssh_options_set(session, SSH_OPTIONS_IDENTITY_AGENT, agentSocket_.c_str()) == SSH_OK);
    if (!set) {
        ssh_.reset();
        return false;
    }
    // From here on libssh calls return an "again" code instead of waiting. The step methods depend
    // on this; in blocking mode a slow server would hold up the whole event loop.
    ssh_set_blocking(session, 0);
    readNotifier_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    writeNotifier_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    // These connections have no context object, so the lambdas with their captured this live as
    // long as the notifiers. Holding the notifiers in members of this object keeps them from
    // outliving it.
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, [this] { OnWritable(); });
    return true;
}

// May be called many times for one handshake: ssh_connect picks up where it stopped, and SSH_AGAIN
// leaves the state at Handshake for the next call.
void SftpConnection::StepHandshake() {
    const int result = ssh_connect(ssh_->session);
    if (result == SSH_AGAIN)
        return;
    if (result != SSH_OK) {
        FailFromSsh("The SSH handshake failed");
        return;
    }
    NoteTraffic();
    const char* banner = ssh_get_serverbanner(ssh_->session);
    ReportInfo(SftpInfo::Connected,
               std::string(banner ? banner : "SSH server") + ", cipher " + ssh_get_cipher_in(ssh_->session));
    // The keys are exchanged but the server's identity is still unproven, so the check has to come
    // before the first authentication request.
    CheckHostKey();
}

// Reads the server's key, compares it with the known hosts and either goes on, refuses, or puts
// the question to the user. The type and the raw key blob are kept in serverKey_, because
// HostKeyAnswered may need them long after the libssh objects are freed.
void SftpConnection::CheckHostKey() {
    ssh_key key = nullptr;
    char* base64 = nullptr;
    if (ssh_get_server_publickey(ssh_->session, &key) != SSH_OK ||
        ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK) {
        // The first call may have failed and left key null, which ssh_key_free accepts.
        ssh_key_free(key);
        Fail(SftpError::Protocol, "The server's host key could not be read");
        return;
    }
    const std::optional<std::string> blob = Base64Decode(base64);
    serverKey_ = {ssh_key_type_to_char(ssh_key_type(key)), blob.value_or("")};
    ssh_string_free_char(base64);
    ssh_key_free(key);

    const KnownHosts knownHosts({std::filesystem::path(sshDirectory_) / "known_hosts"}, knownHostsFile_);
    const KnownHostsVerdict verdict = knownHosts.Check(host_, port_, serverKey_);
    for (const std::string& error : verdict.errors)
        ReportInfo(SftpInfo::Note, "Known hosts not read: " + error);
    const std::string line = HostKeyFingerprintLine(serverKey_);
    // A known key goes straight on to authentication and a revoked one ends the login with no
    // question, so no answer can override it. The three remaining verdicts are for the user to
    // decide.
    switch (verdict.status) {
    case KnownHostsVerdict::Status::Known:
        ReportInfo(SftpInfo::HostKeyTrusted, "Host key " + line + " known (" + verdict.where + ")");
        // The state is set before the step runs, because the step may return at once with "again",
        // and state_ then has to name the step left unfinished.
        SetState(State::AuthNone);
        StepAuthNone();
        return;
    case KnownHostsVerdict::Status::Revoked:
        Fail(SftpError::HostKeyRevoked,
             "The server's host key " + line + " is marked revoked (" + verdict.where + "): refused");
        return;
    case KnownHostsVerdict::Status::Changed:
    case KnownHostsVerdict::Status::OtherTypesKnown:
    case KnownHostsVerdict::Status::Unknown:
        break;
    }
    HostKeyQuestion question;
    question.host = host_;
    question.port = port_;
    question.key = serverKey_;
    question.fingerprintLine = line;
    question.fingerprint = HostKeyFingerprint(serverKey_);
    question.status = verdict.status;
    question.knownWhere = verdict.where;
    // There is an old key to show only when the key has changed; HostKeyAnswered uses this text in
    // that case alone.
    if (verdict.status == KnownHostsVerdict::Status::Changed)
        question.knownFingerprint = HostKeyFingerprintLine(verdict.knownKey);
    question.knownTypes = verdict.knownTypes;
    AskHostKey(std::move(question));
}

// Puts the question in a member before calling the handler, so it survives if the answer is put
// off. A handler that decides at once sets the answer in the question itself; AnswerHostKey takes
// effect only after the state has become HostKeyAsked.
void SftpConnection::AskHostKey(HostKeyQuestion question) {
    hostKeyQuestion_ = std::make_unique<HostKeyQuestion>(std::move(question));
    OnSftpHostKey(this, *hostKeyQuestion_);
    if (!hostKeyQuestion_)
        return; // the handler ended the session
    if (hostKeyQuestion_->answer == HostKeyAnswer::Later) {
        SetState(State::HostKeyAsked);
        return;
    }
    HostKeyAnswered(hostKeyQuestion_->answer);
}

// Delivers an answer that was put off. Calls without an open question are ignored, and so is
// Later, which HostKeyAnswered would count as a refusal.
void SftpConnection::AnswerHostKey(HostKeyAnswer answer) {
    const Scope scope(*this);
    if (state_ != State::HostKeyAsked || !hostKeyQuestion_ || answer == HostKeyAnswer::Later)
        return;
    HostKeyAnswered(answer);
    WatchSocket();
}

void SftpConnection::HostKeyAnswered(HostKeyAnswer answer) {
    // Moving the question out empties the member, so the same question cannot be answered twice,
    // while its texts stay available for the messages below.
    const std::unique_ptr<HostKeyQuestion> question = std::move(hostKeyQuestion_);
    const bool changed = question->status == KnownHostsVerdict::Status::Changed;
    if (answer == HostKeyAnswer::Refuse || answer == HostKeyAnswer::Later) {
        if (changed)
            Fail(SftpError::HostKeyChanged,
                 "WARNING: the host key of " + KnownHostName(host_, port_) + " has changed. It is now " +
                     question->fingerprintLine + "; trusted was " + question->knownFingerprint + " (" +
                     question->knownWhere + "). Someone may be posing as the server: refused");
        else
            Fail(SftpError::HostKeyRefused, "The host key of " + KnownHostName(host_, port_) + ", " +
                                                question->fingerprintLine + ", is not trusted: refused");
        return;
    }
    // Only the program's own file is passed here, not the known_hosts file of sshDirectory_ that
    // CheckHostKey also consults. A failure to store the key is noted and does not stop the login.
    if (answer == HostKeyAnswer::TrustAlways) {
        KnownHosts knownHosts({}, knownHostsFile_);
        const KnownHosts::Update update = knownHosts.TrustAlways(host_, port_, serverKey_);
        if (update.change == KnownHosts::Change::Failed)
            ReportInfo(SftpInfo::Note, "The host key could not be kept: " + update.error);
    }
    ReportInfo(SftpInfo::HostKeyTrusted,
               "Host key " + question->fingerprintLine +
                   (answer == HostKeyAnswer::TrustAlways ? " trusted always (" + knownHostsFile_ + ")"
                                                         : " trusted for this session"));
    NoteTraffic();
    SetState(State::AuthNone);
    StepAuthNone();
}

// Asks to log in with no credentials. A server that needs none lets the user in here; otherwise
// the refusal carries the list of methods that the rest of the login works from.
void SftpConnection::StepAuthNone() {
    const int result = ssh_userauth_none(ssh_->session, nullptr);
    if (result == SSH_AUTH_AGAIN)
        return;
    if (result == SSH_AUTH_ERROR) {
        FailFromSsh("The login could not start");
        return;
    }
    if (result == SSH_AUTH_SUCCESS) {
        Authenticated("none");
        return;
    }
    // libssh has this list only after ssh_userauth_none has been answered, so the order of the two
    // calls is fixed.
    methods_ = ssh_userauth_list(ssh_->session, nullptr);
    ReportInfo(SftpInfo::Authenticating, "The server offers " + MethodNames(methods_));
    NextMethod();
}

// The next way to log in: the agent, the keys of ~/.ssh, the password, keyboard-interactive.
void SftpConnection::NextMethod() {
    NoteTraffic();
    if (!agentTried_) {
        // The flag is set before the method is looked at, so a later call goes past it whether it
        // was tried, refused or not offered.
        agentTried_ = true;
        if ((methods_ & SSH_AUTH_METHOD_PUBLICKEY) && !agentSocket_.empty()) {
            ReportInfo(SftpInfo::Authenticating, "publickey: the agent's keys");
            SetState(State::AuthAgent);
            StepAuthAgent();
            return;
        }
    }
    if (!keysTried_) {
        keysTried_ = true;
        keyFiles_.clear();
        if (methods_ & SSH_AUTH_METHOD_PUBLICKEY) {
            for (const char* name : kKeyFiles) {
                const std::filesystem::path file = std::filesystem::path(sshDirectory_) / name;
                // With an error code the check does not throw; a missing or unreadable path simply
                // counts as no key file.
                std::error_code ignored;
                if (std::filesystem::is_regular_file(file, ignored))
                    keyFiles_.push_back(file.string());
            }
        }
        // NextKey comes back to NextMethod when the list is empty, which is at once if the server
        // takes no public keys. keysTried_ is already set by then, so that call moves on to the
        // password.
        NextKey();
        return;
    }
    if (!passwordTried_) {
        passwordTried_ = true;
        if (methods_ & SSH_AUTH_METHOD_PASSWORD) {
            StartPassword();
            return;
        }
    }
    if (!kbdintTried_) {
        kbdintTried_ = true;
        if (methods_ & SSH_AUTH_METHOD_INTERACTIVE) {
            StartKbdint();
            return;
        }
    }
    Fail(SftpError::AuthenticationFailed,
         "The server accepted no way of logging in" +
             (userName_.empty() ? std::string() : " as \"" + userName_ + "\"") + " (it offers " +
             MethodNames(methods_) + ")");
}

void SftpConnection::StepAuthAgent() {
    const int result = ssh_userauth_agent(ssh_->session, nullptr);
    if (result == SSH_AUTH_AGAIN)
        return;
    if (result == SSH_AUTH_SUCCESS) {
        Authenticated("publickey (agent)");
        return;
    }
    // An error on a live connection counts as a refusal by the agent, and the search goes on. Only
    // a lost connection ends the login here.
    if (result == SSH_AUTH_ERROR && !ssh_is_connected(ssh_->session)) {
        FailFromSsh("The login failed");
        return;
    }
    // Partial success means the server wants a further method, so the offer is read again. If the
    // agent's key was accepted and only a password is now offered, NextMethod finds no public key
    // bit, passes over the key files and reaches the password.
    if (result == SSH_AUTH_PARTIAL)
        methods_ = ssh_userauth_list(ssh_->session, nullptr);
    ReportInfo(SftpInfo::Authenticating, "The agent's keys were not accepted");
    NextMethod();
}

// Takes key files from the front of the list until one can be offered, then hands over to
// StepAuthKeyOffer. Later refusals return here, so keyFiles_ holds what is still to be tried, and
// an empty list leads to the next method.
void SftpConnection::NextKey() {
    // The previous key's libssh objects are released first, since the imports below store new
    // pointers in the same fields.
    ssh_->ForgetKeys();
    while (!keyFiles_.empty()) {
        keyFile_ = keyFiles_.front();
        keyFiles_.erase(keyFiles_.begin());
        // The count belongs to one key file, so each new file starts with its full number of
        // passphrase questions.
        passphraseTries_ = 0;
        // The offer needs only the public half, which is not encrypted, so nobody is asked for a
        // passphrase yet.
        if (ssh_pki_import_pubkey_file((keyFile_ + ".pub").c_str(), &ssh_->publicKey) != SSH_OK) {
            ssh_->publicKey = nullptr;
            // Without its public half a key is offered only if it opens without a passphrase.
            if (ssh_pki_import_privkey_file(keyFile_.c_str(), nullptr, nullptr, nullptr, &ssh_->privateKey) !=
                    SSH_OK ||
                ssh_pki_export_privkey_to_pubkey(ssh_->privateKey, &ssh_->publicKey) != SSH_OK) {
                ssh_->ForgetKeys();
                ReportInfo(SftpInfo::Note,
                           "Key " + keyFile_ + " left out: no " + keyFile_ + ".pub beside it");
                continue;
            }
        }
        ReportInfo(SftpInfo::Authenticating, "publickey: " + keyFile_);
        SetState(State::AuthKeyOffer);
        StepAuthKeyOffer();
        return;
    }
    NextMethod();
}

// Asks whether the server would accept the key, without signing anything. The user is thus asked
// for a passphrase only for a key that the server would take.
void SftpConnection::StepAuthKeyOffer() {
    const int result = ssh_userauth_try_publickey(ssh_->session, nullptr, ssh_->publicKey);
    if (result == SSH_AUTH_AGAIN)
        return;
    if (result == SSH_AUTH_ERROR && !ssh_is_connected(ssh_->session)) {
        FailFromSsh("The login failed");
        return;
    }
    if (result != SSH_AUTH_SUCCESS) {
        NextKey();
        return;
    }
    // The private key is already loaded when NextKey had to derive the public half from it.
    if (ssh_->privateKey) {
        SetState(State::AuthKeySign);
        StepAuthKeySign();
        return;
    }
    LoadPrivateKey(nullptr);
}

// The key the server would take, opened with the passphrase given (none at first).
void SftpConnection::LoadPrivateKey(const char* passphrase) {
    if (ssh_pki_import_privkey_file(keyFile_.c_str(), passphrase, nullptr, nullptr, &ssh_->privateKey) ==
        SSH_OK) {
        SetState(State::AuthKeySign);
        StepAuthKeySign();
        return;
    }
    ssh_->privateKey = nullptr;
    // The first load without a passphrase does not count as a try. If the limit were 3, the user
    // would be asked three times, and the failed load after the third answer would land here and
    // move on to the next key.
    if (passphraseTries_ >= kPassphraseTries) {
        ReportInfo(SftpInfo::Authenticating, "Key " + keyFile_ + " left out: the passphrase did not open it");
        NextKey();
        return;
    }
    ++passphraseTries_;
    // A handler that replies at once leads back into LoadPrivateKey before Ask returns, so the
    // count has to be raised before this call.
    Ask(SftpInfoNeeded::KeyPassphrase,
        (passphraseTries_ > 1 ? "Wrong passphrase. Passphrase for key " : "Passphrase for key ") + keyFile_,
        false);
}

// Proves possession of the key by signing. Refusal and partial success both go on to NextKey, the
// latter with a fresh list of methods.
void SftpConnection::StepAuthKeySign() {
    const int result = ssh_userauth_publickey(ssh_->session, nullptr, ssh_->privateKey);
    if (result == SSH_AUTH_AGAIN)
        return;
    if (result == SSH_AUTH_SUCCESS) {
        Authenticated("publickey (" + keyFile_ + ")");
        return;
    }
    if (result == SSH_AUTH_ERROR && !ssh_is_connected(ssh_->session)) {
        FailFromSsh("The login failed");
        return;
    }
    if (result == SSH_AUTH_PARTIAL)
        methods_ = ssh_userauth_list(ssh_->session, nullptr);
    NextKey();
}

// Uses the password set beforehand if there is one and otherwise asks for it. Either way it ends
// up in password_, as StepAuthPassword may have to pass the same text again after "again".
void SftpConnection::StartPassword() {
    if (!userPassword_.empty()) {
        password_ = userPassword_;
        ReportInfo(SftpInfo::Authenticating, "password");
        SetState(State::AuthPassword);
        StepAuthPassword();
        return;
    }
    Ask(SftpInfoNeeded::Password, "Password for " + userName_ + "@" + host_, false);
}

void SftpConnection::StepAuthPassword() {
    const int result = ssh_userauth_password(ssh_->session, nullptr, password_.c_str());
    if (result == SSH_AUTH_AGAIN)
        return;
    if (result == SSH_AUTH_SUCCESS) {
        Authenticated("password");
        return;
    }
    // Unlike the key steps, an error here ends the login even if the connection is still up; a
    // plain refusal has its own result and goes on to the next method.
    if (result == SSH_AUTH_ERROR) {
        FailFromSsh("The login failed");
        return;
    }
    if (result == SSH_AUTH_PARTIAL)
        methods_ = ssh_userauth_list(ssh_->session, nullptr);
    else
        ReportInfo(SftpInfo::CommandFailed, "The server refused the password");
    NextMethod();
}

void SftpConnection::StartKbdint() {
    ReportInfo(SftpInfo::Authenticating, "keyboard-interactive");
    SetState(State::AuthKbdint);
    StepAuthKbdint();
}

// Runs keyboard-interactive in rounds: the server sends prompts, AnswerPrompts collects the
// replies, and the next call here sends them and may bring another round.
void SftpConnection::StepAuthKbdint() {
    const int result = ssh_userauth_kbdint(ssh_->session, nullptr, nullptr);
    if (result == SSH_AUTH_AGAIN)
        return;
    if (result == SSH_AUTH_INFO) {
        // Prompts are numbered from zero within each round, so the position left over from the
        // previous round must not carry over.
        kbdintPrompt_ = 0;
        AnswerPrompts();
        return;
    }
    if (result == SSH_AUTH_SUCCESS) {
        Authenticated("keyboard-interactive");
        return;
    }
    if (result == SSH_AUTH_ERROR) {
        FailFromSsh("The login failed");
        return;
    }
    if (result == SSH_AUTH_PARTIAL)
        methods_ = ssh_userauth_list(ssh_->session, nullptr);
    else
        ReportInfo(SftpInfo::CommandFailed, "The server refused the answers");
    NextMethod();
}

// The prompts of one round, in order: a lone hidden prompt takes the password where there is one (a PAM
// "Password:"), every other is asked; the answers go to the server with the next call.
void SftpConnection::AnswerPrompts() {
    // The position is kept in kbdintPrompt_, so the loop can stop for a question and be resumed by
    // CredentialAnswered. A round without prompts skips the loop and is answered straight away.
    const int prompts = ssh_userauth_kbdint_getnprompts(ssh_->session);
    while (kbdintPrompt_ < prompts) {
        char echo = 0;
        const char* prompt = ssh_userauth_kbdint_getprompt(ssh_->session, kbdintPrompt_, &echo);
        const std::string& password = password_.empty() ? userPassword_ : password_;
        // The stored password is used once per login. If the server rejects it and sends
        // "Password:" again, that second prompt goes to the user instead of repeating the same
        // wrong answer.
        if (prompts == 1 && !echo && !password.empty() && !passwordUsedForKbdint_) {
            passwordUsedForKbdint_ = true;
            ssh_userauth_kbdint_setanswer(ssh_->session, kbdintPrompt_++, password.c_str());
            continue;
        }
        std::string words;
        // Joins the parts that are not empty, one per line. An empty name, the instruction "Enter
        // code" and the prompt "Code:" give two lines.
        for (const char* part : {ssh_userauth_kbdint_getname(ssh_->session),
                                 ssh_userauth_kbdint_getinstruction(ssh_->session), prompt}) {
            if (part && *part)
                words += (words.empty() ? "" : "\n") + std::string(part);
        }
        Ask(SftpInfoNeeded::Prompt, words, echo != 0);
        // Return even if the reply came at once: CredentialAnswered has then already handled the
        // remaining prompts through a nested call.
        return;
    }
    SetState(State::AuthKbdint);
    StepAuthKbdint();
}

// Asks the user for a passphrase, a password or a prompt's answer. The handler either fills in the
// question, so the login goes on within this call, or leaves the reply at Later and calls
// AnswerCredential when it is ready.
void SftpConnection::Ask(SftpInfoNeeded need, const std::string& prompt, bool echo) {
    credentialQuestion_ = std::make_unique<CredentialQuestion>();
    credentialQuestion_->need = need;
    credentialQuestion_->prompt = prompt;
    credentialQuestion_->echo = echo;
    OnSftpNeedInfo(this, *credentialQuestion_);
    if (!credentialQuestion_)
        return; // the handler ended the session
    if (credentialQuestion_->reply == CredentialReply::Later) {
        SetState(State::CredentialAsked);
        return;
    }
    const CredentialReply reply = credentialQuestion_->reply;
    // The text is moved out first because CredentialAnswered destroys the question, and a
    // reference into it would dangle.
    std::string text = std::move(credentialQuestion_->text);
    CredentialAnswered(reply, text);
    Wipe(text);
}

void SftpConnection::AnswerCredential(CredentialReply reply, const std::string& text) {
    const Scope scope(*this);
    if (state_ != State::CredentialAsked || !credentialQuestion_ || reply == CredentialReply::Later)
        return;
    NoteTraffic();
    CredentialAnswered(reply, text);
    WatchSocket();
}

void SftpConnection::CredentialAnswered(CredentialReply reply, const std::string& text) {
    // The kind of question is copied out and the question released before going on, since the
    // steps below may call Ask, which stores a new one in the same member.
    const SftpInfoNeeded need = credentialQuestion_->need;
    Wipe(credentialQuestion_->text);
    credentialQuestion_.reset();
    const bool given = reply == CredentialReply::Given;
    switch (need) {
    case SftpInfoNeeded::KeyPassphrase:
        // Declining a passphrase gives up this key file only, whereas declining a password or a
        // prompt gives up the whole method.
        if (given)
            LoadPrivateKey(text.c_str());
        else
            NextKey();
        return;
    case SftpInfoNeeded::Password:
        if (!given) {
            NextMethod();
            return;
        }
        password_ = text;
        ReportInfo(SftpInfo::Authenticating, "password");
        SetState(State::AuthPassword);
        StepAuthPassword();
        return;
    case SftpInfoNeeded::Prompt:
        if (!given) {
            NextMethod();
            return;
        }
        // The index moves past the answered prompt before AnswerPrompts resumes; otherwise the
        // same prompt would be asked again.
        ssh_userauth_kbdint_setanswer(ssh_->session, kbdintPrompt_++, text.c_str());
        AnswerPrompts();
        return;
    }
}

// All successful methods meet here. The working copy of the password and the loaded keys are
// dropped as soon as they are no longer needed, before the channel is set up.
void SftpConnection::Authenticated(const std::string& method) {
    authenticatedBy_ = method;
    Wipe(password_);
    ssh_->ForgetKeys();
    ReportInfo(SftpInfo::Authenticating, "Authenticated by " + method);
    NoteTraffic();
    ssh_->channel = ssh_channel_new(ssh_->session);
    if (!ssh_->channel) {
        FailFromSsh("No channel");
        return;
    }
    SetState(State::ChannelOpen);
    StepChannelOpen();
}

// Opens the session channel that the subsystem request needs; SSH_AGAIN leaves the state at
// ChannelOpen, so the call is repeated on the same channel.
void SftpConnection::StepChannelOpen() {
    const int result = ssh_channel_open_session(ssh_->channel);
    if (result == SSH_AGAIN)
        return;
    if (result != SSH_OK) {
        FailFromSsh("The server opened no session");
        return;
    }
    SetState(State::Subsystem);
    StepSubsystem();
}

void SftpConnection::StepSubsystem() {
    const int result = ssh_channel_request_subsystem(ssh_->channel, "sftp");
    if (result == SSH_AGAIN)
        return;
    if (result != SSH_OK) {
        // A failed request has two meanings: if the connection is gone, libssh's error is
        // reported; if it is still up, the server has refused the subsystem and is reported as
        // having no SFTP.
        if (!ssh_is_connected(ssh_->session))
            FailFromSsh("The connection ended");
        else
            Fail(SftpError::Unsupported, "The server offers no SFTP");
        return;
    }
    StartSftp();
}

} // namespace lumo
