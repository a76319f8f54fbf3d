// Message boxes that any thread may raise. The box is always shown on the
// UI thread, modal and on top; a worker that raises one waits until the
// user closes it, which is what the link's no-answer box relies on.
// Without windows (the command line, a program that never installed the
// boxes) a message goes to stderr and counts as answered.
#pragma once

#include <QString>
#include <functional>

namespace platform {

enum class MsgIcon { Error, Warning, Information };

// The value of the one button the program's boxes have (QMessageBox::Ok).
inline constexpr int kOk = 0x00000400;

// Returns the button pressed.
int showMessage(const QString &caption, const QString &text, MsgIcon icon);

// The captions the program uses.
inline const QString kCaptionError = QStringLiteral("ОШИБКА");
inline const QString kCaptionWarning = QStringLiteral("ВНИМАНИЕ");

// Tests and headless tools replace the box with a hook that sees every
// message instead of a person; an empty function restores the real box.
using MessageHook = std::function<int(const QString &caption, const QString &text, MsgIcon icon)>;
void setMessageHook(MessageHook hook);

// The windows' real box (platform/msgboxui.h installs it); called on the
// thread that raised the message.
void setMessageBox(MessageHook box);

// While the program closes, a worker that is being stopped must not wait
// for a person: its boxes go to stderr (and to no hook) and count as
// answered. Set when the main window closes, cleared when windows are
// created again.
void setClosing(bool closing);
bool closing();

} // namespace platform
