#pragma once
// The operator data set "tbuser" over table Users and its data source "dsuser": the operator editor
// lists and edits operators through it. After opening, the columns are titled and sized and the
// administrator flag shows as a centred check mark; the password columns stay hidden. Main thread only.
#include "db/dataset.h"

#include <QObject>

namespace wdorn {

class TUserDataSet : public QObject {
    Q_OBJECT
public:
    explicit TUserDataSet(QObject *parent = nullptr);
    TDataSet *tbuser() const { return m_set; }
    TDataSource *dsuser() const { return m_source; }

private:
    TDataSet *m_set;
    TDataSource *m_source;
};

// The one operator data set of the program, made on first use (main thread).
TUserDataSet *UserDataSet();
// Replaces the instance (tests; null makes a fresh one on the next use). Not owned when set.
void SetUserDataSet(TUserDataSet *instance);

} // namespace wdorn
