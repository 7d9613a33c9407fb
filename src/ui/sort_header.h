#pragma once

#include <QHeaderView>

namespace zentrova::ui {

// The job list's header: the sorted column carries an up or down arrow at its right end.
class SortHeader : public QHeaderView {
    Q_OBJECT

  public:
    explicit SortHeader(QWidget* parent = nullptr);

    void set_sort_column(int column, bool ascending);
    int sort_column() const { return sort_column_; }
    bool ascending() const { return ascending_; }

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;

  private:
    int sort_column_ = -1;
    bool ascending_ = true;
};

}  // namespace zentrova::ui
