/*
 * Runs a Python SMTP server for one test and reads back what it received. The constructor spawns
 * the script with flags built from OpcoesSmtp, passes the password in the environment, and takes
 * the port from the first line the child writes to a pipe on its stdout. Recebidas parses the
 * files the server leaves in the folder. Parar runs on a failed start and in the destructor, and
 * sends SIGTERM.
 */
#pragma once
// A real SMTP server (tests/support/smtp_servidor.py on Debian's python3-aiosmtpd) for
// one test: started on a free port of 127.0.0.1, killed when the object goes away, and
// ending by itself after two minutes should the test die first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/arquivos.hpp"

extern char** environ;

namespace teste {

// Each non-empty string becomes a flag of the script, except senha, which goes through the
// environment.
struct OpcoesSmtp {
  std::string modo = "starttls";  // "starttls" (required), "ssl" (implicit TLS) or "simples"
  std::string usuario;            // AUTH required when set
  std::string senha;
  std::string recusarRemetente, recusarDestinatario, recusarDados;
  bool recusarQuit = false;
};

// Filled from one parte line of resumo.txt, which holds tipo, nome and charset separated by tabs;
// a missing field stays empty.
struct ParteRecebida {
  std::string tipo, nome, charset;
  std::string conteudo;  // decoded bytes
};

struct MensagemRecebida {
  std::map<std::string, std::string> campos;  // mail_from, rcpt, mail_options, tamanho, assunto, para, ...
  std::vector<ParteRecebida> partes;
  std::string bruto;  // the message as it arrived
};

class ServidorSmtpTeste {
 public:
  // `pasta` receives the certificate, the log and the messages; it must exist.
  ServidorSmtpTeste(const std::string& pasta, const OpcoesSmtp& o) : pasta_(pasta) {
    std::vector<std::string> args = {"/usr/bin/python3", std::string(ZEBNFE_SOURCE_DIR) + "/tests/support/smtp_servidor.py",
                                     "--pasta", pasta, "--modo", o.modo, "--tempo", "120"};
    auto par = [&](const char* nome, const std::string& v) {
      if (!v.empty()) {
        args.push_back(nome);
        args.push_back(v);
      }
    };
    par("--usuario", o.usuario);
    par("--recusar-remetente", o.recusarRemetente);
    par("--recusar-destinatario", o.recusarDestinatario);
    par("--recusar-dados", o.recusarDados);
    if (o.recusarQuit) args.push_back("--recusar-quit");

    // Any inherited SMTP_TESTE_SENHA is replaced, so the child sees exactly one value, which is
    // empty when there is no password.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("SMTP_TESTE_SENHA=", 0) != 0) env.push_back(*e);
    env.push_back("SMTP_TESTE_SENHA=" + o.senha);

    int fd[2];
    if (pipe(fd) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    // In the child, stdout becomes the pipe's write end, and both original ends are closed after
    // the dup2.
    posix_spawn_file_actions_adddup2(&acoes, fd[1], 1);
    posix_spawn_file_actions_addclose(&acoes, fd[0]);
    posix_spawn_file_actions_addclose(&acoes, fd[1]);
    posix_spawn_file_actions_addopen(&acoes, 2, (pasta + "/servidor.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, argv[0], &acoes, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    // Closing the parent's write end lets read see end of file if the child exits without printing
    // a port.
    close(fd[1]);
    if (rc != 0) {
      close(fd[0]);
      throw std::runtime_error("não foi possível iniciar o servidor SMTP de teste");
    }
    std::string linha;
    pollfd p{fd[0], POLLIN, 0};
    // Stops at a newline, at end of file, or after 20 s without data.
    while (linha.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
      char buf[64];
      ssize_t n = read(fd[0], buf, sizeof buf);
      if (n <= 0) break;
      linha.append(buf, n);
    }
    close(fd[0]);
    // For example, "2525\n" gives 2525, while empty or non-numeric text gives 0, which counts as a
    // failure.
    porta_ = std::atoi(linha.c_str());
    if (porta_ <= 0) {
      // A throwing constructor never reaches the destructor, so the child is stopped here.
      Parar();
      throw std::runtime_error("o servidor SMTP de teste não abriu: " + Ler(pasta + "/servidor.log"));
    }
  }
  ~ServidorSmtpTeste() { Parar(); }
  ServidorSmtpTeste(const ServidorSmtpTeste&) = delete;
  ServidorSmtpTeste& operator=(const ServidorSmtpTeste&) = delete;

  int Porta() const { return porta_; }
  std::string Certificado() const { return pasta_ + "/servidor-cert.pem"; }

  // Messages received so far, in order.
  std::vector<MensagemRecebida> Recebidas() const {
    std::vector<MensagemRecebida> r;
    // Reads msg-1, msg-2 and so on until the first one without resumo.txt, so a message whose
    // summary is not written yet is not listed.
    for (int n = 1; std::filesystem::exists(Pasta(n) + "/resumo.txt"); ++n) {
      MensagemRecebida m;
      m.bruto = Ler(Pasta(n) + ".eml");
      std::istringstream in(Ler(Pasta(n) + "/resumo.txt"));
      std::string l;
      while (std::getline(in, l)) {
        size_t eq = l.find('=');
        // Lines are split at the first '=', so a value may contain '='; a repeated key keeps its
        // last value.
        if (eq == std::string::npos) continue;
        std::string k = l.substr(0, eq), v = l.substr(eq + 1);
        if (k != "parte") {
          m.campos[k] = v;
          continue;
        }
        ParteRecebida p;
        std::istringstream cs(v);
        std::getline(cs, p.tipo, '\t');
        std::getline(cs, p.nome, '\t');
        std::getline(cs, p.charset, '\t');
        // The k-th parte line, counted from 0, reads parte-k.bin.
        p.conteudo = Ler(Pasta(n) + "/parte-" + std::to_string(m.partes.size()) + ".bin");
        m.partes.push_back(std::move(p));
      }
      r.push_back(std::move(m));
    }
    return r;
  }

 private:
  std::string Pasta(int n) const { return pasta_ + "/msg-" + std::to_string(n); }
  // pid_ is reset, so a second call does nothing.
  void Parar() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
      pid_ = -1;
    }
  }

  std::string pasta_;
  pid_t pid_ = -1;
  int porta_ = 0;
};

}  // namespace teste
