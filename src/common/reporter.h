#pragma once

#include <atomic>
#include <string_view>

namespace zentrova {

// The three report channels an engine talks back through. Implementations deliver each
// call before returning (the worker waits until the UI side has taken the text), so an
// error box shown for a running stage holds that stage until it is closed.
class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void error(std::string_view text) = 0;
    virtual void log(std::string_view text) = 0;
    virtual void progress(int percent) = 0;
    // A developer's detail: dropped unless the front end logs at debug level.
    virtual void debug(std::string_view) {}
};

// Process-wide stop request: written by the UI side, polled by the engines without a lock.
using AbortFlag = std::atomic<int>;

// A reporter that drops everything; handy for tools and tests that only want results.
class NullReporter final : public Reporter {
  public:
    void error(std::string_view) override {}
    void log(std::string_view) override {}
    void progress(int) override {}
};

}  // namespace zentrova
