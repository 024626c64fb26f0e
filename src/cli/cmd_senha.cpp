// zebnfe-cli senha: a password read from stdin, coded for the INI (Senha=, Pass=,
// PinToken=) as the configuration reader decodes it. Never taken from the command line,
// where the process list and the shell history would keep it.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "cli/comandos.hpp"
#include "configuracao/configuracao.hpp"

namespace zeb::cli {
namespace {

// One line from stdin, not echoed when stdin is a terminal.
std::string LerSenha() {
  const bool terminal = ::isatty(STDIN_FILENO);
  termios antes{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &antes) == 0) {
    termios sem = antes;
    sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::cerr << "Senha: " << std::flush;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
  }
  std::string senha;
  std::getline(std::cin, senha);
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    std::cerr << "\n";
  }
  if (!senha.empty() && senha.back() == '\r') senha.pop_back();
  return senha;
}

int Senha(const Args&) {
  const std::string senha = LerSenha();
  if (senha.empty()) throw std::runtime_error("nenhuma senha lida da entrada padrão");
  const std::string codificada = CodificarSenha(senha);
  // The INI is Windows-1252: a character outside it would not come back.
  if (DecodificarSenha(codificada) != senha)
    throw std::runtime_error("a senha tem caracteres fora do Windows-1252, que o arquivo .ini não guarda");
  std::cout << codificada << "\n";
  return 0;
}

Registro r{{"senha", &Senha,
            "lê uma senha da entrada padrão (sem eco no terminal) e escreve a forma codificada para o .ini "
            "(Senha=, Pass=, PinToken=)"}};

}  // namespace
}  // namespace zeb::cli
