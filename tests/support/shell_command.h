#pragma once

#include <string>

namespace zentrova {

// What a shell command printed (standard output and standard error together) and its exit
// code; -1 when it could not be started or did not exit normally.
struct CommandOutput {
    int status = -1;
    std::string text;
};

// Runs `command` through /bin/sh and waits for it: the tests run our programs and the
// decoders as a user does.
CommandOutput run_command(const std::string& command);

}  // namespace zentrova
