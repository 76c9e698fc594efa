#pragma once

#include <QApplication>
#include <QCursor>

namespace orvelle {

// Shows the busy cursor for the lifetime of the object. The destructor puts the previous cursor
// back, so every way out of a scope (return, error, exception) restores it.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace orvelle
