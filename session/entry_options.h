// What a server entry asks of the listings and transfers of the session it starts: machine-readable
// listings, kept times and checksums, given to the engine and to the transfer queue before the login.
#pragma once

#include "ftp/lumo_ftp.h"
#include "session/transfer_queue.h"
#include "stores/server_entry.h"

namespace lumo {

inline void UseListingAndTransferOptions(const ServerEntry& entry, TLumoFtp& ftp, TransferQueue& queue) {
    ftp.SetMachineListings(entry.MachineListings);
    ftp.SetKeepTimes(entry.KeepTimes);
    ftp.SetVerifyChecksums(entry.Verify);
    queue.KeepFolderTimes(entry.KeepTimes);
}

} // namespace lumo
