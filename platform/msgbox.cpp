/*
 * Routes messages from any thread. While closing they go to stderr; otherwise a test hook wins
 * over the installed box, and with neither the text goes to stderr and counts as kOk.
 */
#include "msgbox.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex g_hookMutex;
MessageHook g_hook;
MessageHook g_box;
// Being atomic, it is read without the mutex from any thread.
std::atomic<bool> g_closing{false};

int toStderr(const QString &caption, const QString &text)
{
    std::fprintf(stderr, "%s:%s\n", qPrintable(caption), qPrintable(text));
    return kOk;
}
} // namespace

void setMessageHook(MessageHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

void setMessageBox(MessageHook box)
{
    std::lock_guard lock(g_hookMutex);
    g_box = std::move(box);
}

void setClosing(bool closing)
{
    g_closing = closing;
}

bool closing()
{
    return g_closing;
}

int showMessage(const QString &caption, const QString &text, MsgIcon icon)
{
    if (g_closing)
        return toStderr(caption, text);
    // Both hooks are copied under the mutex and called after it is released, so a hook that
    // blocks, or that sets a hook itself, does not hold the lock.
    MessageHook hook, box;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
        box = g_box;
    }
    if (hook)
        return hook(caption, text, icon);
    if (box)
        return box(caption, text, icon);
    return toStderr(caption, text);
}

} // namespace platform
