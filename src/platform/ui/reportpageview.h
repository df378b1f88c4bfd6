#pragma once
// The preview control: shows one page of a prepared report at a zoom (percent of its real size on
// the screen), scrolls with the wheel one step per notch.
#include <QScrollArea>

namespace wdorn {

class Report;

class ReportPageView : public QScrollArea {
    Q_OBJECT
public:
    explicit ReportPageView(QWidget *parent = nullptr);

    void setReport(const Report *report);       // not owned; nullptr clears
    const Report *report() const { return m_report; }
    void setZoom(int percent);
    int zoom() const { return m_zoom; }
    void setPageNumber(int page);               // 1-based, clamped to the pages there are
    int pageNumber() const { return m_page; }
    int pageCount() const;
    QSize pageSizeInPixels() const;
    void refresh();

signals:
    void pageChanged(int page);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    class Canvas;
    Canvas *m_canvas;
    const Report *m_report = nullptr;
    int m_zoom = 100;
    int m_page = 1;
};

} // namespace wdorn
