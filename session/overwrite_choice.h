// The answer to "the target of this transfer exists already": asked by the transfer queue before such a
// file, answered by the overwrite dialog. The values are the dialog's button tags and never change.
#pragma once

#include "session/file_facts.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

enum class TOverwriteChoice : std::int32_t {
    ocOverwrite = 0, // transfer this file and replace the target
    ocAll = 1,       // replace this and every further existing target of the set without asking
    ocSkip = 2,      // do not transfer this file; ask about the next one
    ocCancel = 3,    // transfer nothing more of the set
    ocSaveAs = 4,    // transfer this file to the path the user entered
    ocResume = 5,    // continue the existing target instead of replacing it
    ocNewer = 6,     // replace this target only if the file that comes is newer; otherwise skip it
    ocAllNewer = 7,  // the same for this and every further existing target of the set, without asking
};

// What the question says of the existing target, beside its path. Paths are bytes.
struct TransferConflict {
    std::string path;           // the target that exists
    bool isLink = false;        // it is a symbolic link (never written through: an answer replaces the link)
    std::string linkTarget;     // where the link points, as it holds it
    std::string partPath;       // not empty: what an earlier download left beside it, which Resume continues
    bool resumeRefused = false; // a Resume of it was refused: the copy is not the other file's beginning
    FileFacts source;           // the file that would replace it
    FileFacts target;           // the target itself (a link: what it points to)

    // Resume continues a part, or the target itself unless it is a link, and not where it was refused.
    bool ResumeOffered() const { return !resumeRefused && (!partPath.empty() || !isLink); }
    // Whether the file that comes is newer than the target; none where either time is unknown, and then
    // "if newer" is neither offered nor decided: the question is asked.
    std::optional<bool> SourceIsNewer() const {
        if (!source.minute || !target.minute)
            return std::nullopt;
        return *source.minute > *target.minute;
    }
};

} // namespace lumo
