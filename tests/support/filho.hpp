#pragma once
// A program run in the background by a test (zebnfe --servico, the window, the SEFAZ
// simulator): extra environment, stdout and stderr to one file, SIGTERM to end it. It dies
// with the test process.
//
//   teste::ProcessoFilho z({bin, "--servico", "--config", ini}, {"LANG=pt_BR.UTF-8"}, pasta + "/saida.txt");
//   ... wait for what it does ...
//   EXPECT_EQ(z.Encerrar(), 0);
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace teste {

class ProcessoFilho {
 public:
  // `acrescentar`: the output goes after what the file holds.
  ProcessoFilho(std::vector<std::string> args, std::vector<std::string> ambiente, const std::string& saida,
                bool acrescentar = false) {
    const pid_t pai = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork falhou");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != pai) _exit(125);
      for (auto& a : ambiente) putenv(a.data());
      // One open file for both, so neither writes over the other's lines.
      if (!std::freopen(saida.c_str(), acrescentar ? "a" : "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(126);
      std::freopen("/dev/null", "r", stdin);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~ProcessoFilho() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ProcessoFilho(const ProcessoFilho&) = delete;
  ProcessoFilho& operator=(const ProcessoFilho&) = delete;

  bool Rodando() {
    if (pid_ <= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return true;
    pid_ = -1;
    codigo_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return false;
  }

  // SIGTERM, then the exit code; -1 when it had to be killed after `limite`.
  int Encerrar(std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    if (pid_ > 0) kill(pid_, SIGTERM);
    return Esperar(limite);
  }

  // The exit code once it ends; -1 when it had to be killed after `limite`.
  int Esperar(std::chrono::milliseconds limite) {
    auto fim = std::chrono::steady_clock::now() + limite;
    while (Rodando()) {
      if (std::chrono::steady_clock::now() > fim) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return codigo_;
  }

 private:
  pid_t pid_ = -1;
  int codigo_ = -1;
};

// Polls `condicao` every 100 ms until it holds or `limite` passes; its last answer.
inline bool Aguardar(const std::function<bool()>& condicao, std::chrono::seconds limite) {
  auto fim = std::chrono::steady_clock::now() + limite;
  while (true) {
    if (condicao()) return true;
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace teste
