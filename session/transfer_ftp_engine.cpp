/*
 * Sets the file names on the engine before starting each transfer, because its StoreFile and
 * RetrieveFile take only the resume flag; a download also passes directory and name, even when
 * directory is -1.
 */
#include "session/transfer_ftp_engine.h"

namespace lumo {

void TransferFtpEngine::StoreFile(const std::string& localFile, const std::string& remoteFile, bool resume) {
    ftp_.SetLocalFile(localFile);
    ftp_.SetRemoteFile(remoteFile);
    ftp_.StoreFile(resume);
}

void TransferFtpEngine::RetrieveFile(const std::string& remoteFile, const DownloadTarget& local,
                                     bool resume) {
    ftp_.SetLocalFile(local.path);
    ftp_.SetLocalFileAt(local.directory, local.name);
    ftp_.SetRemoteFile(remoteFile);
    ftp_.RetrieveFile(resume);
}

} // namespace lumo
