// How the transfer runner asks "the target exists already" without waiting: Ask returns at once, and the
// answer comes later through the callback it was handed (a dialog's result, a test's reply). The runner
// asks one question at a time, whatever the number of connections.
#pragma once

#include "session/overwrite_choice.h"

#include <functional>
#include <string>

namespace lumo {

struct ConflictAnswer {
    // ocNewer and ocAllNewer replace only where the file that comes is newer than the target; a file
    // whose time, or whose target's, is not known is asked about.
    TOverwriteChoice choice = TOverwriteChoice::ocSkip;
    std::string path; // ocSaveAs: the path the user entered
};

class OverwriteQuestions {
public:
    virtual ~OverwriteQuestions() = default;
    virtual void Ask(const TransferConflict& conflict, std::function<void(const ConflictAnswer&)> answer) = 0;
};

} // namespace lumo
