#pragma once
#include <functional>
#include <string>

#include "app/monitor.hpp"

namespace zeb {
// Headless front ends. Exit codes: 0 done, 1 the cycle stopped after an error,
// 3 fatal settings, 4 database connection or verification failed.
// The service tries a failed cycle again after a growing wait and runs until SIGTERM/SIGINT.
int ExecutarServico(const std::string& arqIni, const std::function<void(Monitor&)>& montar,
                    const Esperas& esperas = {});
int ExecutarCicloUnico(const std::string& arqIni, const std::function<void(Monitor&)>& montar);
}  // namespace zeb
