/*
 * Builds the modal option dialog at a fixed size in font-relative dialog units, then keeps an
 * OptionState and its controls in step in both directions. Every rule-bearing handler follows one
 * path: read_state copies the lists and the bit-rate box into state_, an app-layer rule changes
 * state_, and show_state rewrites every control from state_. show_state writes the lists and check
 * boxes under signal blockers, so showing a state never re-runs a handler. OK re-reads all
 * controls, insists on a whole-number bit rate and lets confirm() veto closing. Warnings,
 * questions and log lines that the rules raise go through UserPrompts and the log function.
 */
#include "ui/option_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QUrl>

#include "app/preset_table.h"
#include "ui/dialog_units.h"
#include "ui/etched_line.h"
#include "ui/folder_browser.h"
#include "ui/icon_button.h"
#include "ui/icon_resources.h"
#include "ui/user_prompts.h"

namespace zentrova::ui {
namespace {

// Shade that every IconButton made by add_button shows behind its active icon.
const QColor kHoverBackground(220, 220, 220);

QString text_of(std::string_view text) {
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Replaces the list's entries in the given order, so an entry's position is the index that the
// state stores for it.
void fill(QComboBox* list, std::span<const std::string_view> entries) {
    list->clear();
    for (std::string_view entry : entries) list->addItem(text_of(entry));
}

// An index outside 0..count-1 falls back to the first entry: -1, or 5 on a three-entry list, both
// select entry 0. Signals are blocked so selecting from the state does not fire the list's own
// handler.
void select(QComboBox* list, int index) {
    QSignalBlocker block(list);
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
}

}  // namespace

OptionDialog::OptionDialog(OptionState state, UserPrompts& prompts, LogFunction log,
                           QWidget* parent)
    : QDialog(parent), state_(std::move(state)), prompts_(prompts), log_(std::move(log)) {
    setWindowTitle("Option");
    setModal(true);
    // The controls must exist before anything is shown, because show_state dereferences every
    // control pointer.
    build();
    open_options(state_);
    // Taken after open_options, so the target play button keeps opening the target the dialog was
    // opened with, even after the output box is edited.
    opened_target_ = QString::fromStdString(state_.target_path);
    output_->setText(opened_target_);
    input_->setText(QString::fromStdString(state_.source_path));
    // Runs last, so the first picture of the controls is the opened state, including the first
    // fill of the aspect list.
    show_state();
}

void OptionDialog::build() {
    const DialogUnits du(font());
    // 263 by 313 dialog units, converted to pixels through the dialog's font, so the whole layout
    // scales with the font.
    setFixedSize(du.size(263, 313));
    build_paths(du);
    build_profiles(du);
    build_video_controls(du);
    build_audio_and_frame_rate(du);
    connect_controls();
}

QLabel* OptionDialog::add_label(const QString& text, QRect r, Qt::Alignment align) {
    auto* l = new QLabel(text, this);
    l->setGeometry(r.adjusted(0, -2, 8, 2));  // room for the font's descent
    // The label is made 4 pixels taller than its rectangle, and vertical centring keeps the text
    // where the layout put it.
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

IconButton* OptionDialog::add_button(ControlId id, int offset, const QString& caption, QRect r,
                                     int active, int normal) {
    auto* b = new IconButton(caption, this);
    // The id plus offset gives each of the seven preset buttons its own object name, although they
    // share one ControlId.
    b->setObjectName(object_name(id, offset));
    b->setGeometry(r);
    b->set_icons(active, normal);
    b->set_active_background(kHoverBackground);
    return b;
}

QComboBox* OptionDialog::add_list(ControlId id, QRect r) {
    auto* c = new QComboBox(this);
    c->setObjectName(object_name(id));
    c->setGeometry(r);
    return c;
}

void OptionDialog::add_group(const QString& title, QRect r) {
    auto* g = new QGroupBox(title, this);
    g->setGeometry(r);
    // Sends the frame to the back of the sibling stack, so it never covers the controls laid out
    // inside it.
    g->lower();
}

// Input and output paths with their play buttons, and the output folder's browse button.
void OptionDialog::build_paths(const DialogUnits& du) {
    add_label("Input :", du.rect(5, 11, 29, 8), Qt::AlignRight);
    play_source_ = add_button(ControlId::play_source, 0, ">", du.rect(36, 8, 17, 14),
                              icon_id::kPlaySourceActive, icon_id::kPlaySource);
    // Only the icons show; the ">" caption is never drawn.
    play_source_->set_show_text(false);
    input_ = new QLineEdit(this);
    input_->setGeometry(du.rect(54, 8, 191, 14));
    // The source path is shown but not editable; the source play button reads state_.source_path
    // rather than this box.
    input_->setReadOnly(true);
    input_->setMaxLength(255);

    add_label("Output :", du.rect(5, 27, 29, 8), Qt::AlignRight);
    play_target_ = add_button(ControlId::play_target, 0, ">", du.rect(36, 24, 17, 14),
                              icon_id::kPlayTargetActive, icon_id::kPlayTarget);
    play_target_->set_show_text(false);
    output_ = new QLineEdit(this);
    // Only the output box gets an object name; its text is read back by accept and browse.
    output_->setObjectName(object_name(ControlId::target_name));
    output_->setGeometry(du.rect(54, 24, 177, 14));
    browse_ = add_button(ControlId::browse, 0, QString(), du.rect(233, 24, 12, 14),
                         icon_id::kAddActive, icon_id::kAdd);
    browse_->set_tooltip("Browse for the output folder");
    (new EtchedLine(this))->setGeometry(du.rect(7, 43, 249, 8));
}

// The family button and the seven preset buttons of the family shown.
void OptionDialog::build_profiles(const DialogUnits& du) {
    add_group("Profile management", du.rect(7, 52, 121, 205));
    family_ = add_button(ControlId::family, 0, QString(), du.rect(14, 66, 107, 20),
                         icon_id::kFamilyMpeg1Active, icon_id::kFamilyMpeg1);
    (new EtchedLine(this))->setGeometry(du.rect(15, 89, 107, 8));
    // Button i stands for preset slot i + 1: the third button (i = 2) applies slot 3, and
    // show_state latches presets_[slot - 1].
    for (int i = 0; i < 7; ++i) {
        presets_[i] = add_button(ControlId::first_preset, i, QString(),
                                 du.rect(14, 101 + 21 * i, 107, 20), 0, 0);
        // The preset buttons start with no icons (0, 0); show_state sets their captions and icons
        // from the current family.
        connect(presets_[i], &QPushButton::clicked, this, [this, i] {
            read_state();
            apply_preset(state_, i + 1, *this);
            show_state();
        });
    }
}

// The video bit rate, chroma format, aspect ratio and DC precision.
void OptionDialog::build_video_controls(const DialogUnits& du) {
    add_group("Video Bitrate", du.rect(135, 51, 121, 51));
    vbr_ = new QCheckBox("Enable VBR", this);
    vbr_->setObjectName(object_name(ControlId::vbr));
    // Widened by 20 pixels and grown 2 pixels up and down, so the check box's caption is not
    // clipped.
    vbr_->setGeometry(du.rect(149, 66, 54, 10).adjusted(0, -2, 20, 2));
    rate_label_ = add_label("CBR : ", du.rect(149, 84, 19, 8));
    rate_label_->setObjectName(object_name(ControlId::rate_label));
    kbps_ = new QLineEdit(this);
    kbps_->setObjectName(object_name(ControlId::kbps));
    kbps_->setGeometry(du.rect(170, 80, 52, 14));
    add_label("KBit/Sec", du.rect(224, 84, 28, 8));

    add_label("Chroma Format : ", du.rect(140, 110, 55, 8));
    chroma_ = add_list(ControlId::chroma, du.rect(170, 119, 52, 14));
    // Chroma, DC precision, audio and frame-rate entries are fixed and filled once here. The
    // aspect list is not, because its entries depend on the family, so show_state fills it.
    fill(chroma_, zentrova::chroma_list());
    add_label("Aspect Ratio : ", du.rect(140, 140, 49, 8));
    aspect_ = add_list(ControlId::aspect, du.rect(170, 150, 52, 14));
    add_label("Intra DC Precision : ", du.rect(140, 171, 66, 8));
    dc_ = add_list(ControlId::dc_precision, du.rect(170, 180, 52, 14));
    fill(dc_, zentrova::dc_precision_list());
    // The closed lists are narrow; their drop-downs show the whole entries.
    for (QComboBox* wide : {aspect_, chroma_, dc_}) wide->view()->setMinimumWidth(du.x(110));
}

// Video only and the audio bit rate, the frame rate, and OK and Cancel.
void OptionDialog::build_audio_and_frame_rate(const DialogUnits& du) {
    add_group("Audio Bitrate", du.rect(135, 203, 121, 54));
    video_only_ = new QCheckBox("Video Only", this);
    video_only_->setObjectName(object_name(ControlId::video_only));
    video_only_->setGeometry(du.rect(149, 218, 52, 10).adjusted(0, -2, 20, 2));
    audio_ = add_list(ControlId::audio_rate, du.rect(170, 233, 52, 14));
    fill(audio_, zentrova::audio_bit_rate_list());
    add_label("KBit/Sec", du.rect(224, 237, 28, 8));

    add_label("Frame Rate : ", du.rect(14, 266, 44, 8));
    frame_rate_ = add_list(ControlId::frame_rate, du.rect(58, 265, 187, 14));
    fill(frame_rate_, zentrova::frame_rate_list());
    (new EtchedLine(this))->setGeometry(du.rect(7, 281, 249, 8));

    ok_ = add_button(ControlId::ok, 0, "OK", du.rect(141, 291, 50, 14), icon_id::kOk, icon_id::kOk);
    // Enter in the dialog presses OK, which goes through the validating accept.
    ok_->setDefault(true);
    cancel_ = add_button(ControlId::cancel, 0, "Cancel", du.rect(195, 291, 50, 14),
                         icon_id::kCancel, icon_id::kCancel);
}

// Every control's click goes to its rule, between reading the controls and showing the state.
void OptionDialog::connect_controls() {
    // accept is virtual, so this reaches the override that validates the bit rate and asks
    // confirm().
    connect(ok_, &QPushButton::clicked, this, &OptionDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &OptionDialog::reject);
    connect(play_source_, &QPushButton::clicked, this, [this] {
        // Plays the source through the prompts object as a local-file URL built from the state's
        // source path.
        prompts_.open_url(QUrl::fromLocalFile(QString::fromStdString(state_.source_path)));
    });
    connect(play_target_, &QPushButton::clicked, this,
            [this] { prompts_.open_url(QUrl::fromLocalFile(opened_target_)); });
    connect(browse_, &QPushButton::clicked, this, &OptionDialog::browse);
    connect(family_, &QPushButton::clicked, this, [this] {
        read_state();
        // The dialog is passed as the OptionView, so the rule can warn, ask or log through it.
        toggle_family(state_, *this);
        show_state();
    });
    // clicked fires only for a user's click, not for setChecked in show_state.
    connect(vbr_, &QCheckBox::clicked, this, [this] {
        read_state();
        toggle_vbr(state_);  // flips `vbr` itself
        show_state();
    });
    connect(video_only_, &QCheckBox::clicked, this, [this](bool checked) {
        read_state();
        // read_state does not read the check boxes, so the new value is taken from the signal's
        // argument before the rule runs.
        state_.video_only = checked ? 1 : 0;
        toggle_video_only(state_);
        show_state();
    });
    // currentIndexChanged also fires on programmatic changes, which is why show_state selects this
    // list under a signal blocker.
    connect(frame_rate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        read_state();
        state_.frame_rate_index = index;
        frame_rate_changed(state_, *this);
        show_state();
    });
    // The index is set again after read_state, so the rule is sure to see the index the signal
    // reported.
    connect(dc_, &QComboBox::currentIndexChanged, this, [this](int index) {
        read_state();
        state_.dc_index = index;
        dc_precision_changed(state_);
        show_state();
    });
}

void OptionDialog::read_state() {
    // The check boxes are rule inputs of their own handlers; the lists and the bit-rate box
    // are read here so a rule works on what the person sees.
    read_kbps();
    // All five list indexes are copied, so a rule sees every list as it is on screen, not as last
    // shown.
    state_.chroma_index = chroma_->currentIndex();
    state_.aspect_index = aspect_->currentIndex();
    state_.dc_index = dc_->currentIndex();
    state_.audio_index = audio_->currentIndex();
    state_.frame_rate_index = frame_rate_->currentIndex();
}

// Parses the box into a temporary first. On a failed parse, state_.kbps keeps its last value and
// the error text is dropped; read_state does not look at the result, so a rule then works on the
// last good rate.
bool OptionDialog::read_kbps() {
    int32_t kbps = 0;
    std::string error;
    if (!parse_kbps_text(kbps_->text().toStdString(), kbps, error)) return false;
    state_.kbps = kbps;
    return true;
}

// Rewrites every control from state_. It is the only place that sets the family and preset
// captions, icons and latches, and the enabled state of each control.
void OptionDialog::show_state() {
    const OptionState& s = state_;
    const IconPair family_pair = family_icons(s.family);
    family_->setText(text_of(family_caption(s.family)));
    family_->set_icons(family_pair.active, family_pair.normal);
    // Slots run 1..7 onto presets_[0..6]. Only the button whose slot equals s.slot is latched, so
    // a slot outside 1..7 leaves all seven unlatched.
    for (int slot = 1; slot <= 7; ++slot) {
        IconButton* b = presets_[slot - 1];
        const Preset& p = preset(s.family, slot);
        const IconPair pair = preset_icons(s.family, slot);
        b->setText(text_of(p.caption));
        // The tooltip is turned on only when the preset has tooltip text.
        b->set_tooltip(text_of(p.tooltip), !p.tooltip.empty());
        b->set_icons(pair.active, pair.normal);
        if (slot == s.slot)
            b->latch();
        else
            b->unlatch();
    }
    {
        // Blocked so that writing the check state cannot reach the check box's handlers.
        QSignalBlocker block(vbr_);
        vbr_->setChecked(s.vbr != 0);
    }
    vbr_->setEnabled(s.enabled.vbr_box);
    // With an average rate, VBR on and the MPEG-2 family, the label reads "AVG : " and the box is
    // enabled even when enabled.kbps_box is false. In every other case the state's own label text
    // is shown.
    const bool average = s.kbps_is_average && s.vbr && s.family == kFamilyMpeg2;
    rate_label_->setText(average ? QString("AVG : ") : QString::fromStdString(s.rate_label));
    kbps_->setText(QString::number(s.kbps));
    kbps_->setEnabled(s.enabled.kbps_box || average);

    // shown_family_ starts at -1, so the first call always fills the list. Later calls refill only
    // when the family changes, and the blocker keeps the clear and re-add from firing signals.
    if (shown_family_ != s.family) {
        QSignalBlocker block(aspect_);
        fill(aspect_, zentrova::aspect_list(s.family));
        shown_family_ = s.family;
    }
    // Selected after any refill of the aspect list, so the stored index is applied to the new
    // entries.
    select(chroma_, s.chroma_index);
    chroma_->setEnabled(s.enabled.chroma_list);
    select(aspect_, s.aspect_index);
    select(dc_, s.dc_index);
    dc_->setEnabled(s.enabled.dc_list);
    {
        QSignalBlocker block(video_only_);
        video_only_->setChecked(s.video_only != 0);
    }
    select(audio_, s.audio_index);
    audio_->setEnabled(s.enabled.audio_list);
    select(frame_rate_, s.frame_rate_index);
    frame_rate_->setEnabled(s.enabled.frame_rate_list);
    // QComboBox's default model is a QStandardItemModel, so each frame-rate entry can be greyed
    // out individually when frame_rate_offered rejects it for this state.
    if (auto* rates = qobject_cast<QStandardItemModel*>(frame_rate_->model())) {
        for (int i = 0; i < rates->rowCount(); ++i)
            if (QStandardItem* item = rates->item(i))
                item->setEnabled(zentrova::frame_rate_offered(s, i));
    }
}

void OptionDialog::browse() {
    // The folder browser starts from a folder derived from the current output text and is parented
    // to this dialog.
    FolderBrowser browser(browse_start_folder(output_->text()), *this, this);
    // A cancelled browser leaves the output box as it was.
    if (!prompts_.run_dialog(browser)) return;
    // The new text is computed from the chosen folder together with the old text.
    output_->setText(output_text_after_browse(browser.chosen_folder(), output_->text()));
}

void OptionDialog::accept() {
    // The target path is stored before the bit rate is checked, so it is kept even when the dialog
    // stays open.
    state_.target_path = output_->text().toStdString();
    int32_t kbps = 0;
    std::string error;
    if (!parse_kbps_text(kbps_->text().toStdString(), kbps, error)) {
        warn(error);
        // On a bad bit rate the dialog stays open with the box focused and its text selected,
        // ready to be retyped.
        kbps_->setFocus();
        kbps_->selectAll();
        return;
    }
    state_.kbps = kbps;
    state_.chroma_index = chroma_->currentIndex();
    state_.aspect_index = aspect_->currentIndex();
    state_.dc_index = dc_->currentIndex();
    state_.audio_index = audio_->currentIndex();
    state_.frame_rate_index = frame_rate_->currentIndex();
    // VBR is not re-read here; its value in state_ is the one its click handler's rule left.
    state_.video_only = video_only_->isChecked() ? 1 : 0;
    // confirm() can still keep the dialog open, for example after asking through ask_yes_no.
    if (!confirm(state_, *this)) return;
    // Closes the dialog with the Accepted result; the caller then reads state().
    QDialog::accept();
}

void OptionDialog::warn(const std::string& text) {
    prompts_.message(this, MessageKind::Warning, QString::fromStdString(text));
}

bool OptionDialog::ask_yes_no(const std::string& text) {
    return prompts_.ask_yes_no(this, QString::fromStdString(text));
}

void OptionDialog::log_line(const std::string& text) {
    // With no log function set, log lines are dropped.
    if (log_) log_(text);
}

}  // namespace zentrova::ui
