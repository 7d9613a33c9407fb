#pragma once

#include <QDialog>

#include "common/preferences.h"

class QCheckBox;
class QComboBox;

namespace zentrova {

// Options > Preferences: the program-wide choices beyond the option dialog (colour range,
// picture scaling, DVD audio, video quality, two-pass variable rate, verifying each output).
// The window stores them in the preferences file next to the batch list; command-line flags
// override the same file for one run.
class PreferencesDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit PreferencesDialog(const Preferences& prefs, QWidget* parent = nullptr);

    // The choices as the controls show them now.
    Preferences preferences() const;

    QComboBox* colour_range_list() const { return colour_range_; }
    QComboBox* scale_list() const { return scale_; }
    QComboBox* dvd_audio_list() const { return dvd_audio_; }
    QCheckBox* verify_output_box() const { return verify_output_; }
    QComboBox* quality_list() const { return quality_; }
    QCheckBox* two_pass_box() const { return two_pass_; }

  private:
    Preferences base_;  // keys this dialog does not show keep their values
    QComboBox* colour_range_ = nullptr;
    QComboBox* scale_ = nullptr;
    QComboBox* dvd_audio_ = nullptr;
    QCheckBox* verify_output_ = nullptr;
    QComboBox* quality_ = nullptr;
    QCheckBox* two_pass_ = nullptr;
};

}  // namespace zentrova
