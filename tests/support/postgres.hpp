#pragma once
// A throw-away PostgreSQL server for tests: a cluster in a temporary folder (copied from
// one initdb'd template per machine), listening on 127.0.0.1 on a free port with password
// authentication, stopped and deleted at the end.
// Started as the "postgres" user (or "nobody") when the tests run as root, since initdb
// refuses root. The server dies with the test process even when a test crashes.
//
//   auto& pg = teste::Postgres();              // one server per test executable
//   pg.CriarBanco("erp");
//   pg.ExecutarArquivo("erp", ZEBNFE_SOURCE_DIR "/data/erp-postgresql.sql");
//   ... connect to pg.HostPorta(), user pg.Usuario(), password pg.Senha() ...
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/arquivos.hpp"
#include "tools/certgen/certgen.hpp"

namespace teste {

class ServidorPostgres {
 public:
  ServidorPostgres() {
    namespace fs = std::filesystem;
    bin_ = PastaBinarios();
    char molde[] = "/tmp/zebnfe-pg-XXXXXX";
    if (!mkdtemp(molde)) throw std::runtime_error("mkdtemp falhou");
    pasta_ = molde;
    try {
      Preparar();
    } catch (...) {
      Parar();
      std::error_code ec;
      std::filesystem::remove_all(pasta_, ec);
      throw;
    }
  }

 private:
  void Preparar() {
    namespace fs = std::filesystem;
    uid_ = geteuid();
    gid_ = getegid();
    if (uid_ == 0) {
      const passwd* pw = getpwnam("postgres");
      if (!pw) pw = getpwnam("nobody");
      if (!pw) throw std::runtime_error("sem usuário para rodar o PostgreSQL como não-root");
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
    // initdb takes seconds; it runs once per machine into a template that every server copies.
    const std::string modelo = Modelo();
    senha_ = Ler(modelo + "/senha");
    while (!senha_.empty() && (senha_.back() == '\n' || senha_.back() == '\r')) senha_.pop_back();
    ::chmod(pasta_.c_str(), 0700);
    fs::copy(modelo + "/dados", pasta_ + "/dados", fs::copy_options::recursive);
    ::chmod((pasta_ + "/dados").c_str(), 0700);
    DonoRecursivo(pasta_);

    for (int tentativa = 0; tentativa < 5; ++tentativa) {
      porta_ = PortaLivre();
      if (Subir()) return;
    }
    throw std::runtime_error("PostgreSQL não ficou pronto:\n" + Ler(pasta_ + "/postgres.log"));
  }

  // The server on porta_; false (stopped) when it does not get ready.
  bool Subir() {
    pid_ = Iniciar({bin_ + "/postgres", "-D", pasta_ + "/dados", "-p", std::to_string(porta_), "-c",
                    "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=", "-c", "fsync=off", "-c",
                    "synchronous_commit=off", "-c", "full_page_writes=off", "-c", "max_connections=30", "-c",
                    "shared_buffers=16MB", "-c", "timezone=UTC"},
                   pasta_ + "/postgres.log", pasta_);
    if (EsperarPronto()) return true;
    Parar();
    return false;
  }

 public:
  ~ServidorPostgres() {
    Parar();
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
  }

  ServidorPostgres(const ServidorPostgres&) = delete;
  ServidorPostgres& operator=(const ServidorPostgres&) = delete;

  std::string Host() const { return "127.0.0.1"; }
  int Porta() const { return porta_; }
  std::string HostPorta() const { return Host() + ":" + std::to_string(porta_); }
  const std::string& Usuario() const { return usuario_; }
  const std::string& Senha() const { return senha_; }

  // An outage: the server stops (fast shutdown, every session dropped) and comes back on
  // the same port with the same data.
  void Interromper() { Parar(); }
  void Reiniciar() {
    if (pid_ > 0) return;
    for (int tentativa = 0; tentativa < 20; ++tentativa) {  // the port may linger for a moment
      if (Subir()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    throw std::runtime_error("PostgreSQL não voltou:\n" + Ler(pasta_ + "/postgres.log"));
  }

  void CriarBanco(const std::string& nome) { Executar("postgres", "CREATE DATABASE " + nome); }
  void ApagarBanco(const std::string& nome) { Executar("postgres", "DROP DATABASE IF EXISTS " + nome + " WITH (FORCE)"); }

  // Runs one or more statements (simple query protocol). Throws with the server's message.
  void Executar(const std::string& banco, const std::string& sql) const {
    PGconn* c = PQconnectdb(ConnInfo(banco).c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(c);
      PQfinish(c);
      throw std::runtime_error("conexão de teste ao PostgreSQL falhou: " + msg);
    }
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error("PostgreSQL: " + msg);
  }

  void ExecutarArquivo(const std::string& banco, const std::string& caminho) const {
    std::string sql = Ler(caminho);
    if (sql.empty()) throw std::runtime_error("arquivo vazio ou ausente: " + caminho);
    Executar(banco, sql);
  }

 private:
  static std::string PastaBinarios() {
    if (const char* e = std::getenv("ZEBNFE_PG_BIN")) return e;
    for (const char* v : {"15", "16", "17", "14", "13"}) {
      std::string p = std::string("/usr/lib/postgresql/") + v + "/bin";
      if (::access((p + "/initdb").c_str(), X_OK) == 0) return p;
    }
    throw std::runtime_error("initdb do PostgreSQL não encontrado (instale o pacote postgresql)");
  }

  // The initdb'd cluster shared by every server of this user and PostgreSQL version,
  // made under a lock by the first test process that needs it.
  std::string Modelo() const {
    namespace fs = std::filesystem;
    const std::string base = "/tmp/zebnfe-pg-modelo-" + std::to_string(geteuid()) + "-" +
                             fs::path(bin_).parent_path().filename().string();
    const std::string trava = base + ".lock";
    int fd = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("não foi possível abrir " + trava);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct Soltar {
      int fd;
      ~Soltar() {
        ::flock(fd, LOCK_UN);
        ::close(fd);
      }
    } soltar{fd};
    if (fs::exists(base + "/pronto")) return base;

    std::error_code ec;
    fs::remove_all(base, ec);
    const std::string tmp = base + ".tmp";
    fs::remove_all(tmp, ec);
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 0700);
    const std::string arqSenha = tmp + "/senha";
    {
      std::ofstream f(arqSenha);
      f << zeb::certgen::SenhaAleatoria() << "\n";
    }
    ::chmod(arqSenha.c_str(), 0600);
    Dono(tmp);
    Dono(arqSenha);
    int rc = Rodar({bin_ + "/initdb", "-D", tmp + "/dados", "-U", usuario_, "--pwfile=" + arqSenha,
                    "--auth=scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync"},
                   tmp + "/initdb.log", std::chrono::seconds(180), tmp);
    if (rc != 0) throw std::runtime_error("initdb falhou:\n" + Ler(tmp + "/initdb.log"));
    { std::ofstream(tmp + "/pronto") << "ok\n"; }
    fs::rename(tmp, base);
    return base;
  }

  static int PortaLivre() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(s);
      throw std::runtime_error("sem porta livre");
    }
    ::close(s);
    return ntohs(a.sin_port);
  }

  void DonoRecursivo(const std::string& pasta) const {
    if (geteuid() != 0) return;
    Dono(pasta);
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta))
      if (::lchown(e.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("chown falhou: " + e.path().string());
  }

  void Dono(const std::string& caminho) const {
    if (geteuid() == 0 && ::chown(caminho.c_str(), uid_, gid_) != 0)
      throw std::runtime_error("chown falhou: " + caminho);
  }

  std::string ConnInfo(const std::string& banco) const {
    return "host=127.0.0.1 port=" + std::to_string(porta_) + " user=" + usuario_ + " password=" + senha_ +
           " dbname=" + banco + " connect_timeout=10";
  }

  // Child process as the server's user, killed when this process dies.
  pid_t Iniciar(const std::vector<std::string>& args, const std::string& log, const std::string& pasta) const {
    const pid_t pai = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork falhou");
    if (pid == 0) {
      if (geteuid() == 0) {
        if (setgroups_(gid_) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(126);
      }
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // after setuid, which clears it
      if (getppid() != pai) _exit(125);
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        ::close(fd);
      }
      int nul = ::open("/dev/null", O_RDONLY);
      if (nul >= 0) dup2(nul, 0);
      if (chdir(pasta.c_str()) != 0) _exit(124);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  static int setgroups_(gid_t g) { return ::setgroups(1, &g); }

  int Rodar(const std::vector<std::string>& args, const std::string& log, std::chrono::seconds limite,
            const std::string& pasta) const {
    pid_t pid = Iniciar(args, log, pasta);
    auto fim = std::chrono::steady_clock::now() + limite;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > fim) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool EsperarPronto() {
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < fim) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;  // exited (port taken, say)
      }
      if (PQping(ConnInfo("postgres").c_str()) == PQPING_OK) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void Parar() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);  // fast shutdown
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string bin_, pasta_;
  std::string usuario_ = "zebnfe";
  std::string senha_;
  uid_t uid_;
  gid_t gid_;
  int porta_ = 0;
  pid_t pid_ = -1;
};

// The server shared by the tests of one executable, started on first use and stopped
// when the executable ends.
inline ServidorPostgres& Postgres() {
  static ServidorPostgres servidor;
  return servidor;
}

}  // namespace teste
