#pragma once
// A shell command run by a test, with its output captured.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/arquivos.hpp"

namespace teste {

// Exit code of a shell command (no input), its output (stdout and stderr) in `saida`.
inline int Executar(const std::string& cmd, std::string* saida = nullptr) {
  PastaTemp d;
  std::string arq = d.Caminho("saida.txt");
  // Grouped, so the redirections hold for a whole pipeline.
  int r = std::system(("( " + cmd + " ) > " + arq + " 2>&1 < /dev/null").c_str());
  if (saida) *saida = Ler(arq);
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

}  // namespace teste
