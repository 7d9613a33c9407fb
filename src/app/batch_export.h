#pragma once

// Waiting jobs as independent command lines, so many machines can share a batch: each line
// is one `zentrova-cli encode` with every option and preference spelled out, and the line
// gives back exactly the job of the list (checked by applying it before it is written).

#include <optional>
#include <string>
#include <vector>

#include "app/encoding_job.h"
#include "app/probe_hook.h"
#include "common/preferences.h"

namespace zentrova {

// The arguments after the program name (`encode` first) that make `job` again from its
// source, which `probe` describes. nullopt with the reason in `reason` when the option rules
// give another job back from these flags.
std::optional<std::vector<std::string>> encode_arguments_for(const EncodingJob& job,
                                                             const ProbedSource& probe,
                                                             const Preferences& prefs,
                                                             std::string& reason);

// `text` as one shell word: bare when it holds only safe characters, else in single quotes.
std::string shell_word(const std::string& text);

// The words joined by spaces, each quoted for the shell.
std::string shell_line(const std::string& program, const std::vector<std::string>& arguments);

// Why `job`'s target is not (yet) the finished result of an exported line: empty when it is a
// file that starts as an MPEG stream does and is not older than the source. Targets appear
// only when an encode has succeeded (it writes under a temporary name and renames).
std::string unfinished_target_reason(const EncodingJob& job);

}  // namespace zentrova
