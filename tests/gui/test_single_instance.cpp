// One running instance: a second start reaches the first and asks it to come forward.

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include "ui/single_instance.h"

using namespace zentrova::ui;

class SingleInstanceTest : public QObject {
    Q_OBJECT

  private slots:
    void second_start_hands_over_to_the_first() {
        // A fresh UUID per run keeps the name from clashing with other tests or leftovers from
        // earlier runs.
        const QString name = "zentrova-test-" + QUuid::createUuid().toString(QUuid::Id128);
        SingleInstance first(name);
        // No server listens under the new name yet, so handing over fails.
        QVERIFY(!first.hand_over_to_running_instance());  // nobody there yet
        QVERIFY(first.listen());
        QSignalSpy activated(&first, &SingleInstance::activation_requested);

        SingleInstance second(name);
        QVERIFY(second.hand_over_to_running_instance());
        // The activation can arrive during hand_over itself, before wait starts, and wait would
        // then time out; the count check covers that case.
        QVERIFY(activated.wait(5000) || activated.count() == 1);
        QCOMPARE(activated.count(), 1);
    }

    void a_stale_socket_is_taken_over() {
        const QString name = "zentrova-test-" + QUuid::createUuid().toString(QUuid::Id128);
        {
            // This instance listens and is destroyed at the closing brace. The next instance under
            // the same name must find no one to hand over to and still be able to listen.
            SingleInstance crashed(name);
            QVERIFY(crashed.listen());
        }
        SingleInstance next(name);
        QVERIFY(!next.hand_over_to_running_instance());
        QVERIFY(next.listen());
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
