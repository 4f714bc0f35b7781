// The login's replies: greeting, USER, PASS, ACCT, SYST, FEAT, OPTS UTF8 and the initial CWD (AUTH TLS,
// PBSZ and PROT in lumo_ftp_tls.cpp).
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"

namespace lumo {

void TLumoFtp::GreetingReply(char replyClass, const std::string&) {
    if (replyClass != '2') {
        Fail(FtpError::ftpeServerDown);
        return;
    }
    // Implicit TLS has its handshake behind it already.
    if (security_ != FtpSecurity::None && !TlsEstablished())
        Command("AUTH TLS", stAuthTls);
    else
        SendUser();
}

void TLumoFtp::UserReply(char replyClass, const std::string&) {
    if (replyClass == '2') {
        LoginAccepted();
    } else if (replyClass == '3') {
        AskIfEmpty(TFtpInfoNeeded::ftpnPassword, userPassword_);
        Command("PASS " + userPassword_, stPass);
    } else {
        RefuseLogin();
    }
}

void TLumoFtp::PassReply(char replyClass, const std::string&) {
    if (replyClass == '2') {
        LoginAccepted();
    } else if (replyClass == '3') {
        AskIfEmpty(TFtpInfoNeeded::ftpnAccount, userAccount_);
        Command("ACCT " + userAccount_, stAcct);
    } else {
        RefuseLogin();
    }
}

void TLumoFtp::AcctReply(char replyClass, const std::string&) {
    if (replyClass == '2')
        LoginAccepted();
    else
        RefuseLogin();
}

void TLumoFtp::SystReply(char, const std::string& reply) {
    pendingEvent_ = PendingEvent::LoggedIn;
    serverType_ = ServerTypeFromSystReply(reply);
    features_ = {};
    Command("FEAT", stFeat);
}

// A server that knows no FEAT has nothing to switch on; the login goes on either way.
void TLumoFtp::FeatReply(char replyClass, const std::string&) {
    if (replyClass != '2')
        features_ = {};
    if (features_.Utf8())
        Command("OPTS UTF8 ON", stOptsUtf8);
    else
        LoginAfterFeatures();
}

// Names go out as the server listed them, whatever it answered.
void TLumoFtp::OptsUtf8Reply(char, const std::string&) {
    LoginAfterFeatures();
}

void TLumoFtp::InitialCwdReply(char replyClass, const std::string&) {
    if (replyClass != '2')
        ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    FinishLogin();
}

void TLumoFtp::RefuseLogin() {
    if (*refusalNote_)
        ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    ReportError(FtpError::ftpeAccessDenied);
    Command("QUIT", stQuit);
}

void TLumoFtp::NoteFeatureLine(const std::string& line) {
    features_.Note(line);
}

void TLumoFtp::SendUser() {
    AskIfEmpty(TFtpInfoNeeded::ftpnUserName, userName_);
    Command("USER " + userName_, stUser);
}

void TLumoFtp::LoginAccepted() {
    if (TlsEstablished())
        Command("PBSZ 0", stPbsz);
    else
        Command("SYST", stSyst);
}

void TLumoFtp::LoginAfterFeatures() {
    if (!initialDirectory_.empty())
        Command("CWD " + initialDirectory_, stInitialCwd);
    else
        FinishLogin();
}

void TLumoFtp::FinishLogin() {
    loggedIn_ = true;
    ReportInfo(FtpInfo::ftpiLoggedIn, "Logged in");
    SetState(stIdle);
    PostReady();
}

} // namespace lumo
