// The simulator's folder: certificates, password and service table.
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "nfe/sefaz/servicos.hpp"
#include "tools/certgen/certgen.hpp"
#include "tools/certgen/token.hpp"
#include "tools/sefaz-sim/servidor.hpp"

namespace zeb::sim {

namespace fs = std::filesystem;

namespace {

// Writes a file and then narrows its mode to 0600. The inner scope closes the stream, and so
// flushes it, before chmod runs. Throws when the file cannot be opened for writing.
void GravarPrivado(const fs::path& p, const std::string& conteudo) {
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("não foi possível gravar " + p.string());
    out << conteudo;
  }
  ::chmod(p.c_str(), 0600);
}

// Every URL of the built-in table points at this server: /ws/<section>/<service key>.
std::string TabelaLocal(int porta) {
  std::istringstream in{std::string(nfe::ServicosEmbutidos())};
  std::ostringstream out;
  out << "; Service table of zebnfe-sefaz-sim: every authorizer and environment is this simulator.\n";
  std::string linha, secao;
  while (std::getline(in, linha)) {
    if (!linha.empty() && linha[0] == '[') {
      secao = linha.substr(1, linha.find(']') - 1);
    } else {
      auto eq = linha.find('=');
      if (eq != std::string::npos && linha.compare(eq + 1, 8, "https://") == 0) {
        std::string chave = linha.substr(0, eq);
        std::string servico = chave.substr(0, chave.find('_'));
        linha = chave + "=https://localhost:" + std::to_string(porta) + "/ws/" + secao + "/" + servico;
      }
    }
    out << linha << "\n";
  }
  return out.str();
}

}  // namespace

// An empty string also means nenhuma. Any other unknown text throws, and the message lists the
// accepted names.
Falha FalhaDeTexto(const std::string& s) {
  if (s.empty() || s == "nenhuma") return Falha::nenhuma;
  if (s == "http500") return Falha::http500;
  if (s == "queda") return Falha::queda;
  if (s == "timeout") return Falha::timeout;
  if (s == "malformada") return Falha::malformada;
  if (s == "timeout-evento") return Falha::timeoutEvento;
  if (s == "retomada") return Falha::retomada;
  throw std::runtime_error("falha desconhecida: " + s +
                           " (nenhuma, http500, queda, timeout, malformada, timeout-evento, retomada)");
}

void PrepararPasta(const Opcoes& o, int portaReal) {
  fs::path d(o.pasta);
  fs::create_directories(d);
  const fs::path ca = d / "ca.pem", caChave = d / "ca-chave.pem", srv = d / "servidor.pem",
                 cli = d / "cliente.pfx", senha = d / "cliente.senha";
  // The CA, its key and the server certificate are made together when any one of them is missing,
  // because the server certificate must be signed by the current CA.
  if (!fs::exists(ca) || !fs::exists(caChave) || !fs::exists(srv)) {
    auto autoridade = certgen::GerarCA("ZebNFe SEFAZ Simulador AC");
    certgen::SalvarPem(ca.string(), autoridade);
    certgen::SalvarPem(caChave.string(), autoridade, true);
    ::chmod(caChave.c_str(), 0600);
    certgen::Pedido p;
    p.nomeComum = "localhost";
    p.dns = {"localhost"};
    p.ips = {"127.0.0.1"};
    p.servidor = true;
    p.diasValidade = 3650;
    auto s = certgen::Emitir(p, autoridade);
    certgen::SalvarPem(srv.string(), s, true);
    ::chmod(srv.c_str(), 0600);
    // The server verifies clients against ca.pem, so a client certificate from an earlier CA would
    // be refused. Removing it here makes the next block issue a new one.
    fs::remove(cli);
    fs::remove(senha);
  }
  if (!fs::exists(cli) || !fs::exists(senha)) {
    // The client certificate is signed by the same CA, read back from the folder.
    BIO* b = BIO_new_file(caChave.c_str(), "r");
    if (!b) throw std::runtime_error("não foi possível ler " + caChave.string());
    certgen::Certificado autoridade;
    // The certificate is read first and the key after it, both from the same stream, so
    // ca-chave.pem must hold the certificate before the key.
    X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    EVP_PKEY* k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    if (!x || !k) throw std::runtime_error("AC inválida em " + caChave.string());
    autoridade.cert.reset(x, X509_free);
    autoridade.chave.reset(k, EVP_PKEY_free);
    certgen::Pedido p;
    p.nomeComum = "EMPRESA SIMULADA LTDA:" + o.cnpjCliente;
    p.cnpjIcpBrasil = o.cnpjCliente;
    p.cliente = true;
    p.diasValidade = 3650;
    auto c = certgen::Emitir(p, autoridade);
    // The random password is stored beside the PKCS#12 file with a trailing newline, which the
    // getline in CriarTokenCliente drops.
    std::string s = certgen::SenhaAleatoria();
    certgen::SalvarPkcs12(cli.string(), c, s, &autoridade);
    ::chmod(cli.c_str(), 0600);
    GravarPrivado(senha, s + "\n");
  }
  // Rewritten at every start: the port may change.
  std::ofstream(d / "NFeServicos.ini", std::ios::binary | std::ios::trunc) << TabelaLocal(portaReal);
}

// Any failure in reading the password or in opening and decoding cliente.pfx produces the same
// error, which asks for a first simulator run.
void CriarTokenCliente(const Opcoes& o, const std::string& pastaToken) {
  const fs::path d(o.pasta);
  std::ifstream in(d / "cliente.senha");
  std::string senha;
  std::getline(in, senha);
  BIO* b = BIO_new_file((d / "cliente.pfx").c_str(), "rb");
  PKCS12* p12 = b ? d2i_PKCS12_bio(b, nullptr) : nullptr;
  BIO_free(b);
  EVP_PKEY* k = nullptr;
  X509* x = nullptr;
  bool ok = p12 && PKCS12_parse(p12, senha.c_str(), &k, &x, nullptr) == 1;
  PKCS12_free(p12);
  if (!ok) throw std::runtime_error("cliente.pfx ausente ou ilegível em " + o.pasta + ": inicie o simulador uma vez antes");
  certgen::Certificado c;
  c.chave.reset(k, EVP_PKEY_free);
  c.cert.reset(x, X509_free);
  const std::string conf = certgen::PrepararSoftHsm(pastaToken);
  ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  auto t = certgen::CriarToken("ZebNFe A3", c);
  GravarPrivado(fs::path(pastaToken) / "pin", t.pin + "\n");
}

}  // namespace zeb::sim
