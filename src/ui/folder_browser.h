#pragma once

#include <QDialog>

#include "app/option_view.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace zentrova::ui {

// The output-folder browser: the prompt "Current Folder", an edit box above the folder
// tree, OK enabled only for a real file-system folder (or typed text). OK runs the output
// folder check and stays open while it refuses.
class FolderBrowser : public QDialog {
    Q_OBJECT

  public:
    // `start` is the folder to select at first; empty means the current directory.
    FolderBrowser(const QString& start, OptionView& rules_view, QWidget* parent = nullptr);

    QString chosen_folder() const { return chosen_; }
    QLineEdit* edit_box() const { return edit_; }
    QTreeView* tree() const { return tree_; }
    QPushButton* ok_button() const { return ok_; }
    // Selects a folder in the tree as a click would.
    void select_folder(const QString& path);

    void accept() override;

  private:
    void selection_changed();

    OptionView& rules_view_;
    QFileSystemModel* model_;
    QLineEdit* edit_;
    QTreeView* tree_;
    QPushButton* ok_;
    QString chosen_;
};

// The output text after browsing: the folder, a "/" unless the folder is the root, and
// the old text's file name and extension.
QString output_text_after_browse(const QString& folder, const QString& old_output);
// The folder the browser starts in: the output text's folder without its trailing "/".
QString browse_start_folder(const QString& output_text);

}  // namespace zentrova::ui
