#pragma once
// Menu hints: the long part of a menu item's hint (its status tip after "|", or all of it) shown in
// a callout above the item, its tail on the item's centre. TvlMenuHint serves the menus of one
// window's menu bar (shown also when an item is selected with the keyboard); TvlPopupMenuHint serves
// every other pop-up menu of the program, and shows a hint only while the mouse is over its item.
#include "ui/vltimedhint.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace wdorn {

// The long part of a hint "short|long" (the whole hint without "|").
QString GetLongHint(const QString &hint);

class TvlMenuHint : public QObject {
public:
    TvlMenuHint();
    ~TvlMenuHint() override;

    // Serves the menus of the window's menu bar (none: stops serving).
    void Attach(QWidget *form);
    TvlTimedHintWnd &HintWindow() { return *m_hint; }

private:
    void hook(QMenu *menu);
    void hovered(QMenu *menu, QAction *action);

    QPointer<QWidget> m_form;
    std::unique_ptr<TvlTimedHintWnd> m_hint;
};

class TvlPopupMenuHint : public QObject {
public:
    TvlPopupMenuHint();
    ~TvlPopupMenuHint() override;
    TvlTimedHintWnd &HintWindow() { return *m_hint; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hovered(QMenu *menu, QAction *action);
    std::unique_ptr<TvlTimedHintWnd> m_hint;
};

} // namespace wdorn
