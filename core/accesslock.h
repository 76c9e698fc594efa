#pragma once

#include <QString>

// The text hidden in the composer's access-lock record.
namespace orvelle::accesslock {

} // namespace orvelle::accesslock
