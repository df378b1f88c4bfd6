// The application's message-hook list: order, the handled flag, owners, removal and addition during
// a run, exceptions inside a hook, and the application-wide filter coming and going with the list.
#include "common/testenv.h"

#include "app/vlappmessagehooks.h"
#include "start/vlqorvappmgr.h"

#include <QCoreApplication>
#include <QtTest>

using namespace wdorn;

namespace {

// Sends events of a private type to a test receiver and records which hooks saw them and whether
// the event still arrived. Hooks are kept under the address of an owner and called in the order of
// adding, all sharing one handled flag whose final value decides on delivery. The type lies in
// Qt's user range, and the recorder ignores all others, so events that Qt sends on its own disturb
// neither the recorded calls nor the counts.
const QEvent::Type Probe = QEvent::Type(QEvent::User + 7);

// Counts the probes that got past the hooks. A swallowed event never reaches event(), so the count
// stays as it was.
class Receiver : public QObject {
public:
    int delivered = 0;
    bool event(QEvent *e) override
    {
        if (e->type() == Probe)
            ++delivered;
        return QObject::event(e);
    }
};

// Sends one probe event; true when it reached the receiver.
bool send(Receiver &r)
{
    // The count is compared before and after, so one receiver can serve several sends. sendEvent
    // returns only after delivery and does not take ownership, which allows the event to live on
    // the stack.
    const int before = r.delivered;
    QEvent e(Probe);
    QCoreApplication::sendEvent(&r, &e);
    return r.delivered > before;
}

} // namespace

class TestAppMessageHooks : public QObject {
    Q_OBJECT
private:
    test::TestHome m_home;
    TvlOnAppMessageHooks &hooks() { return TvlOnAppMessageHooks::instance(); }
    // Only the addresses matter, as keys for Add and Remove; the values are not used.
    int owners[6] = {};
    QStringList calls;
    // Builds a hook that notes its name and then runs act, if one is given. The name is noted
    // first, so a hook that throws or removes itself still shows up in calls.
    TvlOnAppMessageHooks::Hook recorder(const QString &name, std::function<void(bool &)> act = {})
    {
        return [this, name, act](QObject *, QEvent *e, bool &handled) {
            if (e->type() != Probe)
                return;
            calls << name;
            if (act)
                act(handled);
        };
    }

private slots:
    // The hook list outlives a single test, so all six possible owners are removed, whether or not
    // the test used them. An empty list must also have taken the application-wide filter away.
    void cleanup()
    {
        for (const int &o : owners)
            hooks().Remove(&o);
        calls.clear();
        QCOMPARE(hooks().Count(), 0);
        QVERIFY(!hooks().Installed());
    }

    // Setting the flag does not end the run: all three hooks are called in every row and the last
    // change wins. With "sck", A sets the flag, B clears it and C leaves it, so the event is
    // delivered.
    void orderAndHandledFlag_data()
    {
        QTest::addColumn<QString>("actions");   // per hook: k keep, s set, c clear
        QTest::addColumn<bool>("delivered");
        QTest::newRow("nobody handles") << "kkk" << true;
        QTest::newRow("middle handles") << "ksk" << false;
        QTest::newRow("later hook clears") << "sck" << true;
        QTest::newRow("last handles") << "kks" << false;
    }
    void orderAndHandledFlag()
    {
        QFETCH(QString, actions);
        for (int i = 0; i < actions.size(); ++i) {
            const QChar a = actions[i];
            hooks().Add(&owners[i], recorder(QString(QChar(u'A' + i)), [a](bool &h) {
                if (a == u's')
                    h = true;
                else if (a == u'c')
                    h = false;
            }));
        }
        QVERIFY(hooks().Installed());
        Receiver r;
        QTEST(send(r), "delivered");
        QCOMPARE(calls.join(QString()), QStringLiteral("ABC"));
    }

    // The first hook of an owner stays and a second one is ignored, as are a null owner and an
    // empty function. That leaves one entry after four calls of Add.
    void ownersAreUnique()
    {
        hooks().Add(&owners[0], recorder(QStringLiteral("A")));
        hooks().Add(&owners[0], recorder(QStringLiteral("again")));
        hooks().Add(nullptr, recorder(QStringLiteral("null")));
        hooks().Add(&owners[1], {});
        QCOMPARE(hooks().Count(), 1);
        Receiver r;
        send(r);
        QCOMPARE(calls, QStringList{"A"});
        hooks().Remove(&owners[5]);   // not in the list
        hooks().Remove(nullptr);
        QCOMPARE(hooks().Count(), 1);
        hooks().Remove(&owners[0]);
        // Removing the last entry takes the filter away at once, and events go straight to the
        // receiver.
        QVERIFY(!hooks().Installed());
        calls.clear();
        QVERIFY(send(r));
        QVERIFY(calls.isEmpty());
    }

    // On the first event A removes B before its turn and adds D, while C removes itself, giving
    // "AC". On the second only A and D are left, giving "AD"; A then tries to add D again, which
    // its owner's existing entry prevents.
    void changesDuringARun()
    {
        hooks().Add(&owners[0], recorder(QStringLiteral("A"), [this](bool &) {
            hooks().Remove(&owners[1]);                                   // not yet called: skipped
            hooks().Add(&owners[3], recorder(QStringLiteral("D")));       // called from the next event on
        }));
        hooks().Add(&owners[1], recorder(QStringLiteral("B")));
        hooks().Add(&owners[2], recorder(QStringLiteral("C"), [this](bool &) { hooks().Remove(&owners[2]); }));
        Receiver r;
        QVERIFY(send(r));
        QCOMPARE(calls.join(QString()), QStringLiteral("AC"));
        calls.clear();
        QVERIFY(send(r));
        QCOMPARE(calls.join(QString()), QStringLiteral("AD"));
    }

    void exceptionInAHook()
    {
        test::RecordingMessageBoxes boxes;
        QVERIFY(vlApp == &vlAppMgr);
        hooks().Add(&owners[0], recorder(QStringLiteral("A"), [](bool &h) {
            // The flag is set before the throw to show that it does not count when the hook fails:
            // the event is delivered all the same. The run ends there, so B is not called, and the
            // exception's text appears in a box.
            h = true;
            throw std::runtime_error("钩子出错");
        }));
        hooks().Add(&owners[1], recorder(QStringLiteral("B")));
        Receiver r;
        QVERIFY(send(r));   // the event still reaches its receiver
        QCOMPARE(calls, QStringList{"A"});
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().caption, QStringLiteral("Prompt"));
        QCOMPARE(boxes.last().text, QStringLiteral("钩子出错"));
        calls.clear();
        hooks().Remove(&owners[0]);
        // The failure has not harmed the list: with A removed, B is called as usual.
        QVERIFY(send(r));
        QCOMPARE(calls, QStringList{"B"});
    }

    // Events from the queue take the same way as sent ones, and the hook gets the receiver they
    // were posted to. The queue owns the posted event, hence the new without a delete.
    void postedEventsPassTheHooks()
    {
        QObject *seen = nullptr;
        hooks().Add(&owners[0], [&seen](QObject *receiver, QEvent *e, bool &handled) {
            if (e->type() == Probe) {
                seen = receiver;
                handled = true;
            }
        });
        Receiver r;
        QCoreApplication::postEvent(&r, new QEvent(Probe));
        QCoreApplication::sendPostedEvents(&r, Probe);
        QCOMPARE(seen, &r);
        QCOMPARE(r.delivered, 0);
    }
};

QTEST_GUILESS_MAIN(TestAppMessageHooks)
#include "tst_appmessagehooks.moc"
