#include "tests/support/vsftpd_server.h"

#include <fstream>
#include <random>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace lumo::test {

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
// vsftpd cannot listen on port 0, so a port is picked below the kernel's ephemeral range, where ports
// handed out for port 0 and outgoing connections do not land.
constexpr uint16_t kFirstPort = 20000;
constexpr uint16_t kLastPort = 32000;

std::string RandomToken() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string token;
    for (int i = 0; i < 24; ++i)
        token += "0123456789abcdef"[digit(random)];
    return token;
}

uint16_t PickFreePort(const std::string& address) {
    std::random_device random;
    std::uniform_int_distribution<int> pick(kFirstPort, kLastPort);
    constexpr int kTries = 100;
    auto port = static_cast<uint16_t>(pick(random));
    for (int i = 0; i < kTries; ++i, port = static_cast<uint16_t>(pick(random))) {
        std::string ignored;
        if (ListenOn(address, port, &ignored).Valid())
            break;
    }
    return port; // if none seemed free, the server's own bind tells
}

} // namespace

VsftpdServer::VsftpdServer(FtpServerOptions options)
    : RealFtpServer(std::move(options)), token_(RandomToken()) {}

bool VsftpdServer::Launch(ChildProcess& process, uint16_t* port, std::string* error) {
    *port = PickFreePort(Address());
    const std::string config = WorkDir() + "/vsftpd.conf";
    if (!WriteConfig(config, *port, error))
        return false;
    return process.Spawn({kVsftpd, config}, ErrorLogPath(), error);
}

bool VsftpdServer::WriteConfig(const std::string& path, uint16_t port, std::string* error) const {
    const std::string passwords = WorkDir() + "/anonymous_passwords";
    const std::string emptyDir = WorkDir() + "/empty";
    mkdir(emptyDir.c_str(), 0555);
    std::ofstream(passwords) << token_ << "\n";
    const bool ipv6 = Address().find(':') != std::string::npos;
    std::vector<std::pair<std::string, std::string>> settings = {
        {"listen", ipv6 ? "NO" : "YES"},
        {"listen_ipv6", ipv6 ? "YES" : "NO"},
        {ipv6 ? "listen_address6" : "listen_address", Address()},
        {"listen_port", std::to_string(port)},
        {"background", "NO"},
        {"ftpd_banner", GreetingMark()},
        // The session keeps the test's rights, so the test's files are the server's files.
        {"run_as_launching_user", "YES"},
        {"anonymous_enable", "YES"},
        {"local_enable", "NO"},
        {"anon_root", RootDir()},
        {"no_anon_password", "NO"},
        {"secure_email_list_enable", "YES"},
        {"email_password_file", passwords},
        {"write_enable", "YES"},
        {"anon_upload_enable", "YES"},
        {"anon_mkdir_write_enable", "YES"},
        {"anon_other_write_enable", "YES"},
        {"anon_world_readable_only", "NO"},
        {"anon_umask", "022"},
        {"port_enable", "YES"},
        {"connect_from_port_20", "NO"},
        // Passive listeners bind to the address the control connection reached, so on loopback they stay
        // there, on ports the system picks, and no pasv_address is needed.
        {"pasv_enable", "YES"},
        {"delay_failed_login", "0"},
        // ABOR read while a transfer runs, so an abort really cuts it off.
        {"async_abor_enable", "YES"},
        // Sandboxes that fail inside containers and are no help to a throw-away test server.
        {"seccomp_sandbox", "NO"},
        {"isolate", "NO"},
        {"isolate_network", "NO"},
        {"secure_chroot_dir", emptyDir},
        {"xferlog_enable", "NO"},
        {"vsftpd_log_file", WorkDir() + "/vsftpd.log"},
        {"dirmessage_enable", "NO"},
        {"tcp_wrappers", "NO"},
    };
    if (const auto& tls = Options().tls) {
        const std::string forced = tls->required ? "YES" : "NO";
        const std::vector<std::pair<std::string, std::string>> tlsSettings = {
            {"ssl_enable", "YES"},
            {"rsa_cert_file", tls->certificateFile},
            {"rsa_private_key_file", tls->keyFile},
            {"allow_anon_ssl", "YES"},
            {"force_anon_logins_ssl", forced},
            {"force_anon_data_ssl", forced},
            // vsftpd's default, written out because the engine's tests rely on it.
            {"require_ssl_reuse", "YES"},
            {"implicit_ssl", tls->implicit ? "YES" : "NO"},
        };
        settings.insert(settings.end(), tlsSettings.begin(), tlsSettings.end());
    }
    std::ofstream file(path);
    for (const auto& [key, value] : settings)
        file << key << "=" << value << "\n";
    file.close();
    if (!file) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace lumo::test
