#include "main/montagem.hpp"

namespace zeb {

void MontarMonitor(Monitor& m) {
  // Connection and processors are plugged in here as they exist.
  (void)m;
}

}  // namespace zeb
