#pragma once
#include <functional>
#include <string>

#include "app/monitor.hpp"

namespace zeb {
// Headless front ends. Exit codes: 0 done, 1 the cycle stopped after an error,
// 3 fatal settings, 4 database connection or verification failed.
int ExecutarServico(const std::string& arqIni, const std::function<void(Monitor&)>& montar);
int ExecutarCicloUnico(const std::string& arqIni, const std::function<void(Monitor&)>& montar);
}  // namespace zeb
