#include "platform/messagebox.h"

#include <QDebug>

#include <atomic>

namespace wdorn {

namespace {

// Not owned: an installed object must outlive its use, or be replaced first.
std::atomic<MessageBoxes *> g_installed{nullptr};

// Without a window system: the box goes to the log and a question takes its default button.
class LogMessageBoxes final : public MessageBoxes {
public:
    int show(Icon icon, const QString &caption, const QString &text, int buttons, int defaultButton) override
    {
        static const char *const kinds[] = {"information", "warning", "error", "question"};
        // The value indexes kinds, so that list must keep the order of Icon; a value out of range
        // is logged as information.
        const int k = (icon >= Information && icon <= Question) ? int(icon) : 0;
        qWarning().noquote() << QStringLiteral("[%1] %2: %3").arg(QLatin1String(kinds[k]), caption, text);
        // A default that is not among the offered buttons is ignored, and the first offered one in
        // the order below is taken.
        if (defaultButton & buttons)
            return defaultButton;
        for (int b : {Ok, Yes, No, Cancel}) {
            if (buttons & b)
                return b;
        }
        return Ok;
    }
};

LogMessageBoxes &logBoxes()
{
    static LogMessageBoxes boxes;
    return boxes;
}

const QString &caption()
{
    static const QString text = QStringLiteral("提示");
    return text;
}

} // namespace

MessageBoxes *MessageBoxes::instance()
{
    MessageBoxes *boxes = g_installed.load();
    return boxes ? boxes : &logBoxes();
}

void MessageBoxes::install(MessageBoxes *boxes)
{
    // Storing null brings the log version back.
    g_installed.store(boxes);
}

bool MessageBoxes::installed()
{
    return g_installed.load() != nullptr;
}

void showInfo(const QString &text)
{
    MessageBoxes::instance()->show(MessageBoxes::Information, caption(), text, MessageBoxes::Ok, MessageBoxes::Ok);
}

void showWarning(const QString &text)
{
    MessageBoxes::instance()->show(MessageBoxes::Warning, caption(), text, MessageBoxes::Ok, MessageBoxes::Ok);
}

void showError(const QString &text)
{
    MessageBoxes::instance()->show(MessageBoxes::Critical, caption(), text, MessageBoxes::Ok, MessageBoxes::Ok);
}

bool askYesNo(const QString &text, bool defaultYes)
{
    const int answer = MessageBoxes::instance()->show(MessageBoxes::Question, caption(), text,
                                                      MessageBoxes::Yes | MessageBoxes::No,
                                                      defaultYes ? MessageBoxes::Yes : MessageBoxes::No);
    // Any answer other than Yes counts as no.
    return answer == MessageBoxes::Yes;
}

} // namespace wdorn
