#pragma once
#include <functional>
#include <string>

#include "app/monitor.hpp"

namespace zeb {
// Runs the main window and its tray icon until "Sair"/"Encerrar"; returns the exit code.
int ExecutarJanela(int argc, char** argv, const std::string& arqIni, const std::function<void(Monitor&)>& montar,
                   const Esperas& esperas = {});
// A message box before any window, for a start-up that cannot go on.
void AvisarSemJanela(int argc, char** argv, const std::string& texto);
}  // namespace zeb
