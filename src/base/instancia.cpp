/*
 * Holds an advisory flock on <ini>.lock for the life of the process. TravaInstancia owns the
 * descriptor, and closing it releases the lock.
 */
#include "base/instancia.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zeb {

TravaInstancia::~TravaInstancia() {
  if (fd_ >= 0) ::close(fd_);
}

ResultadoTrava TravarInstancia(const std::string& arqIni) {
  ResultadoTrava r;
  r.arquivo = arqIni + ".lock";
  const int fd = ::open(r.arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return r;
  // With LOCK_NB the call fails at once with EWOULDBLOCK when another process holds the lock; any
  // other error reports neither a lock nor another instance.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    r.outraInstancia = errno == EWOULDBLOCK;
    ::close(fd);
    return r;
  }
  r.trava = std::make_unique<TravaInstancia>(fd);
  return r;
}

std::string MensagemOutraInstancia(const std::string& arqIni) {
  return "outro processo do monitor já usa a configuração " + arqIni +
         "; feche-o antes (duas instâncias com o mesmo arquivo enviariam cada e-mail duas vezes).";
}

}  // namespace zeb
