#pragma once
// Where an instance finds the read-only data that ships with the programs.
#include <string>

namespace zeb {

// The folder of the running executable.
std::string PastaDoExecutavel();

// `nome` (Schemas, MunIBGE, ...) of the instance folder `pastaBase` when it is there;
// else the installed copy, <executable folder>/../share/zebnfe/<nome>, when that is
// there; else the instance's (so a message names the folder the operator can fill).
std::string PastaDeDados(const std::string& pastaBase, const std::string& nome);

}  // namespace zeb
