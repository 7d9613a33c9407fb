#include "cli/probe_command.h"

#include <iostream>
#include <ostream>

#include "app/source_probe.h"

namespace zentrova::cli {

namespace {

class StreamReporter final : public Reporter {
  public:
    StreamReporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void error(std::string_view text) override { err_ << text << '\n'; }
    void log(std::string_view text) override { out_ << text << '\n'; }
    void progress(int) override {}

  private:
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace

int run_probe_command(const std::string& path, std::ostream& out, std::ostream& err) {
    StreamReporter reporter(out, err);
    SourceProbe probe;
    std::string reason;
    const bool usable = probe_source_with_reason(path, probe, reporter, reason);
    out.flush();
    if (!usable) {
        err << "zentrova-cli: " << reason << '\n';
        return 1;
    }
    return 0;
}

int run_probe_command(const std::string& path) {
    return run_probe_command(path, std::cout, std::cerr);
}

}  // namespace zentrova::cli
