/*
 * Stands between an FTP client and a server, forwards both ways, notes the client's commands and
 * holds or breaks transfers on request. One thread polls in Run: TakeControl pairs a new client
 * with a server connection, Rewritten swaps the port in passive replies for a listener of the
 * relay, TakeData pairs what arrives there, and Move carries the bytes. A control connection and
 * its data connections share a number, by which holds and cuts find them. Settings and counters
 * shared with the test's thread are guarded by mutex_, while pipes_, passives_ and cutting_ belong
 * to the relay's thread alone.
 */
#include "tests/support/ftp_fault_relay.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {
namespace {

// Passed as the limit for accepting, connecting and sending. Those calls run on the only relay
// thread, so other connections wait meanwhile.
constexpr int kWaitMs = 10000;
constexpr int kBlock = 65536;

} // namespace

// The byte in the pipe wakes poll, and the thread must be joined before the members it uses are
// destroyed. If Start failed early, there is neither a pipe nor a thread and both steps are
// skipped.
FtpFaultRelay::~FtpFaultRelay() {
    if (stopWrite_.Valid()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t ignored = ::write(stopWrite_.Get(), &stop, 1);
    }
    if (thread_.joinable())
        thread_.join();
}

// Port 0 lets the system pick a free port, which is then read back into port_. On failure the
// result is false and no thread runs.
bool FtpFaultRelay::Start(const std::string& address, std::uint16_t port, std::string* error) {
    targetAddress_ = address;
    targetPort_ = port;
    listener_ = ListenOn("127.0.0.1", 0, error);
    if (!listener_.Valid())
        return false;
    port_ = LocalPort(listener_.Get());
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    stopRead_.Reset(pipeFds[0]);
    stopWrite_.Reset(pipeFds[1]);
    // Started last, because Run reads the listener, the stop pipe and the target without a lock.
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The route is looked up once, when the connection with that number is accepted, so it must be set
// before the client connects.
void FtpFaultRelay::SendConnectionTo(int number, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    routes_[number] = port;
}

// The byte limit applies to each data connection by itself, while times is a budget shared by all
// of them.
void FtpFaultRelay::CutTransfersAfter(std::int64_t bytes, int times, CutOrder order) {
    std::lock_guard lock(mutex_);
    cutAfter_ = bytes;
    cutsLeft_ = times;
    cutOrder_ = order;
}

// Compares with the connections accepted so far, not those still open. With 2, the first session's
// data waits until a second control connection arrives.
void FtpFaultRelay::HoldDataUntil(int controls) {
    std::lock_guard lock(mutex_);
    holdDataUntil_ = controls;
}

void FtpFaultRelay::HoldDataOf(int number) {
    std::lock_guard lock(mutex_);
    heldControl_ = number;
}

// Never falls, and includes clients whose onward connection to the server failed.
int FtpFaultRelay::ControlConnections() const {
    std::lock_guard lock(mutex_);
    return controls_;
}

int FtpFaultRelay::OpenControlConnections() const {
    std::lock_guard lock(mutex_);
    return openControls_;
}

int FtpFaultRelay::Cuts() const {
    std::lock_guard lock(mutex_);
    return cuts_;
}

// Returns a copy, since the relay's thread may append while the caller reads. An unknown number
// gives an empty list.
std::vector<std::string> FtpFaultRelay::Commands(int number) const {
    std::lock_guard lock(mutex_);
    const auto found = commands_.find(number);
    return found == commands_.end() ? std::vector<std::string>() : found->second;
}

void FtpFaultRelay::Run() {
    enum class Source { Stop, Listener, Passive, Client, Server };
    struct Watched {
        Source source;
        Pipe* pipe = nullptr;
        PassiveListener* passive = nullptr;
    };
    for (;;) {
        // Rebuilt each round because connections come and go. fds[i] and watched[i] describe the
        // same descriptor, so entries must be added to both in step.
        std::vector<pollfd> fds = {{stopRead_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
        std::vector<Watched> watched = {{Source::Stop}, {Source::Listener}};
        for (PassiveListener& passive : passives_) {
            fds.push_back({passive.listener.Get(), POLLIN, 0});
            watched.push_back({Source::Passive, nullptr, &passive});
        }
        bool holdingData = false;
        int heldControl = 0;
        {
            // Copied out so that the lock isn't held while poll sleeps, which would block the
            // test's calls.
            std::lock_guard lock(mutex_);
            holdingData = controls_ < holdDataUntil_;
            heldControl = heldControl_;
        }
        for (Pipe& pipe : pipes_) {
            // A held data connection is simply not polled: its bytes stay in the socket buffers
            // until the hold ends, and its closing goes unnoticed until then.
            if (pipe.data && (holdingData || pipe.number == heldControl))
                continue;
            if (pipe.clientOpen) {
                fds.push_back({pipe.client.Get(), POLLIN, 0});
                watched.push_back({Source::Client, &pipe});
            }
            // During a staged cut nothing more is read from the server. The client's side stays
            // watched, because its closing completes the cut.
            if (pipe.serverOpen && cutting_.count(pipe.number) == 0) {
                fds.push_back({pipe.server.Get(), POLLIN, 0});
                watched.push_back({Source::Server, &pipe});
            }
        }
        // A held connection's release comes from the test's thread: looked at again now and then.
        const int timeoutMs = heldControl != 0 ? 20 : -1;
        // A hold by connection count needs no timeout, since the control connection that lifts it
        // wakes poll through the listener.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // Hang-ups and errors count too; the handler's own read then finds out what happened.
            if (!fds[i].revents)
                continue;
            const Watched& what = watched[i];
            switch (what.source) {
            case Source::Stop:
                return;
            case Source::Listener:
                TakeControl();
                break;
            case Source::Passive:
                TakeData(*what.passive);
                break;
            case Source::Client:
            case Source::Server:
                // A cut earlier in this round may have closed it already.
                if ((what.source == Source::Client ? what.pipe->clientOpen : what.pipe->serverOpen))
                    Move(*what.pipe, what.source == Source::Client);
                break;
            }
        }
        // TakeData resets a listener once used, and one that failed to open is invalid from the
        // start. Both are dropped here, after the loop, because watched holds pointers to the
        // elements.
        passives_.remove_if([](const PassiveListener& passive) { return !passive.listener.Valid(); });
        const std::size_t before = pipes_.size();
        int controlsGone = 0;
        pipes_.remove_if([&controlsGone](const Pipe& pipe) {
            // A connection with one direction ended is kept, as the other may still carry data.
            const bool gone = !pipe.clientOpen && !pipe.serverOpen;
            if (gone && !pipe.data)
                ++controlsGone;
            return gone;
        });
        if (pipes_.size() != before) {
            std::lock_guard lock(mutex_);
            openControls_ -= controlsGone;
        }
    }
}

void FtpFaultRelay::TakeControl() {
    std::string error;
    UniqueFd client = AcceptOne(listener_.Get(), kWaitMs, stopRead_.Get(), &error);
    if (!client.Valid())
        return;
    int number = 0;
    std::string address = targetAddress_;
    std::uint16_t port = targetPort_;
    {
        std::lock_guard lock(mutex_);
        // The number is taken before connecting to the server, so a failed attempt uses one up and
        // later connections keep counting from there.
        number = ++controls_;
        if (const auto route = routes_.find(number); route != routes_.end()) {
            address = "127.0.0.1";
            port = route->second;
        }
    }
    // Done outside the lock, since connecting can take a while. On failure the client's descriptor
    // closes on return, and the client sees its connection end.
    UniqueFd server = ConnectTo(address, port, "", kWaitMs, stopRead_.Get(), &error);
    if (!server.Valid())
        return;
    Pipe& pipe = pipes_.emplace_back();
    pipe.client = std::move(client);
    pipe.server = std::move(server);
    pipe.number = number;
    std::lock_guard lock(mutex_);
    ++openControls_;
}

// Runs for held transfers as well: both sides get connected, and only the bytes wait.
void FtpFaultRelay::TakeData(PassiveListener& passive) {
    std::string error;
    UniqueFd client = AcceptOne(passive.listener.Get(), kWaitMs, stopRead_.Get(), &error);
    passive.listener.Reset(); // one data connection per passive reply
    if (!client.Valid())
        return;
    UniqueFd server = ConnectTo(targetAddress_, passive.targetPort, "", kWaitMs, stopRead_.Get(), &error);
    if (!server.Valid())
        return;
    Pipe& pipe = pipes_.emplace_back();
    pipe.client = std::move(client);
    pipe.server = std::move(server);
    pipe.number = passive.number;
    pipe.data = true;
}

void FtpFaultRelay::Move(Pipe& pipe, bool fromClient) {
    char buffer[kBlock];
    const int from = fromClient ? pipe.client.Get() : pipe.server.Get();
    const int to = fromClient ? pipe.server.Get() : pipe.client.Get();
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    // Nothing to read after all, which is no end of the connection; the next poll decides.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // Once a staged cut is under way, the first end or failure seen on one of its connections
    // closes the control and data connections together.
    if (got <= 0 && cutting_.count(pipe.number) != 0) {
        cutting_.erase(pipe.number);
        CloseAll(pipe.number);
        return;
    }
    if (got <= 0) {
        // Half-close the other way, so each end still hears the rest of what the other sends.
        ::shutdown(to, SHUT_WR);
        (fromClient ? pipe.clientOpen : pipe.serverOpen) = false;
        return;
    }
    std::string_view bytes(buffer, static_cast<std::size_t>(got));
    std::string passing;
    // Control text goes through the line handlers. The server's side may yield nothing yet when
    // only part of a line has arrived.
    if (!pipe.data) {
        passing = fromClient ? ClientLines(pipe, bytes) : ServerLines(pipe, bytes);
    } else if (CutDue(pipe, got)) {
        std::int64_t allowed = 0;
        {
            std::lock_guard lock(mutex_);
            // With a limit of 100000 and 65536 bytes already moved, another 65536 would pass it,
            // so 34464 go through before the cut. The lower bound of 0 covers a limit set below
            // what has already moved.
            allowed = std::max<std::int64_t>(0, cutAfter_ - pipe.moved);
        }
        std::string ignored;
        SendAll(to, bytes.substr(0, static_cast<std::size_t>(allowed)), kWaitMs, stopRead_.Get(), &ignored);
        Cut(pipe.number, fromClient);
        return;
    } else {
        pipe.moved += got;
        passing = bytes;
    }
    std::string ignored;
    if (!SendAll(to, passing, kWaitMs, stopRead_.Get(), &ignored))
        CloseAll(pipe.number);
}

// The bytes are forwarded as they came; only the log waits for whole lines. After "NOOP\r\nQU" it
// holds "NOOP", and "QU" stays buffered until its line end arrives.
std::string FtpFaultRelay::ClientLines(Pipe& pipe, std::string_view bytes) {
    pipe.fromClient.append(bytes);
    std::lock_guard lock(mutex_);
    for (std::size_t end = pipe.fromClient.find("\r\n"); end != std::string::npos;
         end = pipe.fromClient.find("\r\n")) {
        commands_[pipe.number].push_back(pipe.fromClient.substr(0, end));
        pipe.fromClient.erase(0, end + 2);
    }
    return std::string(bytes);
}

// Whole lines only, so that a passive reply is rewritten however it arrives.
std::string FtpFaultRelay::ServerLines(Pipe& pipe, std::string_view bytes) {
    pipe.fromServer.append(bytes);
    std::string passing;
    for (std::size_t end = pipe.fromServer.find('\n'); end != std::string::npos;
         end = pipe.fromServer.find('\n')) {
        passing += Rewritten(pipe.fromServer.substr(0, end + 1), pipe.number);
        pipe.fromServer.erase(0, end + 1);
    }
    return passing;
}

// A passive reply names a listener of the relay's in place of the server's.
std::string FtpFaultRelay::Rewritten(const std::string& line, int number) {
    // The blank after the code matters: a continuation line such as "227-" passes unchanged.
    const bool pasv = line.starts_with("227 ");
    const bool epsv = line.starts_with("229 ");
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')', open);
    if ((!pasv && !epsv) || open == std::string::npos || close == std::string::npos)
        return line;
    const std::string inside = line.substr(open + 1, close - open - 1);
    unsigned targetPort = 0;
    if (pasv) {
        unsigned h[4] = {};
        unsigned p[2] = {};
        if (std::sscanf(inside.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6)
            return line;
        // The port comes as two bytes, high one first: 195,80 gives 195 * 256 + 80 = 50000. The
        // host numbers are parsed only to check the form, as TakeData connects to the target
        // address.
        targetPort = p[0] * 256 + p[1];
    } else if (std::sscanf(inside.c_str(), "|||%u|", &targetPort) != 1) {
        return line;
    }
    std::string error;
    PassiveListener& passive = passives_.emplace_back();
    // Listening begins before the reply is passed on, so the client can connect the moment it
    // reads it. If no listener can be opened, the server's own reply goes out unchanged.
    passive.listener = ListenOn("127.0.0.1", 0, &error);
    if (!passive.listener.Valid())
        return line;
    passive.targetPort = static_cast<std::uint16_t>(targetPort);
    passive.number = number;
    const unsigned port = LocalPort(passive.listener.Get());
    // The same split in reverse: port 40000 is written as 156,64.
    const std::string named =
        pasv ? "127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256)
             : "|||" + std::to_string(port) + "|";
    return line.substr(0, open + 1) + named + line.substr(close);
}

bool FtpFaultRelay::CutDue(const Pipe& pipe, std::int64_t more) {
    std::lock_guard lock(mutex_);
    // The comparison is strict: with a limit of 1000, a transfer of exactly 1000 bytes completes
    // and one of 1001 is cut.
    return cutsLeft_ > 0 && pipe.moved + more > cutAfter_;
}

void FtpFaultRelay::Cut(int number, bool upload) {
    CutOrder order = CutOrder::AllAtOnce;
    {
        std::lock_guard lock(mutex_);
        --cutsLeft_;
        ++cuts_;
        order = cutOrder_;
    }
    // An upload is cut at once whatever the order asked for, and the control connection goes with
    // it.
    if (upload || order == CutOrder::AllAtOnce) {
        CloseAll(number);
        return;
    }
    // In the staged order the client first sees its data connection end, while control stays open.
    // Move closes the rest when the client closes its side.
    cutting_.insert(number);
    for (Pipe& pipe : pipes_)
        if (pipe.number == number && pipe.data)
            ::shutdown(pipe.client.Get(), SHUT_WR);
}

// Both sides of the control connection and of its data connections close at once.
void FtpFaultRelay::CloseAll(int number) {
    for (Pipe& pipe : pipes_) {
        if (pipe.number != number)
            continue;
        pipe.client.Reset();
        pipe.server.Reset();
        // The flags must fall together with the descriptors: Run may still hold these pipes in its
        // current round and checks the flags before moving bytes. The entries themselves are
        // removed only after that round.
        pipe.clientOpen = pipe.serverOpen = false;
    }
}

} // namespace lumo::test
