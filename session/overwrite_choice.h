// The answers to "the target exists already": what the overwrite question returns and the transfer queue acts
// on. The values are the tags of the question's buttons and are compared as numbers.
#pragma once

#include <cstdint>

namespace lumo {

enum TOverwriteChoice : std::int32_t {
    ocOverwrite = 0, // transfer this file, replacing the target
    ocAll = 1,       // replace this and every further existing target of the set
    ocSkip = 2,      // leave this file out
    ocCancel = 3,    // transfer nothing more of the set
    ocSaveAs = 4,    // transfer this file to the path the user entered
    ocResume = 5,    // continue the existing target
};

} // namespace lumo
