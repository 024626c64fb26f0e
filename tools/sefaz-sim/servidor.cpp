// HTTPS on 127.0.0.1 with client certificates (OpenSSL), one thread per connection,
// a small HTTP/1.1 reader with size and time limits, and the injected faults.
#include "tools/sefaz-sim/servidor.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "tools/sefaz-sim/soap.hpp"

namespace zeb::sim {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxCabecalho = 32 * 1024;
constexpr size_t kMaxCorpo = 4 * 1024 * 1024;
constexpr int kMaxConexoes = 64;
std::atomic<int> conexoesAtivas{0};

bool Escrever(SSL* ssl, const std::string& s) {
  size_t enviado = 0;
  while (enviado < s.size()) {
    int n = SSL_write(ssl, s.data() + enviado, static_cast<int>(s.size() - enviado));
    if (n <= 0) return false;
    enviado += static_cast<size_t>(n);
  }
  return true;
}

std::string RespostaHttp(int status, const std::string& texto, const std::string& corpo, bool manter = false) {
  return "HTTP/1.1 " + std::to_string(status) + " " + texto +
         "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " + std::to_string(corpo.size()) +
         (manter ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") + corpo;
}

std::string Minusculas(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Pedido {
  std::string metodo, caminho, corpo;
  bool ok = false;
  int erroStatus = 400;
};

Pedido LerPedido(SSL* ssl) {
  Pedido p;
  std::string buf;
  char tmp[8192];
  size_t fimCab = std::string::npos;
  while ((fimCab = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxCabecalho) {
      p.erroStatus = 431;
      return p;
    }
    int n = SSL_read(ssl, tmp, sizeof tmp);
    if (n <= 0) {
      p.erroStatus = 0;
      return p;
    }
    buf.append(tmp, static_cast<size_t>(n));
  }
  std::string cab = buf.substr(0, fimCab);
  std::string corpo = buf.substr(fimCab + 4);
  auto l1 = cab.find("\r\n");
  std::string linha = cab.substr(0, l1);
  auto s1 = linha.find(' '), s2 = linha.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return p;
  p.metodo = linha.substr(0, s1);
  p.caminho = linha.substr(s1 + 1, s2 - s1 - 1);
  size_t tamanho = 0;
  bool temTamanho = false;
  std::string c = Minusculas(cab);
  if (c.find("transfer-encoding:") != std::string::npos) {
    p.erroStatus = 411;
    return p;
  }
  auto cl = c.find("\r\ncontent-length:");
  if (cl != std::string::npos) {
    try {
      tamanho = std::stoul(c.substr(cl + 17, c.find("\r\n", cl + 2) - cl - 17));
      temTamanho = true;
    } catch (...) {
      return p;
    }
  }
  if (tamanho > kMaxCorpo) {
    p.erroStatus = 413;
    return p;
  }
  if (p.metodo == "POST" && !temTamanho) {
    p.erroStatus = 411;
    return p;
  }
  while (corpo.size() < tamanho) {
    int n = SSL_read(ssl, tmp, sizeof tmp);
    if (n <= 0) {
      p.erroStatus = 0;
      return p;
    }
    corpo.append(tmp, static_cast<size_t>(n));
  }
  corpo.resize(tamanho);
  p.corpo = std::move(corpo);
  p.ok = true;
  return p;
}

// One line per accepted TLS connection in DIR/clientes.txt: the serial number and the
// subject of the certificate the client presented, so a test can tell which one it was.
void RegistrarCliente(SSL* ssl, const Opcoes& o) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) return;
  std::string serie;
  if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
    char* hex = BN_bn2hex(bn);
    serie = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
  }
  char sujeito[512] = {0};
  X509_NAME_oneline(X509_get_subject_name(cert), sujeito, sizeof sujeito);
  X509_free(cert);
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::ofstream(fs::path(o.pasta) / "clientes.txt", std::ios::app) << serie << '\t' << sujeito << '\n';
}

void Atender(int fd, SSL_CTX* ctx, const Opcoes* o, ServicosSimulados* servicos) {
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  bool fechar = true;
  if (SSL_accept(ssl) == 1) {
    RegistrarCliente(ssl, *o);
    // Answered requests keep the connection for the next one, as a SEFAZ server does.
    for (bool manter = true, primeiro = true; manter; primeiro = false) {
      manter = false;
      if (!primeiro && o->ociosidadeMs > 0) {
        // The keep-alive idle limit: the connection is closed when no request comes in time.
        timeval ocioso{o->ociosidadeMs / 1000, (o->ociosidadeMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ocioso, sizeof ocioso);
      }
      errno = 0;
      Pedido p = LerPedido(ssl);
      if (!primeiro && !p.ok && p.erroStatus == 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        std::cout << "conexão ociosa fechada pelo servidor" << std::endl;
      if (!p.ok) {
        if (p.erroStatus) Escrever(ssl, RespostaHttp(p.erroStatus, "Bad Request", ""));
      } else if (p.metodo != "POST") {
        Escrever(ssl, RespostaHttp(405, "Method Not Allowed", ""));
      } else {
        if (o->latenciaMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o->latenciaMs));
        // The fault of the run, or else the answer, which may be a fault programmed for its key.
        ServicosSimulados::Resposta r;
        Falha falha = o->falha;
        if (falha == Falha::nenhuma || falha == Falha::retomada) {
          r = servicos->Tratar(p.caminho, p.corpo);
          falha = r.falha;
        }
        switch (falha) {
          case Falha::http500:
            Escrever(ssl, RespostaHttp(500, "Internal Server Error", FaultSoap("Falha interna simulada do servidor")));
            break;
          case Falha::queda: {
            // Reset, not an orderly close.
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            fechar = false;
            break;
          }
          case Falha::timeout:
            std::this_thread::sleep_for(std::chrono::seconds(o->tempoTimeoutS));
            fechar = false;
            break;
          case Falha::malformada:
            Escrever(ssl, RespostaHttp(200, "OK", "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg><retCons"));
            break;
          case Falha::timeoutEvento:
          case Falha::retomada:  // answered as nenhuma: only a resumed handshake fails
          case Falha::nenhuma: {
            if (o->falha == Falha::timeoutEvento) {
              r = servicos->Tratar(p.caminho, p.corpo);
              if (p.caminho.find("RecepcaoEvento") != std::string::npos) {
                // Registered, but the client never hears of it.
                std::this_thread::sleep_for(std::chrono::seconds(o->tempoTimeoutS));
                fechar = false;
                break;
              }
            }
            manter = r.status == 200;
            manter = Escrever(ssl, RespostaHttp(r.status, r.status == 200 ? "OK" : "Error", r.corpo, manter)) && manter;
            break;
          }
        }
      }
    }
    if (fechar) SSL_shutdown(ssl);
  } else {
    // Refused handshake (e.g. no client certificate): let the alert reach the client
    // instead of a reset caused by its unread request.
    ::shutdown(fd, SHUT_WR);
    timeval curto{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &curto, sizeof curto);
    char lixo[4096];
    for (int i = 0; i < 64 && ::recv(fd, lixo, sizeof lixo, 0) > 0; ++i) {
    }
  }
  SSL_free(ssl);
  ::close(fd);
  --conexoesAtivas;
}

}  // namespace

int Servir(const Opcoes& o) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  int um = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(o.porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("porta " + std::to_string(o.porta) + " indisponível: " + std::strerror(errno));
  if (::listen(fd, 64) != 0) throw std::runtime_error("listen: " + std::string(std::strerror(errno)));
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int porta = ntohs(a.sin_port);

  PrepararPasta(o, porta);
  fs::path d(o.pasta);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  const std::string srv = (d / "servidor.pem").string(), ca = (d / "ca.pem").string();
  if (SSL_CTX_use_certificate_file(ctx, srv.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, srv.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr) != 1)
    throw std::runtime_error("certificados do servidor inválidos em " + o.pasta);
  SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(ca.c_str()));
  // OpenSSL fills a certificate's extension cache on its first use, under the certificate's
  // lock but read elsewhere without it: filled here, before the serving threads share them.
  X509_check_purpose(SSL_CTX_get0_certificate(ctx), -1, 0);
  STACK_OF(X509_OBJECT)* confiaveis = X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx));
  for (int i = 0; i < sk_X509_OBJECT_num(confiaveis); ++i)
    if (X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(confiaveis, i))) X509_check_purpose(x, -1, 0);
  // With client certificates, a client that resumes its session (as curl does on a new
  // connection) needs a session id context, or the handshake ends in an "internal error"
  // alert. The fault "retomada" leaves it out, as a server with that defect.
  static const unsigned char kContexto[] = "zebnfe-sefaz-sim";
  if (o.falha != Falha::retomada) SSL_CTX_set_session_id_context(ctx, kContexto, sizeof kContexto - 1);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);

  static ServicosSimulados servicos(o);

  // The port file tells scripts and tests that the server is ready.
  {
    std::ofstream((d / "porta.tmp").string()) << porta << "\n";
    fs::rename(d / "porta.tmp", d / "porta");
  }
  std::cout << "zebnfe-sefaz-sim: https://localhost:" << porta << "/ pasta " << o.pasta << std::endl;

  for (;;) {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) {
      if (errno == EINTR) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (conexoesAtivas.load() >= kMaxConexoes) {
      ::close(c);
      continue;
    }
    ++conexoesAtivas;
    std::thread(Atender, c, ctx, &o, &servicos).detach();
  }
}

}  // namespace zeb::sim
