/*
 * Plays a scripted FTP server on loopback. The builder methods append named steps to script_,
 * Start runs them in order on one thread, and the first step to return false ends the script.
 * Control input flows through ReceiveControl into pendingInput_, and ReadCommand cuts it into
 * commands. The script must be complete before Start, because script_ is read without a lock; the
 * results the test reads are guarded by mutex_. A byte in the stop pipe interrupts the waits, and
 * WaitDone reports when the results are final.
 */
#include "tests/support/fake_ftp_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kFirstCommandWithOption = 251; // WILL, WONT, DO, DONT take one more byte
constexpr unsigned char kFirstTelnetCommand = 240;

// Shows control bytes as \xNN so a failure message stays on one line.
std::string Printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            text += escaped;
        }
    }
    return text;
}

// Removes Telnet commands from a command line; IAC IAC stands for one 255 byte. An IAC whose partner byte
// came as urgent data (and so is missing here) is dropped alone.
std::string StripTelnet(std::string_view line) {
    // For example, 255 244 255 242 before "ABOR" is two commands of two bytes, leaving "ABOR". If
    // the 242 went as urgent data, the second 255 is followed by "A" (65), so only that 255 is
    // dropped and the command name stays whole.
    std::string text;
    for (size_t i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte != kIac) {
            text += line[i++];
            continue;
        }
        // A 255 at the very end has no partner; the 0 makes it take the last branch.
        const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
        if (next == kIac) {
            text += line[i];
            i += 2;
        } else if (next >= kFirstCommandWithOption) {
            i += 3;
        } else if (next >= kFirstTelnetCommand) {
            i += 2;
        } else {
            i += 1;
        }
    }
    return text;
}

struct DataAddress {
    std::string host;
    uint16_t port;
};

// "EPRT |f|address|port|", any delimiter in place of "|".
std::optional<DataAddress> ParseEprtCommand(const std::string& command) {
    if (!command.starts_with("EPRT ") || command.size() < 6)
        return std::nullopt;
    const std::string argument = command.substr(5);
    const char delimiter = argument[0];
    std::vector<std::string> fields;
    size_t start = 1;
    for (size_t end; (end = argument.find(delimiter, start)) != std::string::npos; start = end + 1)
        fields.push_back(argument.substr(start, end - start));
    unsigned port = 0;
    char rest;
    // The extra %c catches trailing characters: "5000" converts one item, "5000x" two, and is
    // refused.
    if (fields.size() != 3 || start != argument.size() ||
        std::sscanf(fields[2].c_str(), "%u%c", &port, &rest) != 1 || port > 65535)
        return std::nullopt;
    return DataAddress{fields[1], static_cast<uint16_t>(port)};
}

// "PORT h1,h2,h3,h4,p1,p2", or EPRT.
std::optional<DataAddress> ParsePortCommand(const std::string& command) {
    if (command.starts_with("EPRT "))
        return ParseEprtCommand(command);
    unsigned h[4], p[2];
    char rest;
    // Six conversions mean six numbers and nothing after them; a seventh would be a trailing
    // character.
    if (std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u%c", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1],
                    &rest) != 6)
        return std::nullopt;
    if (std::any_of(std::begin(h), std::end(h), [](unsigned v) { return v > 255; }) || p[0] > 255 ||
        p[1] > 255)
        return std::nullopt;
    // The port travels as two bytes, high first: 19,136 is 19 * 256 + 136 = 5000.
    return DataAddress{std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." +
                           std::to_string(h[3]),
                       static_cast<uint16_t>(p[0] * 256 + p[1])};
}

// Gives one piece more than there are cuts: "abcdef" cut at 2 and 4 becomes "ab", "cd" and "ef".
// The pieces are views, so `bytes` must outlive them.
std::optional<std::vector<std::string_view>> SplitAt(std::string_view bytes,
                                                     const std::vector<size_t>& cuts) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (const size_t cut : cuts) {
        // Repeated offsets pass and give an empty piece; a falling offset or one past the end
        // gives none at all.
        if (cut < start || cut > bytes.size())
            return std::nullopt;
        pieces.push_back(bytes.substr(start, cut - start));
        start = cut;
    }
    pieces.push_back(bytes.substr(start));
    return pieces;
}

} // namespace

// Binds port 0, so the system picks a free port and several servers can run side by side. A
// constructor has no result to return, so a failed listen goes into failures_ for the test to
// find.
FakeFtpServer::FakeFtpServer(std::string address) : address_(std::move(address)) {
    std::string error;
    listener_ = ListenOn(address_, 0, &error);
    if (listener_.Valid())
        port_ = LocalPort(listener_.Get());
    else
        failures_.push_back("listen: " + error);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) == 0) {
        stopRead_.Reset(pipeFds[0]);
        stopWrite_.Reset(pipeFds[1]);
    }
    if (pipe2(pipeFds, O_CLOEXEC) == 0) {
        releaseRead_.Reset(pipeFds[0]);
        releaseWrite_.Reset(pipeFds[1]);
    }
}

// Wakes the playing thread from whatever wait it is in, then joins it before the members it uses
// are destroyed. The steps never read the stop byte, so the pipe stays readable and later waits
// stop as well.
FakeFtpServer::~FakeFtpServer() {
    if (thread_.joinable()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t written = write(stopWrite_.Get(), &stop, 1);
        thread_.join();
    }
}

FakeFtpServer& FakeFtpServer::Reply(std::string text) {
    return ReplyInPieces(std::move(text), {}, 0);
}

FakeFtpServer& FakeFtpServer::ReplyInPieces(std::string text, std::vector<size_t> cuts, int pauseMs) {
    // Built before the step is made, because the text is moved into the lambda below.
    std::string name = "Reply(\"" + Printable(text) + "\")";
    return Add(std::move(name), [this, text = std::move(text), cuts = std::move(cuts), pauseMs] {
        if (!control_.Valid())
            return Fail("the control connection is closed");
        return SendInPieces(control_.Get(), text, cuts, pauseMs);
    });
}

FakeFtpServer& FakeFtpServer::Pause(int ms) {
    return Add("Pause(" + std::to_string(ms) + ")", [this, ms] { return Sleep(ms); });
}

// Holds the script until the test calls Release, for at most the step time-out. The stop pipe is
// watched too, so destroying the server does not have to wait for that time-out.
FakeFtpServer& FakeFtpServer::WaitForRelease() {
    return Add("WaitForRelease()", [this] {
        switch (WaitFor(releaseRead_.Get(), POLLIN, stepTimeoutMs_, stopRead_.Get())) {
        case Readiness::Ready: {
            char release = 0;
            // Takes one byte per step, so each Release lets one WaitForRelease pass, and a release
            // given early is kept in the pipe until its step comes.
            return read(releaseRead_.Get(), &release, 1) == 1 || Fail("the release could not be read");
        }
        case Readiness::TimedOut:
            return Fail("never released");
        case Readiness::Stopped:
        case Readiness::Failed:
            break;
        }
        return Fail("stopped");
    });
}

// Called from the test's thread while the script plays; it touches only the pipe and so needs no
// lock.
void FakeFtpServer::Release() {
    const char release = 'r';
    [[maybe_unused]] const ssize_t written = write(releaseWrite_.Get(), &release, 1);
}

FakeFtpServer& FakeFtpServer::Expect(std::string prefix) {
    std::string name = "Expect(\"" + Printable(prefix) + "\")";
    return Add(std::move(name), [this, prefix = std::move(prefix)] { return PlayExpect(prefix, false); });
}

FakeFtpServer& FakeFtpServer::ExpectAny() {
    return Add("ExpectAny()", [this] { return PlayExpect("", true); });
}

FakeFtpServer& FakeFtpServer::CloseControl() {
    return Add("CloseControl()", [this] {
        control_.Reset();
        return true;
    });
}

FakeFtpServer& FakeFtpServer::ResetControl() {
    return Add("ResetControl()", [this] {
        // Lingering with a time of zero makes the close send a reset instead of an orderly end, so
        // the client sees a connection error.
        const linger abortive{1, 0};
        setsockopt(control_.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        control_.Reset();
        return true;
    });
}

FakeFtpServer& FakeFtpServer::AwaitClientBytes() {
    return Add("AwaitClientBytes()", [this] {
        // Nothing is taken out of pendingInput_ here: bytes left over from an earlier receive
        // satisfy the step at once, and a later Expect still reads them.
        if (!pendingInput_.empty())
            return true;
        switch (ReceiveControl()) {
        case Received::Bytes:
            return true;
        case Received::Closed:
            return Fail("the client closed the control connection");
        case Received::Failed:
            break;
        }
        return false;
    });
}

FakeFtpServer& FakeFtpServer::WaitForClientClose() {
    return Add("WaitForClientClose()", [this] { return PlayWaitForClientClose(); });
}

// The empty address names no particular local address to connect from. The target comes from the
// client's last PORT or EPRT, so one of those must have been read by an earlier step.
FakeFtpServer& FakeFtpServer::ConnectData() {
    return Add("ConnectData()", [this] { return PlayConnectData(""); });
}

FakeFtpServer& FakeFtpServer::ConnectDataFrom(std::string localAddress) {
    std::string name = "ConnectDataFrom(\"" + localAddress + "\")";
    return Add(std::move(name),
               [this, localAddress = std::move(localAddress)] { return PlayConnectData(localAddress); });
}

FakeFtpServer& FakeFtpServer::SendData(std::string bytes) {
    return SendDataInPieces(std::move(bytes), {}, 0);
}

FakeFtpServer& FakeFtpServer::SendDataInPieces(std::string bytes, std::vector<size_t> cuts, int pauseMs) {
    std::string name = "SendData(" + std::to_string(bytes.size()) + " bytes)";
    return Add(std::move(name), [this, bytes = std::move(bytes), cuts = std::move(cuts), pauseMs] {
        if (!data_.Valid())
            return Fail("no data connection");
        return SendInPieces(data_.Get(), bytes, cuts, pauseMs);
    });
}

FakeFtpServer& FakeFtpServer::ReceiveDataUntilClose() {
    return Add("ReceiveDataUntilClose()", [this] { return PlayReceiveDataUntilClose(); });
}

FakeFtpServer& FakeFtpServer::CloseData() {
    return Add("CloseData()", [this] {
        if (!data_.Valid())
            return Fail("no data connection");
        data_.Reset();
        return true;
    });
}

FakeFtpServer& FakeFtpServer::ListenPassive() {
    return Add("ListenPassive()", [this] { return PlayListenPassive(); });
}

// Names the passive listener's port but, if asked, a different host, for testing how a client
// treats an address that is not the server's. ListenPassive must have run first.
FakeFtpServer& FakeFtpServer::ReplyPasv(std::string namedAddress) {
    std::string name = "ReplyPasv(\"" + namedAddress + "\")";
    return Add(std::move(name), [this, namedAddress = std::move(namedAddress)] {
        if (!passiveListener_.Valid())
            return Fail("no passive listener");
        std::string host = namedAddress.empty() ? address_ : namedAddress;
        std::replace(host.begin(), host.end(), '.', ',');
        const uint16_t port = LocalPort(passiveListener_.Get());
        // The reverse of the PORT arithmetic: port 5000 is sent as 19,136.
        return SendInPieces(control_.Get(),
                            "227 Entering Passive Mode (" + host + "," + std::to_string(port / 256) + "," +
                                std::to_string(port % 256) + ").\r\n",
                            {}, 0);
    });
}

FakeFtpServer& FakeFtpServer::ReplyEpsv() {
    return Add("ReplyEpsv()", [this] {
        if (!passiveListener_.Valid())
            return Fail("no passive listener");
        return SendInPieces(control_.Get(),
                            "229 Entering Extended Passive Mode (|||" +
                                std::to_string(LocalPort(passiveListener_.Get())) + "|)\r\n",
                            {}, 0);
    });
}

FakeFtpServer& FakeFtpServer::AcceptData() {
    return Add("AcceptData()", [this] { return PlayAcceptData(); });
}

// Listens on the passive listener's port number at another address, so a client that follows a
// misleading host in the reply is caught. It needs ListenPassive before it, and the connections
// are counted when the script ends.
FakeFtpServer& FakeFtpServer::WatchPassivePortAt(std::string address) {
    std::string name = "WatchPassivePortAt(\"" + address + "\")";
    return Add(std::move(name), [this, address = std::move(address)] {
        if (!passiveListener_.Valid())
            return Fail("no passive listener");
        std::string error;
        UniqueFd watch = ListenOn(address, LocalPort(passiveListener_.Get()), &error);
        if (!watch.Valid())
            return Fail("listening on " + address + ": " + error);
        foreignListeners_.push_back(std::move(watch));
        return true;
    });
}

FakeFtpServer& FakeFtpServer::Greet() {
    return Reply("220 Fake FTP server ready\r\n");
}

// Fixes the order in which the client must log in: USER, PASS, SYST, then FEAT. The user is
// matched as a prefix, and any password will do.
FakeFtpServer& FakeFtpServer::AcceptLogin(const std::string& user) {
    return Greet()
        .Expect("USER " + user)
        .Reply("331 Password required\r\n")
        .Expect("PASS ")
        .Reply("230 Logged in\r\n")
        .Expect("SYST")
        .Reply("215 UNIX Type: L8\r\n")
        .RefuseFeat();
}

FakeFtpServer& FakeFtpServer::RefuseFeat() {
    return Expect("FEAT").Reply("502 FEAT not implemented\r\n");
}

FakeFtpServer& FakeFtpServer::AcceptPort() {
    return Expect("PORT ").Reply("200 PORT command successful\r\n");
}

FakeFtpServer& FakeFtpServer::AcceptEprt() {
    return Expect("EPRT ").Reply("200 EPRT command successful\r\n");
}

// The listener is opened before the reply is sent, since the client may connect as soon as it has
// read the port.
FakeFtpServer& FakeFtpServer::AcceptPasv(std::string namedAddress) {
    return Expect("PASV").ListenPassive().ReplyPasv(std::move(namedAddress));
}

FakeFtpServer& FakeFtpServer::AcceptEpsv() {
    return Expect("EPSV").ListenPassive().ReplyEpsv();
}

// A second call does nothing, so the script is played once per server.
void FakeFtpServer::Start() {
    if (thread_.joinable())
        return;
    thread_ = std::thread([this] { Play(); });
}

bool FakeFtpServer::WaitDone(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate makes this return at once when the script ended before the call, and ignores
    // spurious wakes.
    return doneChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

// This and the getters below copy under the lock, so a test may call them during play; the values
// are final only after WaitDone has returned true.
int FakeFtpServer::DataConnectionsMade() const {
    std::lock_guard lock(mutex_);
    return dataConnectionsMade_;
}

int FakeFtpServer::ForeignDataConnections() const {
    std::lock_guard lock(mutex_);
    return foreignDataConnections_;
}

std::vector<std::string> FakeFtpServer::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::string FakeFtpServer::RawControlBytes() const {
    std::lock_guard lock(mutex_);
    return rawControl_;
}

std::string FakeFtpServer::UrgentBytes() const {
    std::lock_guard lock(mutex_);
    return urgent_;
}

std::string FakeFtpServer::DataReceived() const {
    std::lock_guard lock(mutex_);
    return dataReceived_;
}

std::vector<std::string> FakeFtpServer::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

FakeFtpServer& FakeFtpServer::Add(std::string name, std::function<bool()> play) {
    // The playing thread walks script_ without a lock, so growing it now would be a race. The late
    // step is recorded as a failure instead, which keeps the mistake visible in the test.
    if (thread_.joinable()) {
        std::lock_guard lock(mutex_);
        failures_.push_back(name + " was added after Start() and is not played");
        return *this;
    }
    script_.push_back({std::move(name), std::move(play)});
    return *this;
}

void FakeFtpServer::Play() {
    std::string error;
    if (listener_.Valid())
        control_ = AcceptOne(listener_.Get(), stepTimeoutMs_, stopRead_.Get(), &error);
    if (!control_.Valid()) {
        Fail("accepting the control connection: " + error);
    } else {
        // Urgent bytes stay in the stream, so the transcript shows them where they were sent.
        const int on = 1;
        setsockopt(control_.Get(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof(on));
        // currentStep_ is a member so that Fail can name the step being played.
        for (currentStep_ = 0; currentStep_ < script_.size(); ++currentStep_) {
            if (!script_[currentStep_].play())
                break;
        }
        // Commands that arrived along with the last one read, but that no step expected, still
        // reach Commands().
        RecordCompleteLines();
    }
    // Must come before the listeners are closed and before done_ is set, so that the count is
    // final for whoever waits.
    CountForeignConnections();
    control_.Reset();
    data_.Reset();
    passiveListener_.Reset();
    foreignListeners_.clear();
    // Set last, under the lock that WaitDone waits with, so a waiter that sees done_ also sees all
    // the results and finds the sockets closed.
    std::lock_guard lock(mutex_);
    done_ = true;
    doneChanged_.notify_all();
}

// Returns false so that a step can fail and end the script in one statement. It takes mutex_
// itself, so callers must not hold it. With currentStep_ at 2, the message starts with "step 3"
// and the step's name; past the end of the script no step is named.
bool FakeFtpServer::Fail(const std::string& what) {
    std::string where = currentStep_ < script_.size() ? "step " + std::to_string(currentStep_ + 1) + " " +
                                                            script_[currentStep_].name + ": "
                                                      : std::string();
    std::lock_guard lock(mutex_);
    failures_.push_back(where + what);
    return false;
}

// Waits for input once and receives once. Failed means the reason is already recorded; Closed is
// left to the caller, because for some steps the close is what they wait for.
FakeFtpServer::Received FakeFtpServer::ReceiveControl() {
    if (!control_.Valid()) {
        Fail("the control connection is closed");
        return Received::Failed;
    }
    switch (WaitFor(control_.Get(), POLLIN, stepTimeoutMs_, stopRead_.Get())) {
    case Readiness::Ready:
        break;
    case Readiness::TimedOut:
        Fail("nothing received for " + std::to_string(stepTimeoutMs_) + " ms");
        return Received::Failed;
    case Readiness::Stopped:
        Fail("stopped");
        return Received::Failed;
    case Readiness::Failed:
        Fail("poll failed");
        return Received::Failed;
    }
    // With SO_OOBINLINE a receive stops in front of the urgent byte, so at the mark it comes first.
    int atUrgentMark = 0;
    ioctl(control_.Get(), SIOCATMARK, &atUrgentMark);
    char buffer[4096];
    const ssize_t count = recv(control_.Get(), buffer, sizeof(buffer), 0);
    // A reset counts as a close, since a client that drops the connection with unread data may
    // cause one.
    if (count == 0 || (count < 0 && errno == ECONNRESET))
        return Received::Closed;
    if (count < 0) {
        // No bytes came, but nothing is wrong either; callers that loop simply wait again.
        if (errno == EAGAIN || errno == EINTR)
            return Received::Bytes;
        Fail("receive failed");
        return Received::Failed;
    }
    // At the mark the first byte is the urgent one. A receive of 7 bytes there adds all 7 to
    // rawControl_, the first to urgent_ and the other 6 to pendingInput_. Commands are thus parsed
    // without the urgent byte, which is the case StripTelnet allows for.
    const size_t urgentCount = atUrgentMark ? 1 : 0;
    {
        std::lock_guard lock(mutex_);
        rawControl_.append(buffer, static_cast<size_t>(count));
        urgent_.append(buffer, urgentCount);
    }
    pendingInput_.append(buffer + urgentCount, static_cast<size_t>(count) - urgentCount);
    return Received::Bytes;
}

// Returns the next full line without its CRLF and with Telnet commands removed, receiving more
// only while no full line is pending. One receive may bring several commands or half of one; the
// remainder stays in pendingInput_ for the next call.
bool FakeFtpServer::ReadCommand(std::string* line) {
    for (;;) {
        const size_t end = pendingInput_.find("\r\n");
        if (end != std::string::npos) {
            *line = StripTelnet(std::string_view(pendingInput_).substr(0, end));
            pendingInput_.erase(0, end + 2);
            // Kept for PlayConnectData, whichever step happened to read the line.
            if (line->starts_with("PORT ") || line->starts_with("EPRT "))
                lastPortCommand_ = *line;
            std::lock_guard lock(mutex_);
            commands_.push_back(*line);
            return true;
        }
        switch (ReceiveControl()) {
        case Received::Bytes:
            break;
        case Received::Closed:
            return Fail("the client closed the control connection");
        case Received::Failed:
            return false;
        }
    }
}

// The check before each call guarantees a full line, so ReadCommand never waits here. An
// unfinished line stays pending and is not recorded as a command.
void FakeFtpServer::RecordCompleteLines() {
    std::string line;
    while (pendingInput_.find("\r\n") != std::string::npos)
        ReadCommand(&line);
}

bool FakeFtpServer::SendInPieces(int fd, const std::string& bytes, const std::vector<size_t>& cuts,
                                 int pauseMs) {
    const auto pieces = SplitAt(bytes, cuts);
    // All offsets are checked before the first byte goes out, so a bad script sends nothing.
    if (!pieces)
        return Fail("cut offsets must increase and lie inside the text");
    for (size_t i = 0; i < pieces->size(); ++i) {
        // Pauses only between pieces: three pieces mean two pauses, and an uncut text is sent
        // without delay.
        if (i > 0 && !Sleep(pauseMs))
            return false;
        std::string error;
        if (!SendAll(fd, (*pieces)[i], stepTimeoutMs_, stopRead_.Get(), &error))
            return Fail(error);
    }
    return true;
}

bool FakeFtpServer::Sleep(int ms) {
    // Sleeps by polling the stop pipe, so here the time-out is the success and anything else means
    // the server is being stopped.
    if (WaitFor(stopRead_.Get(), POLLIN, ms) == Readiness::TimedOut)
        return true;
    return Fail("stopped");
}

bool FakeFtpServer::PlayExpect(const std::string& prefix, bool anyLine) {
    std::string line;
    if (!ReadCommand(&line))
        return false;
    // A wrong command is recorded, but the step still succeeds: the script goes on answering, so
    // the client is not left waiting and the test sees later mismatches too. Only a missing line
    // ends the script.
    if (!anyLine && !line.starts_with(prefix))
        Fail("received \"" + Printable(line) + "\"");
    return true;
}

// Accepts any commands until the client closes, recording them as they come. The time-out applies
// to each wait, so a client that keeps sending can keep this step going longer.
bool FakeFtpServer::PlayWaitForClientClose() {
    for (;;) {
        switch (ReceiveControl()) {
        case Received::Bytes:
            RecordCompleteLines();
            break;
        case Received::Closed:
            // The last bytes before the close may have completed a line.
            RecordCompleteLines();
            control_.Reset();
            return true;
        case Received::Failed:
            return false;
        }
    }
}

bool FakeFtpServer::PlayConnectData(const std::string& localAddress) {
    const auto address = ParsePortCommand(lastPortCommand_);
    if (!address)
        return Fail("no valid PORT command received (last: \"" + Printable(lastPortCommand_) + "\")");
    // Keeps the fixture from connecting to another machine, whatever address the client sent.
    if (!address->host.starts_with("127.") && address->host != "::1")
        return Fail("PORT names " + address->host + ", which is not a loopback address");
    std::string error;
    data_ = ConnectTo(address->host, address->port, localAddress, stepTimeoutMs_, stopRead_.Get(), &error);
    if (!data_.Valid())
        return Fail(error);
    // Locked only after the connection is made, so the test's getters are not held up while
    // connecting.
    std::lock_guard lock(mutex_);
    ++dataConnectionsMade_;
    return true;
}

bool FakeFtpServer::PlayReceiveDataUntilClose() {
    if (!data_.Valid())
        return Fail("no data connection");
    // Each wait gets the full time-out, so a long transfer is fine while bytes keep coming. A
    // reset ends the data just as an orderly close does, and what had arrived by then is kept.
    for (;;) {
        switch (WaitFor(data_.Get(), POLLIN, stepTimeoutMs_, stopRead_.Get())) {
        case Readiness::Ready:
            break;
        case Readiness::TimedOut:
            return Fail("nothing received for " + std::to_string(stepTimeoutMs_) + " ms");
        case Readiness::Stopped:
            return Fail("stopped");
        case Readiness::Failed:
            return Fail("poll failed");
        }
        char buffer[65536];
        const ssize_t count = recv(data_.Get(), buffer, sizeof(buffer), 0);
        if (count == 0 || (count < 0 && errno == ECONNRESET)) {
            data_.Reset();
            return true;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return Fail("receive failed");
        // Appended piece by piece, so DataReceived() shows progress during the transfer.
        if (count > 0) {
            std::lock_guard lock(mutex_);
            dataReceived_.append(buffer, static_cast<size_t>(count));
        }
    }
}

bool FakeFtpServer::PlayListenPassive() {
    std::string error;
    // Port 0 gives a fresh port for each call; the reply steps look it up from the listener.
    passiveListener_ = ListenOn(address_, 0, &error);
    if (!passiveListener_.Valid())
        return Fail("passive listener: " + error);
    return true;
}

// Takes the connection the client makes to the passive listener. It may already be queued there
// when this step starts, so the script can send replies between the two steps.
bool FakeFtpServer::PlayAcceptData() {
    if (!passiveListener_.Valid())
        return Fail("no passive listener");
    std::string error;
    data_ = AcceptOne(passiveListener_.Get(), stepTimeoutMs_, stopRead_.Get(), &error);
    if (!data_.Valid())
        return Fail("accepting the data connection: " + error);
    std::lock_guard lock(mutex_);
    ++dataConnectionsMade_;
    return true;
}

void FakeFtpServer::CountForeignConnections() {
    int count = 0;
    for (const UniqueFd& watch : foreignListeners_) {
        // Connections wait in the listener's queue until now, so even ones made early in the
        // script are counted. The temporary UniqueFd closes each as soon as it is counted, and the
        // first failed accept moves on to the next listener.
        while (UniqueFd(accept4(watch.Get(), nullptr, nullptr, SOCK_CLOEXEC)).Valid())
            ++count;
    }
    std::lock_guard lock(mutex_);
    foreignDataConnections_ = count;
}

} // namespace lumo::test
