#pragma once
#include "app/monitor.hpp"

namespace zeb {
// Plugs the database connection and the queue processors into the monitor's slots.
void MontarMonitor(Monitor& m);
}  // namespace zeb
