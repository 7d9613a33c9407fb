#pragma once
// The conformance suite needs its decoders: a missing one is a failure, never a skip, so a
// machine without mpg123 cannot report a green run that checked nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zentrova::testing_support {

inline bool tool_on_path(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Records a failure naming the tool when it is not on PATH. Callers stop only the checks
// that need this tool, so the checks of the other decoders still run.
inline bool require_tool(const std::string& name) {
    if (tool_on_path(name)) return true;
    ADD_FAILURE() << name << " is not on PATH: install it (scripts/install-deps.sh)";
    return false;
}

}  // namespace zentrova::testing_support
