#pragma once
#include <string>

namespace zeb::registro {

// The schema validator's English phrases in Portuguese, for the stored inconsistency
// (paraLog false) or for the log line (paraLog true, the type phrase without its period).
std::string TraduzirMensagem(std::string texto, bool paraLog);

}  // namespace zeb::registro
