#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "app/option_state.h"
#include "app/option_view.h"
#include "ui/control_ids.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace zentrova::ui {

class DialogUnits;
class IconButton;
class UserPrompts;

// The option dialog: shows an OptionState in its controls and forwards every click to the
// option rules, reading the controls into the state before a rule and showing the state
// after it. The rules themselves live in the app layer.
class OptionDialog : public QDialog, public OptionView {
    Q_OBJECT

  public:
    using LogFunction = std::function<void(const std::string&)>;

    // `state` holds the Add or Edit inputs; the dialog opens it (default target, layout).
    OptionDialog(OptionState state, UserPrompts& prompts, LogFunction log,
                 QWidget* parent = nullptr);

    const OptionState& state() const { return state_; }

    // OptionView: warnings, questions and the log pane.
    void warn(const std::string& text) override;
    bool ask_yes_no(const std::string& text) override;
    void log_line(const std::string& text) override;

    // OK: the bit-rate box must hold a whole number, then the rules' confirm().
    void accept() override;

    // The controls, by their layout ids, for tests.
    IconButton* preset_button(int slot) const { return presets_[slot - 1]; }
    IconButton* family_button() const { return family_; }
    IconButton* browse_button() const { return browse_; }
    IconButton* ok_button() const { return ok_; }
    IconButton* cancel_button() const { return cancel_; }
    QCheckBox* vbr_box() const { return vbr_; }
    QCheckBox* video_only_box() const { return video_only_; }
    QLineEdit* kbps_box() const { return kbps_; }
    QLineEdit* output_box() const { return output_; }
    QLabel* rate_label() const { return rate_label_; }
    QComboBox* chroma_list() const { return chroma_; }
    QComboBox* aspect_list() const { return aspect_; }
    QComboBox* dc_list() const { return dc_; }
    QComboBox* audio_list() const { return audio_; }
    QComboBox* frame_rate_list() const { return frame_rate_; }

  private:
    void build();
    void build_paths(const DialogUnits& du);
    void build_profiles(const DialogUnits& du);
    void build_video_controls(const DialogUnits& du);
    void build_audio_and_frame_rate(const DialogUnits& du);
    void connect_controls();
    QLabel* add_label(const QString& text, QRect r, Qt::Alignment align = Qt::AlignLeft);
    // `offset` numbers a run of buttons from one id (the presets).
    IconButton* add_button(ControlId id, int offset, const QString& caption, QRect r, int active,
                           int normal);
    QComboBox* add_list(ControlId id, QRect r);
    void add_group(const QString& title, QRect r);
    void read_state();
    bool read_kbps();
    void show_state();
    void browse();

    OptionState state_;
    UserPrompts& prompts_;
    LogFunction log_;
    QString opened_target_;
    int shown_family_ = -1;

    IconButton* play_source_ = nullptr;
    IconButton* play_target_ = nullptr;
    QLineEdit* input_ = nullptr;
    QLineEdit* output_ = nullptr;
    IconButton* browse_ = nullptr;
    IconButton* family_ = nullptr;
    std::array<IconButton*, 7> presets_{};
    QCheckBox* vbr_ = nullptr;
    QLabel* rate_label_ = nullptr;
    QLineEdit* kbps_ = nullptr;
    QComboBox* chroma_ = nullptr;
    QComboBox* aspect_ = nullptr;
    QComboBox* dc_ = nullptr;
    QCheckBox* video_only_ = nullptr;
    QComboBox* audio_ = nullptr;
    QComboBox* frame_rate_ = nullptr;
    IconButton* ok_ = nullptr;
    IconButton* cancel_ = nullptr;
};

}  // namespace zentrova::ui
