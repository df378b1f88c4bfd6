/*
 * Forwards progress reports to a progress window object that exists between Open() and Close();
 * reports outside that span are ignored.
 */
#include "admin/ui/progresswindowsink.h"

#include "app/shellservices.h"
#include "ui/components/frmprogress.h"

namespace wdorn {

namespace {

class ProgressWindowSink final : public TvlProgressSink {
public:
    void Open() override
    {
        // Opening again replaces a window still held, and the next Range() counts as the first.
        m_hint = std::make_unique<TvlVclProgressHint>();
        m_first = true;
    }
    void Range(int count) override
    {
        if (!m_hint)
            return;
        // The elapsed time runs from the first range to the end of the run.
        m_hint->ShowProgress(shellServices().MainWindow(), 0, count, m_first);
        m_first = false;
    }
    void Step(const QString &text, int count) override
    {
        if (m_hint)
            m_hint->StepProgress(text, count);
    }
    void Close() override { m_hint.reset(); }

private:
    std::unique_ptr<TvlVclProgressHint> m_hint;
    bool m_first = true;
};

} // namespace

std::unique_ptr<TvlProgressSink> CreateProgressWindowSink()
{
    return std::make_unique<ProgressWindowSink>();
}

} // namespace wdorn
