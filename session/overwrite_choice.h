// The answer to "the target of this transfer exists already": asked by the transfer queue before such a
// file, answered by the overwrite dialog. The values are the dialog's button tags and never change.
#pragma once

#include <cstdint>

namespace lumo {

enum class TOverwriteChoice : std::int32_t {
    ocOverwrite = 0, // transfer this file and replace the target
    ocAll = 1,       // replace this and every further existing target of the set without asking
    ocSkip = 2,      // do not transfer this file; ask about the next one
    ocCancel = 3,    // transfer nothing more of the set
    ocSaveAs = 4,    // transfer this file to the path the user entered
    ocResume = 5,    // continue the existing target instead of replacing it
};

} // namespace lumo
