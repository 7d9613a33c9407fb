#pragma once

#include <QTreeWidget>

#include "ui/sort_header.h"

namespace zentrova::ui {

// The job list: report rows with full-row selection that stays visible without focus,
// a sort header, and the keys the window acts on (Insert, Enter, Delete, Escape, Tab),
// which the list takes for itself.
class JobListWidget : public QTreeWidget {
    Q_OBJECT

  public:
    explicit JobListWidget(QWidget* parent = nullptr);

    SortHeader* sort_header() const { return header_; }
    // The texts of a row's cells, for tests and the sort.
    QStringList row_texts(int row) const;

  signals:
    void insert_pressed();
    void enter_pressed();
    void delete_pressed();
    void escape_pressed();
    void tab_pressed();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    SortHeader* header_;
};

}  // namespace zentrova::ui
