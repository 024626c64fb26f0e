#pragma once
// What an engine knows of the authorizers it talks to (an authorizer is the scheme, host
// and port of a service URL): which failed at the transport in the current processing
// cycle, so the queue leaves the rest of their rows for the next cycle instead of making
// each wait its own time-out, and which are down since an earlier cycle, so they are
// probed before a row is given to them. Each change is noticed once. Several threads may
// share one (the sending workers); a probe runs outside the lock.
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

namespace zeb::nfe {

// "https://host:port" of a URL (the port written only when the URL has one).
std::string OrigemDaUrl(const std::string& url);

class TAutorizadores {
 public:
  // Empty when the authorizer of `url` answers; otherwise why not.
  using Sondagem = std::function<std::string(const std::string& url)>;

  // An exchange with `url` failed at the transport; `motivo` says why in Portuguese.
  void Falhou(const std::string& url, const std::string& motivo);
  void Respondeu(const std::string& url);
  // A new cycle: authorizers that failed will be probed once before their next row.
  void NovoCiclo();
  // Whether the rows of `url` must wait for the next cycle: its authorizer failed in this
  // cycle, or it is down since an earlier one and does not answer `sondar` now.
  bool Indisponivel(const std::string& url, const Sondagem& sondar);
  // The lines about authorizers that went down or came back since the last call.
  std::vector<std::string> Avisos();

 private:
  struct Estado {
    bool fora = false;        // down since the last failure
    bool nesteCiclo = false;  // failed (or did not answer the probe) in this cycle
    bool sondado = false;     // probed in this cycle
  };
  void RespondeuSemTrava(const std::string& origem);
  std::mutex mutex_;
  std::map<std::string, Estado> estados_;
  std::vector<std::string> avisos_;
};

}  // namespace zeb::nfe
