// The vocabulary of the SFTP engine: what it reports, what it asks, which failures it names, and the
// entries of a listing with the server's own attributes.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

// What OnSftpInfo reports for the log. addinfo is the text of the line.
enum class SftpInfo : int {
    Resolving = 0,      // the host name is being looked up
    Connecting = 1,     // the TCP connection is being made
    Connected = 2,      // SSH is established; the text names the server's software and the ciphers
    HostKeyTrusted = 3, // how the server's key came to be trusted
    Authenticating = 4, // a method of authentication is tried (never the secret itself)
    LoggedIn = 5,
    Request = 6,      // a request sent, in words ("remove /srv/a.txt")
    Reply = 7,        // the server's answer to it, in words
    TransferSize = 8, // a transfer's size is known; the text is the byte count
    TransferDone = 9,
    CommandFailed = 10, // the server refused a request; the session goes on
    Note = 11,          // a remark of the engine
    Disconnected = 12,
};

// The kind of a failure reported through OnSftpError, with words of its own beside it.
enum class SftpError : int {
    None = 0,
    HostLookup = 1,        // the server's name could not be looked up
    ConnectionRefused = 2, // nobody listens on the port
    ConnectFailed = 3,     // the connection could not be made for another reason (unreachable, reset)
    Timeout = 4,           // no answer in time
    ConnectionLost = 5,    // the connection ended while the session ran
    Protocol = 6,          // SSH or SFTP went wrong: no common algorithm, a malformed packet
    HostKeyRefused = 7,    // the server's key is not trusted, and nobody trusted it
    HostKeyChanged = 8,    // the server's key is not the one trusted before: refused
    HostKeyRevoked = 9,    // the key is marked revoked
    AuthenticationFailed = 10,
    NoSuchFile = 11,
    PermissionDenied = 12,
    DiskFull = 13,      // no room left, on the local disk or the server's
    RemoteFailure = 14, // the server refused with another reason; the words say which
    LocalOpen = 15,
    LocalRead = 16,
    LocalWrite = 17,
    ResumeMismatch = 18, // the local file's end is not the remote file's bytes: not resumed
    ResumeLonger = 19,   // the target of a resume is longer than its source: not resumed
    Cancelled = 20,      // stopped by Abort
    NotADirectory = 21,
    Unsupported = 22, // the server does not offer what was asked
};

// The caller's answer when asked about a server's host key (OnSftpHostKey).
enum class HostKeyAnswer : int {
    Refuse = 0,      // the connection fails
    TrustOnce = 1,   // for this session only
    TrustAlways = 2, // the key goes into our known-hosts file, and the next session knows it
    Later = 3,       // the question stays open until AnswerHostKey
};

// What the engine asks the caller for (OnSftpNeedInfo).
enum class SftpInfoNeeded : int {
    Password = 0,      // the account's password
    KeyPassphrase = 1, // the passphrase of a private key in ~/.ssh; the prompt names the file
    Prompt = 2,        // a question of the server's keyboard-interactive login, in its words
};

// How the caller answered a SftpInfoNeeded question.
enum class CredentialReply : int {
    Given = 0, // the answer is in the question's text
    Skip = 1,  // no answer: the key is left out, or the method is given up
    Later = 2, // the question stays open until AnswerCredential
};

// One entry of a listing, as the server's attributes give it. Names are the server's bytes.
struct SftpEntry {
    enum class Kind { File, Directory, Link, Other };
    std::string name;
    Kind kind = Kind::Other;
    bool hasSize = false;
    std::int64_t size = 0;
    bool hasTimes = false;
    std::int64_t modified = 0; // seconds since 1970, UTC, as the server keeps them
    std::int64_t accessed = 0;
    bool hasMode = false;
    std::uint32_t mode = 0; // POSIX mode bits, the file type among them
    bool hasOwner = false;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    // Links: where the link points, and what is there (Other when that could not be found out).
    std::string linkTarget;
    Kind targetKind = Kind::Other;
    // The server's own "ls -l" line for the entry.
    std::string longName;
};

} // namespace lumo
