// The answer to "the target of this transfer exists already": asked by the transfer queue before such a
// file, answered by the overwrite dialog. The values are the dialog's button tags and never change.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

enum class TOverwriteChoice : std::int32_t {
    ocOverwrite = 0, // transfer this file and replace the target
    ocAll = 1,       // replace this and every further existing target of the set without asking
    ocSkip = 2,      // do not transfer this file; ask about the next one
    ocCancel = 3,    // transfer nothing more of the set
    ocSaveAs = 4,    // transfer this file to the path the user entered
    ocResume = 5,    // continue the existing target instead of replacing it
};

// What the question says of the existing target, beside its path. Paths are bytes.
struct TransferConflict {
    std::string path;           // the target that exists
    bool isLink = false;        // it is a symbolic link (never written through: an answer replaces the link)
    std::string linkTarget;     // where the link points, as it holds it
    std::string partPath;       // not empty: what an earlier download left beside it, which Resume continues
    bool resumeRefused = false; // a Resume of it was refused: the copy is not the other file's beginning

    // Resume continues a part, or the target itself unless it is a link, and not where it was refused.
    bool ResumeOffered() const { return !resumeRefused && (!partPath.empty() || !isLink); }
};

} // namespace lumo
