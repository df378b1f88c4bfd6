#pragma once
// Helpers of the tests that drive the query and statistics windows through their controls: a
// control by name, a tool button's click, the fixture's day in the period controls, the answer to
// the next input box.
#include <QApplication>
#include <QDate>
#include <QDateTimeEdit>
#include <QInputDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace reporttest {

template<typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

inline void click(QWidget *w, const char *button)
{
    QTest::mouseClick(child<QToolButton>(w, button), Qt::LeftButton);
}

// The fixture's day, 2024-03-15, as the period from and to.
inline void setDay(QWidget *w)
{
    for (const char *p : {"DateFrom", "DateTo"})
        child<QDateTimeEdit>(w, p)->setDate(QDate(2024, 3, 15));
}

// Types the text into the next input box and accepts it.
inline void answerInput(const QString &text)
{
    QTimer::singleShot(0, [text] {
        auto *in = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        QVERIFY(in);
        in->setTextValue(text);
        in->accept();
    });
}

} // namespace reporttest
