// The passive data connection: the server names a port (in its reply to EPSV,
// or to PASV where it refuses EPSV) and DataSocket connects to it before the
// listing or transfer command goes out. The connection always goes to the
// control connection's peer: a reply to PASV may name another machine (a
// hostile server's aim, or the private address of a server behind a router),
// and that machine is never connected to. A passive connection that cannot
// be made ends the operation with ftpeTransfer and leaves the session usable.
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"
#include "ftp/socket_error_table.h"

#include <arpa/inet.h>

namespace lumo {

void TLumoFtp::RequestPassive(FtpState portStep) {
    transfer_.portStep = portStep;
    // PASV names IPv4 addresses only.
    transfer_.passiveExtended = SockAddr().IsIpv6() || !epsvRefused_;
    Command(transfer_.passiveExtended ? "EPSV" : "PASV", stPassive);
}

void TLumoFtp::PassiveReply(char replyClass, const std::string& reply) {
    if (transfer_.passiveExtended) {
        if (replyClass == '2') {
            const std::optional<std::uint16_t> port = PortFromEpsvReply(reply);
            if (!port) {
                PassiveFailed("the server's reply to EPSV names no port");
                return;
            }
            ConnectPassive(*port);
            return;
        }
        if (SockAddr().IsIpv6()) {
            PassiveFailed("the server refused EPSV, and PASV cannot name an IPv6 address");
            return;
        }
        // A server that does not know EPSV will not learn it during the session.
        if (replyClass == '5')
            epsvRefused_ = true;
        transfer_.passiveExtended = false;
        Command("PASV", stPassive);
        return;
    }
    if (replyClass != '2') {
        PassiveFailed("the server refused PASV");
        return;
    }
    const std::optional<PassiveAddress> named = PassiveAddressFromPasvReply(reply);
    if (!named) {
        PassiveFailed("the server's reply to PASV names no address and port");
        return;
    }
    const SocketAddress namedAddress = SocketAddress::Ipv4(inet_addr(named->address.c_str()));
    if (named->port != 0 && !namedAddress.SameHost(SockAddr()))
        ReportInfo(FtpInfo::ftpiNote, "The reply to PASV names " + named->address +
                                          "; the data connection goes to the server's own address " +
                                          GetAddressText() + " instead");
    ConnectPassive(named->port);
}

void TLumoFtp::ConnectPassive(std::uint16_t port) {
    if (port == 0) {
        PassiveFailed(std::string("the server's reply to ") + (transfer_.passiveExtended ? "EPSV" : "PASV") +
                      " names port 0");
        return;
    }
    const std::string peer = GetAddressText();
    transfer_.dataPeer = peer + " port " + std::to_string(port);
    dataSocket_->Close();
    dataSocket_->SetAddress(peer);
    dataSocket_->SetPort(port);
    // The server waits for this connection without a word: the connect's own time-out bounds it.
    dataSocket_->SetTimeOutConnect(TimeOutConnect() > 0 ? TimeOutConnect() : timeOutReply_);
    dataSocket_->OnConnect = SocketNotifyEvent::Member<&TLumoFtp::OnPassiveConnect>(this);
    dataSocket_->OnTimeOut = SocketNotifyEvent::Member<&TLumoFtp::OnPassiveTimeOut>(this);
    dataSocket_->CreateSocket();
    if (dataSocket_->LastError() == wsa::kNone)
        dataSocket_->Connect();
    if (dataSocket_->LastError() != wsa::kNone) {
        PassiveFailed("cannot connect to " + transfer_.dataPeer + ": " +
                      std::string(MeaningOfSocketError(dataSocket_->LastError()).text));
        return;
    }
    transfer_.dataConnecting = true;
    SetState(stDataConnect);
}

void TLumoFtp::OnPassiveConnect(TLumoSocket*) {
    if (state_ != stDataConnect)
        return;
    transfer_.dataConnecting = false;
    if (dataSocket_->LastError() != wsa::kNone) {
        PassiveFailed("cannot connect to " + transfer_.dataPeer + ": " +
                      std::string(MeaningOfSocketError(dataSocket_->LastError()).text));
        return;
    }
    DataConnectionStarts();
    HoldDataUntilTls();
    const bool upload = transfer_.portStep == stPutPort || transfer_.portStep == stResumePutPort;
    if (!upload)
        success_ = true;
    else if (!transfer_.dataAwaitsTls)
        UploadConnectionReady();
    SetState(transfer_.portStep);
    DataPortReady();
}

void TLumoFtp::OnPassiveTimeOut(TLumoSocket*) {
    if (state_ != stDataConnect)
        return;
    const std::int32_t seconds = dataSocket_->TimeOutConnect();
    PassiveFailed("the data connection to " + transfer_.dataPeer + " was not made within " +
                  std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"));
}

void TLumoFtp::PassiveFailed(const std::string& why) {
    CloseDataSockets();
    CloseLocalFile();
    transfer_.dataConnecting = false;
    SetState(stIdle);
    ReportError(FtpError::ftpeTransfer, why);
    PostReady();
}

} // namespace lumo
