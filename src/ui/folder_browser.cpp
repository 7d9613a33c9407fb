/*
 * Runs a modal folder picker. A tree over a file-system model lists only directories, and picking
 * one fills the edit box and enables OK. Typing enables OK when the text is not empty. Accepting
 * runs the output-folder check before it closes. Two free helpers convert between the output file
 * text and the folder the browser starts in or returns.
 */
#include "ui/folder_browser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/folder_checks.h"

namespace zentrova::ui {
namespace {

// Caps both the edit box and the text that accept() takes.
constexpr int kMaxFolderText = 260;

}  // namespace

FolderBrowser::FolderBrowser(const QString& start, OptionView& rules_view, QWidget* parent)
    : QDialog(parent), rules_view_(rules_view), model_(new QFileSystemModel(this)) {
    setWindowTitle("Select Folder");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Current Folder", this));
    edit_ = new QLineEdit(this);
    edit_->setObjectName("folder_edit");
    edit_->setMaxLength(kMaxFolderText);
    layout->addWidget(edit_);

    // Lists directories and drives only, without the "." and ".." entries.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath("/");
    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    // Keeps only the name column; the model's other columns stay hidden.
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->setMinimumSize(320, 300);
    layout->addWidget(tree_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FolderBrowser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FolderBrowser::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FolderBrowser::selection_changed);
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });

    // Runs the selection logic once at construction. If the start path is not in the model, the
    // edit box is cleared and OK is disabled.
    select_folder(start.isEmpty() ? QDir::currentPath() : start);
}

void FolderBrowser::select_folder(const QString& path) {
    const QModelIndex index = model_->index(path);
    if (index.isValid()) {
        tree_->setCurrentIndex(index);
        tree_->scrollTo(index);
        tree_->expand(index);
    }
    selection_changed();
}

void FolderBrowser::selection_changed() {
    const QModelIndex index = tree_->currentIndex();
    const QString path = index.isValid() ? model_->filePath(index) : QString();
    // Only real folders of the file system qualify (an absolute path).
    if (path.startsWith('/')) {
        ok_->setEnabled(true);
        edit_->setText(path);
    } else {
        ok_->setEnabled(false);
        edit_->clear();
    }
}

void FolderBrowser::accept() {
    // While the check refuses, the dialog stays open with focus in the edit box, and chosen_ is
    // set only when the check passes.
    const QString text = edit_->text().left(kMaxFolderText);
    if (check_output_folder(text.toStdString(), rules_view_) != kFolderValid) {
        edit_->setFocus();
        return;
    }
    chosen_ = text;
    QDialog::accept();
}

QString output_text_after_browse(const QString& folder, const QString& old_output) {
    // When old_output has no '/', lastIndexOf gives -1 and the whole text is the name. Folder
    // "/tmp" with "/home/a/clip.mpg" gives "/tmp/clip.mpg"; folder "/" gives "/clip.mpg".
    const QString name = old_output.mid(old_output.lastIndexOf('/') + 1);
    if (folder.endsWith('/')) return folder + name;  // the root
    return folder + '/' + name;
}

QString browse_start_folder(const QString& output_text) {
    // "/home/a/clip.mpg" gives "/home/a", "/clip.mpg" gives "/", and "clip.mpg" gives an empty
    // string, so the browser starts in the current directory.
    const int slash = output_text.lastIndexOf('/');
    if (slash < 0) return {};
    if (slash == 0) return QStringLiteral("/");
    return output_text.left(slash);
}

}  // namespace zentrova::ui
