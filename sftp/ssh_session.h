// libssh's objects of one SftpConnection, kept out of its header so that callers need no libssh.
#pragma once

#include "sftp/sftp_connection.h"

#include <libssh/libssh.h>
#include <unistd.h>

namespace lumo {

struct SftpConnection::SshSession {
    SshSession() = default;
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;
    ~SshSession() {
        ForgetKeys();
        if (channel)
            ssh_channel_free(channel);
        if (session) {
            ssh_disconnect(session);
            ssh_free(session);
        }
        // libssh leaves a socket it was given to its giver.
        if (socket >= 0)
            ::close(socket);
    }
    void ForgetKeys() {
        if (publicKey)
            ssh_key_free(publicKey);
        if (privateKey)
            ssh_key_free(privateKey);
        publicKey = nullptr;
        privateKey = nullptr;
    }

    int socket = -1; // the connection, ours to close
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    ssh_key publicKey = nullptr;  // the ~/.ssh key being offered
    ssh_key privateKey = nullptr; // and its private half, once the server accepts it
};

} // namespace lumo
