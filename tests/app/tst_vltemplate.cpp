/*
 * Checks containers that own their elements, holders that store copies, a linked node and a delete
 * helper. Tracked writes its id to the global g_deleted when destroyed, so the tests can compare
 * the exact order and number of deletions. Elements that raise in their destructor show what a
 * container still holds after a failure. Each test starts with an empty record, and inner blocks
 * end a container's life early so that its own destructor is covered too.
 */
#include "app/vltemplate.h"

#include <QTest>

using namespace wdorn;

namespace {

// Records the order of destruction; an element may be told to fail in its destructor.
QList<int> g_deleted;

struct Tracked {
    int id = 0;
    bool failOnDelete = false;
    Tracked() = default;
    Tracked(int i, bool fail = false) : id(i), failOnDelete(fail) {}
    // Destructors are noexcept unless declared otherwise, and without this the throw would end the
    // program. The id is recorded before the throw, so a failing deletion is counted as well.
    ~Tracked() noexcept(false)
    {
        g_deleted.append(id);
        if (failOnDelete)
            throw Exception(QStringLiteral("boom %1").arg(id));
    }
};

struct Plain {
    int a = 0;
    QString b;
};

} // namespace

class TestVlTemplate : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row, so ids from an earlier case
    // cannot enter a comparison.
    void init() { g_deleted.clear(); }

    void clearOrderAndSingleDeletion()
    {
        {
            TvlStringList<Tracked> strings;
            for (int i = 1; i <= 3; ++i)
                strings.Add(QString::number(i), new Tracked(i));
            // The string list deletes from its end, giving 3, 2, 1; TvlList below deletes from its
            // start. The two orders are part of what callers see and must not be aligned.
            strings.Clear();
            QCOMPARE(g_deleted, (QList<int>{3, 2, 1}));
            QCOMPARE(strings.Count(), 0);
            strings.Add(QStringLiteral("x"), new Tracked(9));
        }
        // The end of the block deletes the element added after Clear(), and the first three do not
        // appear again.
        QCOMPARE(g_deleted, (QList<int>{3, 2, 1, 9}));

        g_deleted.clear();
        {
            TvlList<Tracked> list;
            for (int i = 1; i <= 3; ++i)
                list.Add(new Tracked(i));
            list.Clear();
            QCOMPARE(g_deleted, (QList<int>{1, 2, 3}));
            list.Add(new Tracked(7));
            list.Add(new Tracked(8));
        }
        // The destructor also works from the start: 7 before 8.
        QCOMPARE(g_deleted, (QList<int>{1, 2, 3, 7, 8}));
    }

    void deleteOutOfRangeIgnored_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("minus one") << -1;
        // Two elements have the indexes 0 and 1, so 2 is the first one past the end.
        QTest::newRow("count") << 2;
        QTest::newRow("far") << 100;
    }
    void deleteOutOfRangeIgnored()
    {
        QFETCH(int, index);
        TvlStringList<Tracked> strings;
        TvlList<Tracked> list;
        for (int i = 0; i < 2; ++i) {
            strings.Add(QString::number(i), new Tracked(i));
            list.Add(new Tracked(10 + i));
        }
        strings.Delete(index);
        list.Delete(index);
        QCOMPARE(strings.Count(), 2);
        QCOMPARE(list.Count(), 2);
        QVERIFY(g_deleted.isEmpty());
        // Valid indexes still work after the ignored ones: the string list loses id 0 and the
        // other list its second element, id 11. The remaining string moves down to index 0.
        strings.Delete(0);
        list.Delete(1);
        QCOMPARE(g_deleted, (QList<int>{0, 11}));
        QCOMPARE(strings.Strings(0), QStringLiteral("1"));
        QCOMPARE(list.Items(0)->id, 10);
    }

    void indexOfIgnoresCaseKeepsOrderAndDuplicates()
    {
        TvlStringList<Tracked> strings;
        strings.Add(QStringLiteral("Beta"), new Tracked(1));
        strings.Add(QStringLiteral("alpha"), new Tracked(2));
        strings.Add(QStringLiteral("ALPHA"), new Tracked(3));
        // With several matches the first one counts: "alpha" at 1, not "ALPHA" at 2. Adding
        // neither sorts nor merges equal texts.
        QCOMPARE(strings.IndexOf(QStringLiteral("Alpha")), 1);
        QCOMPARE(strings.IndexOf(QStringLiteral("beta")), 0);
        QCOMPARE(strings.IndexOf(QStringLiteral("gamma")), -1);
        QCOMPARE(strings.Texts(), (QStringList{"Beta", "alpha", "ALPHA"}));
        QCOMPARE(strings.IndexOfObject(strings.Objects(2)), 2);
    }

    void sortIsCaseInsensitiveAndStable()
    {
        TvlStringList<Tracked> strings;
        strings.Add(QStringLiteral("b"), new Tracked(1));
        strings.Add(QStringLiteral("A"), new Tracked(2));
        strings.Add(QStringLiteral("a"), new Tracked(3));
        strings.Add(QStringLiteral("C"), new Tracked(4));
        strings.Sort();
        // "A" and "a" count as equal and keep the order in which they were added. The objects move
        // with their texts, so index 1 now holds id 3.
        QCOMPARE(strings.Texts(), (QStringList{"A", "a", "b", "C"}));
        QCOMPARE(strings.Objects(1)->id, 3);

        TvlList<Tracked> list;
        for (int id : {5, 1, 4})
            list.Add(new Tracked(id));
        // The comparison gets the elements themselves, not pointers to them. Sorting rearranges
        // pointers and must not destroy an element, hence the empty record below.
        list.Sort([](const Tracked &x, const Tracked &y) { return x.id < y.id; });
        QCOMPARE(list.Items(0)->id, 1);
        QCOMPARE(list.Items(2)->id, 5);
        QVERIFY(g_deleted.isEmpty());
    }

    void failingElementIsRewrappedAndNeverDeletedTwice()
    {
        {
            TvlStringList<Tracked> strings;
            strings.Add(QStringLiteral("1"), new Tracked(1));
            strings.Add(QStringLiteral("2"), new Tracked(2, true));
            strings.Add(QStringLiteral("3"), new Tracked(3));
            try {
                // Deletes 3, then raises at 2 and stops, so 1 is left. Element 2 is already out of
                // the list when the exception arrives; otherwise the list's destructor would
                // delete it a second time.
                strings.Clear();
                QFAIL("Clear did not raise");
            } catch (const Exception &e) {
                // The original text is kept behind the name of the failed call. TvlList::Clear()
                // words its message differently, and both wordings are checked exactly.
                QCOMPARE(e.message(), QStringLiteral("Failed to call TvlStringList::Clear().\r\nboom 2"));
            }
            QCOMPARE(strings.Count(), 1);  // only the one not yet deleted
        }
        QCOMPARE(g_deleted, (QList<int>{3, 2, 1}));

        g_deleted.clear();
        {
            TvlList<Tracked> list;
            list.Add(new Tracked(1));
            list.Add(new Tracked(2, true));
            list.Add(new Tracked(3));
            try {
                // This list starts at the front: 1 is deleted, 2 raises, and 3 stays until the
                // list is destroyed.
                list.Clear();
                QFAIL("Clear did not raise");
            } catch (const Exception &e) {
                QCOMPARE(e.message(), QStringLiteral("TvlList Clear() failed with: boom 2.\r\n"));
            }
            QCOMPARE(list.Count(), 1);
        }
        QCOMPARE(g_deleted, (QList<int>{1, 2, 3}));

        g_deleted.clear();
        TvlStringList<Tracked> strings;
        strings.Add(QStringLiteral("x"), new Tracked(4, true));
        QVERIFY_THROWS_EXCEPTION(Exception, strings.Delete(0));
        // Although the deletion failed, the entry is gone, so the caller must not try to delete it
        // again.
        QCOMPARE(strings.Count(), 0);
        TvlList<Tracked> list;
        list.Add(new Tracked(5, true));
        try {
            list.Delete(0);
            QFAIL("Delete did not raise");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to call TvlList::Delete().\r\nboom 5"));
        }
        // Both lists are still alive here but empty, and each element was destroyed once.
        QCOMPARE(g_deleted, (QList<int>{4, 5}));
    }

    void holders()
    {
        TvlStrItems<Plain> items;
        // -1 stands for no selected item.
        QCOMPARE(items.ItemIndex, -1);
        QCOMPARE(items.GetItem(-1), nullptr);
        QCOMPARE(items.GetItem(0), nullptr);
        Plain p{1, QStringLiteral("one")};
        items.AddCopy(QStringLiteral("first"), p);
        // Changed after the first copy was stored, so the check of item 0 below would see a 2 if
        // the holder kept a reference.
        p.a = 2;
        items.AddCopy(QStringLiteral("second"), p);
        QCOMPARE(items.Count(), 2);
        QCOMPARE(items.GetItem(0)->a, 1);  // an independent copy
        QCOMPARE(items.GetItem(2), nullptr);
        QList<QPair<QString, Plain *>> target;
        items.AssignTo(target);
        QCOMPARE(target.size(), 2);
        QCOMPARE(target.at(1).first, QStringLiteral("second"));
        // The target receives the holder's own pointers and no copies, so it must neither delete
        // them nor use them once the holder has been cleared.
        QCOMPARE(target.at(1).second, items.GetItem(1));
        items.Clear();
        QCOMPARE(items.Count(), 0);

        TvlItems<Plain> plain;
        QCOMPARE(plain.GetItem(0), nullptr);
        plain.AddCopy(p);
        QCOMPARE(plain.Count(), 1);
        QCOMPARE(plain.GetItem(0)->b, QStringLiteral("one"));
        QCOMPARE(plain.GetItem(1), nullptr);
    }

    void linkNodeAndDeleteAndNull()
    {
        auto *head = new TvlLinkNode<int>;
        QCOMPARE(head->Value, 0);
        // Returns the new node, already linked in both directions, so a chain is built by calling
        // it on the last node.
        TvlLinkNode<int> *second = head->AppendNew();
        second->Value = 5;
        TvlLinkNode<int> *third = second->AppendNew();
        QCOMPARE(head->Next, second);
        QCOMPARE(second->Prev, head);
        QCOMPARE(third->Prev, second);
        QCOMPARE(third->Next, nullptr);
        for (TvlLinkNode<int> *n = head; n;) {
            // Read before the delete, because the node's memory is gone afterwards.
            TvlLinkNode<int> *next = n->Next;
            delete n;
            n = next;
        }

        Tracked *t = new Tracked(42);
        DeleteAndNull(t);
        QCOMPARE(t, nullptr);
        // The pointer is null by now, so the second call does nothing and 42 is recorded once.
        DeleteAndNull(t);
        QCOMPARE(g_deleted, (QList<int>{42}));
    }
};

QTEST_GUILESS_MAIN(TestVlTemplate)
#include "tst_vltemplate.moc"
