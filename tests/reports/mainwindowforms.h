#pragma once
// The query and statistics windows as the main window opens them: a work window of a kind, and
// 分组查询 run over the fixture's day for a group of the three extensions with calls.
#include "reports/formtesthelpers.h"
#include "reports/ui/frmfenzuchaxun.h"
#include "ui/frmdornmain.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

namespace reporttest {

template<typename Form>
Form *openedWindow(wdorn::TfrmDornMain *main)
{
    for (QMdiSubWindow *s : main->MdiArea()->subWindowList())
        if (auto *f = qobject_cast<Form *>(s->widget()))
            return f;
    return nullptr;
}

inline wdorn::TfrmFenZuChaXun *runGroupQuery(wdorn::TfrmDornMain *main)
{
    if (!main->Dispatcher().run(QStringLiteral("NFenZuChaXun")))
        return nullptr;
    auto *query = openedWindow<wdorn::TfrmFenZuChaXun>(main);
    answerInput(QStringLiteral("销售"));
    click(query, "sbtnAddFenZu");
    for (const char *phone : {"8001", "8002", "8003"}) {
        child<QLineEdit>(query, "Edit1")->setText(QLatin1String(phone));
        click(query, "sbtnAddToGroupUser");
    }
    setDay(query);
    QTest::mouseClick(child<QPushButton>(query, "BtnChaXun"), Qt::LeftButton);
    return query;
}

} // namespace reporttest
