#pragma once
// One monitor per configuration file: two processes on one INI would both run the shared
// jobs (every e-mail went out twice).
#include <memory>
#include <string>

namespace zeb {

class TravaInstancia {
 public:
  explicit TravaInstancia(int fd) : fd_(fd) {}
  ~TravaInstancia();
  TravaInstancia(const TravaInstancia&) = delete;
  TravaInstancia& operator=(const TravaInstancia&) = delete;

 private:
  int fd_;
};

struct ResultadoTrava {
  std::unique_ptr<TravaInstancia> trava;  // held for the life of the process
  bool outraInstancia = false;            // another process holds it
  std::string arquivo;                    // the lock file, <ini>.lock
};

// Takes the lock file beside the configuration without waiting. A lock file that cannot be
// opened (a read-only folder) does not stop the monitor: it is reported as no lock and no
// other instance.
ResultadoTrava TravarInstancia(const std::string& arqIni);

// The text shown when another process holds the configuration.
std::string MensagemOutraInstancia(const std::string& arqIni);

}  // namespace zeb
