// The transfer queue's engine operations carried out by a TLumoFtp. The window keeps the TLumoFtp and
// wires its completion events; this only issues the operations and reads the state.
#pragma once

#include "ftp/lumo_ftp.h"
#include "session/transfer_engine.h"

namespace lumo {

class TransferFtpEngine : public TransferEngine {
public:
    explicit TransferFtpEngine(TLumoFtp& ftp) : ftp_(ftp) {}

    void StoreFile(const std::string& localFile, const std::string& remoteFile, bool resume) override;
    void RetrieveFile(const std::string& remoteFile, const DownloadTarget& local, bool resume) override;
    void MakeDirectory(const std::string& path) override { ftp_.MakeDirectory(path); }
    void ChangeDirectory(const std::string& path) override { ftp_.ChangeDirectory(path); }
    void ListDirectory() override { ftp_.ListDirectory(); }
    void Abort() override { ftp_.Abort(); }

    bool Connected() const override { return ftp_.FtpConnected(); }
    std::string CurrentDirectory() const override { return ftp_.InitialDirectory(); }
    bool Success() const override { return ftp_.Success(); }
    bool NotResumed() const override { return ftp_.NotResumed(); }
    std::int64_t BytesTransferred() const override { return ftp_.BytesTransferred(); }
    std::int64_t TransferTime() const override { return ftp_.TransferTime(); }

private:
    TLumoFtp& ftp_;
};

} // namespace lumo
