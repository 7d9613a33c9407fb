#pragma once

#include <string>

namespace zentrova {

// What the option rules need from the dialog that shows them: warning boxes titled with
// the product name, Yes/No questions, and the main window's log pane.
class OptionView {
  public:
    virtual ~OptionView() = default;
    virtual void warn(const std::string& text) = 0;
    virtual bool ask_yes_no(const std::string& text) = 0;
    virtual void log_line(const std::string& text) = 0;
};

}  // namespace zentrova
