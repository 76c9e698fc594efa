#pragma once

// The reader's command table: every menu item, pop-up item and tool-button drop-down item of the main
// window, one row each, in menu order. To add a command, add one row to ReaderWindow::commandTable()
// in reader/commands.cpp and declare its handler as a member function of ReaderWindow.

#include "common/commandtable.h"

#include <span>

namespace orvelle {

class ReaderWindow;
using ReaderCommand = Command<ReaderWindow>;

// The rows, as the configuration window's shortcut page and the tests read them.
std::span<const ReaderCommand> readerCommands();

} // namespace orvelle
