#pragma once
// A message window for the receiver tests: records every status line with its colour.
#include "acquisition/commnotify.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

class RecordingCommInfo : public QObject, public wdorn::CommInfoWindow {
public:
    void AddCommInfo(const QString &text, quint32 colour) override { lines << qMakePair(text, colour); }
    QStringList texts() const
    {
        QStringList t;
        for (const auto &l : lines)
            t << l.first;
        return t;
    }
    QList<QPair<QString, quint32>> lines;
};
