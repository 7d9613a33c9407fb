/*
 * Shows the program-wide encoding preferences in a form of lists and check boxes, with an
 * explanatory note and OK and Cancel buttons. The constructor sets each control from the given
 * Preferences. preferences() later builds a new value from the controls over a copy of the
 * original, so fields without a control pass through unchanged.
 */
#include "ui/preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zentrova {

PreferencesDialog::PreferencesDialog(const Preferences& prefs, QWidget* parent)
    : QDialog(parent), base_(prefs) {
    setWindowTitle("Preferences");
    auto* form = new QFormLayout;

    colour_range_ = new QComboBox(this);
    // Entries are added in order, so each list's index doubles as the enum value: the cast to int
    // here and back to the enum in preferences() relies on both orders matching.
    colour_range_->addItem("Studio range, as players expect (Y 16-235)");
    colour_range_->addItem("Full range (Y 0-255)");
    colour_range_->setCurrentIndex(static_cast<int>(prefs.colour_range));
    form->addRow("&Colour range:", colour_range_);

    scale_ = new QComboBox(this);
    scale_->addItem("Off: keep the source size");
    scale_->addItem("Fit into the preset's frame (black bars)");
    scale_->addItem("Crop to fill the preset's frame");
    scale_->setCurrentIndex(static_cast<int>(prefs.scale));
    form->addRow("&Scaling:", scale_);

    dvd_audio_ = new QComboBox(this);
    dvd_audio_->addItem("MPEG-1 Layer II, 48 kHz");
    dvd_audio_->addItem("LPCM, 48 kHz 16-bit stereo");
    dvd_audio_->setCurrentIndex(static_cast<int>(prefs.dvd_audio));
    form->addRow("&DVD audio:", dvd_audio_);

    // The check box's caption fills the form row, and the row label names the setting.
    verify_output_ = new QCheckBox("Check each &output file when its job finishes", this);
    verify_output_->setChecked(prefs.verify_output);
    form->addRow("Verify:", verify_output_);
    quality_ = new QComboBox(this);
    quality_->addItem("Standard (fastest)");
    quality_->addItem("High (motion search, scene cuts, look-ahead rate control)");
    quality_->setCurrentIndex(static_cast<int>(prefs.video_quality));
    form->addRow("Video &quality:", quality_);

    two_pass_ = new QCheckBox("VBR in two passes: the job's bit rate is the average", this);
    two_pass_->setChecked(prefs.two_pass);
    form->addRow("&Two-pass VBR:", two_pass_);

    // The note is a word-wrapped plain label and does not change any value.
    auto* note = new QLabel(
        "These choices apply to every job when it is encoded. zentrova-cli reads them too; "
        "its flags (--full-range, --scale, --dvd-audio, --quality, --two-pass) override them for "
        "one "
        "run.",
        this);
    note->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The button box's OK and Cancel map straight onto QDialog's accept and reject; nothing is
    // validated, since every control holds a valid choice.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
}

Preferences PreferencesDialog::preferences() const {
    // Fields of base_ without a control keep their original values, and the six shown fields are
    // overwritten from the controls.
    Preferences p = base_;
    p.colour_range = static_cast<ColourRange>(colour_range_->currentIndex());
    p.scale = static_cast<ScaleMode>(scale_->currentIndex());
    p.dvd_audio = static_cast<DvdAudio>(dvd_audio_->currentIndex());
    p.verify_output = verify_output_->isChecked();
    p.video_quality = static_cast<VideoQuality>(quality_->currentIndex());
    p.two_pass = two_pass_->isChecked();
    return p;
}

}  // namespace zentrova
