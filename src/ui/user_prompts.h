#pragma once

#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

namespace zentrova::ui {

enum class MessageKind { Error, Warning, Information };

// Everything the windows ask of the person or hand to the desktop: file choice, message
// boxes, questions, the modal dialogs, opening files and addresses, and the process end.
// The program uses the real dialogs; the GUI tests script the answers.
class UserPrompts {
  public:
    virtual ~UserPrompts() = default;

    // The file-open dialog for a source AVI; empty when cancelled.
    virtual QString choose_source_file(QWidget* parent) = 0;
    // The file-save dialog for a disc image: an .iso for a DVD, a .cue for a Video CD; empty
    // when cancelled.
    virtual QString choose_image_file(QWidget* parent, bool dvd) = 0;
    // A message box titled with the product name.
    virtual void message(QWidget* parent, MessageKind kind, const QString& text) = 0;
    // A Yes/No question with the product name as title; true for Yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& text) = 0;
    // Runs a modal dialog (options, folder browser, About box); true when closed with OK.
    virtual bool run_dialog(QDialog& dialog) = 0;
    // Which of a source's `count` audio streams a job encodes: 0-based, -1 when cancelled.
    virtual int choose_audio_track(QWidget* parent, int count) = 0;
    // Hands a file or an address to the desktop (player, browser).
    virtual void open_url(const QUrl& url) = 0;
};

// The real dialogs and the desktop's services.
class DialogPrompts final : public UserPrompts {
  public:
    QString choose_source_file(QWidget* parent) override;
    QString choose_image_file(QWidget* parent, bool dvd) override;
    void message(QWidget* parent, MessageKind kind, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& text) override;
    bool run_dialog(QDialog& dialog) override;
    int choose_audio_track(QWidget* parent, int count) override;
    void open_url(const QUrl& url) override;
};

}  // namespace zentrova::ui
