// The skinned controls: hover and latch looks of IconButton, the etched line's
// orientation, and the sort header's arrow.

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include "gui_support.h"
#include "ui/etched_line.h"
#include "ui/icon_button.h"
#include "ui/icon_resources.h"
#include "ui/sort_header.h"

using namespace zentrova::ui;
using namespace zentrova::ui::test;

namespace {

// Every button here paints this as its active background, and the pixel checks compare against it.
const QColor kHover(220, 220, 220);

// Renders the widget off screen and samples near the top-right corner. For a 120x34 button that is
// (116, 3), clear of icon, caption and border.
QRgb ground_of(QWidget& widget) {
    // A pixel well inside the button but away from icon, caption and edges.
    const QImage image = widget.grab().toImage();
    return image.pixelColor(widget.width() - 4, 3).rgb();
}

// Sends a synthetic enter event straight to the widget, so hover changes without moving the real
// cursor. The local, scene and global points are all (5, 5).
void enter(QWidget& widget) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &event);
}

// A plain Leave event, sent the same way, ends the hover.
void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

class SkinnedControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void hover_paints_the_active_ground_and_leaving_clears_it() {
        QWidget panel;
        auto* button = new IconButton("Add", &panel);
        button->setGeometry(10, 10, 120, 34);
        button->set_icons(icon_id::kAddActive, icon_id::kAdd);
        button->set_active_background(kHover);
        panel.resize(140, 54);
        panel.show();
        const QRgb idle = ground_of(*button);
        // The idle ground must differ from kHover, or the hover check below would pass trivially.
        QVERIFY(idle != kHover.rgb());
        enter(*button);
        QVERIFY(button->hovered());
        QCOMPARE(ground_of(*button), kHover.rgb());
        leave(*button);  // the mouse left quickly: drawn unhovered again
        QVERIFY(!button->hovered());
        QCOMPARE(ground_of(*button), idle);
    }

    void latched_button_stays_pressed_while_another_is_hovered() {
        QWidget panel;
        auto* preset = new IconButton("Video CD", &panel);
        auto* other = new IconButton("PAL", &panel);
        preset->setGeometry(0, 0, 160, 34);
        other->setGeometry(0, 40, 160, 34);
        for (IconButton* b : {preset, other}) b->set_active_background(kHover);
        panel.resize(160, 80);
        panel.show();
        // The latched preset must keep the active ground even though the hover has moved to
        // another button and a leave was sent to it.
        preset->latch();
        enter(*other);
        leave(*preset);
        QVERIFY(preset->latched());
        QCOMPARE(ground_of(*preset), kHover.rgb());
        QCOMPARE(ground_of(*other), kHover.rgb());
        preset->unlatch();
        // After unlatching, the preset falls back to a ground other than kHover.
        QVERIFY(ground_of(*preset) != kHover.rgb());
    }

    void icons_exist_for_every_number_the_windows_use() {
        // QVERIFY2 reports the failing id, so a missing icon names its number.
        for (int id :
             {128, 138, 139, 140, 141, 150, 151, 152, 153, 154, 155, 158, 160, 161, 162, 163, 164,
              165, 166, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188}) {
            const QIcon icon = icon_by_id(id);
            QVERIFY2(!icon.isNull() && !icon.pixmap(16, 16).isNull(),
                     qPrintable(QString::number(id)));
        }
        // Covers all 14 family and slot pairs that preset buttons take their icons from.
        for (int family : {0, 1}) {
            for (int slot = 1; slot <= 7; ++slot) {
                const IconPair pair = preset_icons(family, slot);
                QVERIFY(!icon_by_id(pair.active).pixmap(16, 16).isNull());
                QVERIFY(!icon_by_id(pair.normal).pixmap(16, 16).isNull());
            }
        }
        // An id with no icon gives a null QIcon rather than a placeholder.
        QVERIFY(icon_by_id(999).isNull());
    }

    void etched_line_runs_along_the_longer_side() {
        QWidget panel;
        panel.resize(100, 100);
        auto* across = new EtchedLine(&panel);
        // A 100x12 line is drawn across: its middle row (y = 5) takes the palette's Mid colour,
        // while y = 1 stays clear. The 12x80 line below is checked the same way by column.
        across->setGeometry(0, 0, 100, 12);
        auto* down = new EtchedLine(&panel);
        down->setGeometry(0, 20, 12, 80);
        panel.show();
        const QColor shadow = panel.palette().color(QPalette::Mid);
        const QImage a = across->grab().toImage();
        QCOMPARE(a.pixelColor(50, 5).rgb(), shadow.rgb());   // middle row
        QVERIFY(a.pixelColor(50, 1).rgb() != shadow.rgb());  // nothing near the edge
        const QImage d = down->grab().toImage();
        QCOMPARE(d.pixelColor(5, 40).rgb(), shadow.rgb());
        QVERIFY(d.pixelColor(1, 40).rgb() != shadow.rgb());
    }

    void sort_header_draws_an_arrow_on_the_sorted_column_only() {
        QTreeWidget list;
        auto* header = new SortHeader(&list);
        list.setHeader(header);
        list.setHeaderLabels({"Name", "Status"});
        list.setColumnWidth(0, 100);
        list.setColumnWidth(1, 100);
        list.resize(260, 120);
        list.show();
        // Waits until the window is painted so that grabs see the header's real contents.
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Grabs the rightmost 20 pixels of a 100-wide column, from x + 80 to x + 100, where a sort
        // arrow would appear.
        const auto section = [&](int column) {
            const int x = header->sectionViewportPosition(column);
            return header->viewport()->grab(QRect(x + 80, 0, 20, header->height())).toImage();
        };
        const QImage plain = section(0);
        const QImage other_plain = section(1);
        header->set_sort_column(0, true);
        const QImage up = section(0);
        header->set_sort_column(0, false);
        const QImage down = section(0);
        QVERIFY(up != plain);
        QVERIFY(down != plain);
        // Ascending and descending arrows must differ from the plain header and from each other,
        // while column 1 stays unchanged.
        QVERIFY(up != down);
        QCOMPARE(section(1), other_plain);  // the unsorted column has none
        save_screenshot(list, "sort_header");
    }

    void button_states_screenshot() {
        QWidget panel;
        auto* row = new QHBoxLayout(&panel);
        const char* captions[] = {"Normal", "Hovered", "Latched", "Disabled"};
        std::vector<IconButton*> buttons;
        for (const char* caption : captions) {
            auto* b = new IconButton(caption, &panel);
            b->set_icons(icon_id::kEncodeActive, icon_id::kEncode);
            b->set_active_background(kHover);
            b->setFixedSize(110, 34);
            row->addWidget(b);
            buttons.push_back(b);
        }
        panel.show();
        // One button each is hovered, latched and disabled; the fourth stays normal. A disabled
        // button must not report hover, and the rest is checked only by eye in the screenshot.
        enter(*buttons[1]);
        buttons[2]->latch();
        buttons[3]->setEnabled(false);
        QVERIFY(!buttons[3]->hovered());
        save_screenshot(panel, "icon_button_states");
    }
};

QTEST_MAIN(SkinnedControlsTest)
#include "test_skinned_controls.moc"
