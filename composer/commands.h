#pragma once

// The composer's command table: every menu item and pop-up item of the main window, one row each, in
// menu order. To add a command, add one row to ComposerMainWindow::commandTable() in
// composer/commands.cpp and declare its handler as a member function of ComposerMainWindow.

#include "common/commandtable.h"

#include <span>

namespace orvelle {

class ComposerMainWindow;
using ComposerCommand = Command<ComposerMainWindow>;

// The rows, as the configuration window's shortcut page and the tests read them.
std::span<const ComposerCommand> composerCommands();

} // namespace orvelle
