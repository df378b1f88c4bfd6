#pragma once
// TvlUserComponent: base of the option holders that the own controls publish as `UserOpt`.
// A holder is owned by its control and keeps the control's settings in step in both directions
// (a change on either side is copied to the other; an unchanged value stops the round trip).
#include <QObject>
#include <QString>

namespace wdorn {

// Stores value in field when it differs; true when it changed (the setters of the controls and their
// option holders act only on a change, which also ends the round trip between the two).
template <typename T>
bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

class TvlUserComponent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
public:
    explicit TvlUserComponent(QObject *owner = nullptr) : QObject(owner) {}
    QString Title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

private:
    QString m_title;
};

} // namespace wdorn
