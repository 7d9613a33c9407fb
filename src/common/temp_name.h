#pragma once

#include <string>
#include <string_view>

namespace zentrova {

// The folder of temporary streams, with its trailing separator: $TMPDIR when it names a
// folder, else /tmp.
std::string temp_directory();

// A new temporary file "<folder>/zentrova-<prefix>-XXXXXX", created empty and exclusively
// (mode 0600), so processes running at once never share a name; it is registered for removal
// on every way out of the program. Empty when no file could be made (errno says why).
std::string make_temp_name(std::string_view prefix);

// A new file beside `target` (".<name>.XXXXXX.part" in the target's folder), created
// exclusively with the mode a new file gets, and registered like a temporary: the job writes
// its stream there and renames it over the target when it succeeds, so a failure never leaves
// a partial file under the target's name. Empty with the system's reason when it cannot be
// made.
std::string make_target_temp_name(const std::string& target, std::string& reason);

// Removes a registered temporary file (any file) and forgets it.
void remove_temp_file(const std::string& name);
// Forgets a registered file without removing it (renamed into place).
void forget_temp_file(const std::string& name);
// Removes every registered file: the last step before the program ends unplanned (a second
// interrupt). Takes the registry's lock; not for signal handlers.
void remove_all_temp_files();
// Removes the files in `folder` named `prefix`...`suffix` that a process which is gone left
// behind (killed before it could clean up): a living process holds a lock on each of its
// temporaries; files of another user and files younger than a minute are left alone. The
// number removed.
int remove_abandoned_temp_files(const std::string& folder, std::string_view prefix,
                                std::string_view suffix);
// The same for the ".<name>.XXXXXX.part" files beside `target`.
int remove_abandoned_target_temp_files(const std::string& target);
// How many files are registered (tests).
std::size_t registered_temp_file_count();

}  // namespace zentrova
