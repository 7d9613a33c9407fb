/*
 * Implements the prompts with Qt's static dialogs and QDesktopServices. Each call is modal and
 * returns the person's answer directly, and the message boxes and questions take the product name
 * as their title.
 */
#include "ui/user_prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "ui/product.h"

namespace zentrova::ui {

QString DialogPrompts::choose_source_file(QWidget* parent) {
    // Both spellings of the extension are listed so files named .AVI also match where pattern
    // matching is case-sensitive.
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        "AVI files (*.avi *.AVI);;All files (*)", nullptr,
                                        QFileDialog::ReadOnly);
}

QString DialogPrompts::choose_image_file(QWidget* parent, bool dvd) {
    return QFileDialog::getSaveFileName(parent, dvd ? "DVD image" : "Video CD image", QString(),
                                        dvd ? "DVD image (*.iso)" : "Video CD cue sheet (*.cue)");
}

void DialogPrompts::message(QWidget* parent, MessageKind kind, const QString& text) {
    switch (kind) {
        case MessageKind::Error:
            QMessageBox::critical(parent, kProductName, text);
            break;
        case MessageKind::Warning:
            QMessageBox::warning(parent, kProductName, text);
            break;
        case MessageKind::Information:
            QMessageBox::information(parent, kProductName, text);
            break;
    }
}

bool DialogPrompts::ask_yes_no(QWidget* parent, const QString& text) {
    // No is the default button, so pressing Enter answers No, and any result other than Yes
    // returns false.
    return QMessageBox::question(parent, kProductName, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool DialogPrompts::run_dialog(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}

int DialogPrompts::choose_audio_track(QWidget* parent, int count) {
    QStringList tracks;
    // Labels count from 1 for the person, while the returned index counts from 0.
    for (int i = 1; i <= count; ++i) tracks << QString("Audio track %1").arg(i);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        parent, kProductName, "The source has several audio tracks. Encode:", tracks, 0, false,
        &ok);
    // The list is not editable, so the chosen label is always one of these and maps back by
    // position: "Audio track 2" returns 1, and cancelling gives -1.
    return ok ? static_cast<int>(tracks.indexOf(chosen)) : -1;
}

void DialogPrompts::open_url(const QUrl& url) {
    QDesktopServices::openUrl(url);  // the result is ignored, as for any shell "open"
}

}  // namespace zentrova::ui
