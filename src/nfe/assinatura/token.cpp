// The engine interface of OpenSSL 3 is deprecated, but Debian 12 ships the PKCS#11 key
// loader only as an engine (libengine-pkcs11-openssl); the provider is used when present.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "nfe/assinatura/token.hpp"

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/store.h>
#include <openssl/ui.h>
#include <openssl/x509v3.h>
#include <p11-kit/p11-kit.h>
#include <p11-kit/uri.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "base/texto.hpp"

namespace zeb::nfe {
namespace {

std::string ErroOpenSSL() {
  std::string r;
  for (unsigned long e; (e = ERR_get_error()) != 0;) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    r = buf;  // the last one is the innermost cause
  }
  return r;
}

std::string TextoCkr(CK_RV rv) {
  const char* t = p11_kit_strerror(rv);
  char hex[32];
  std::snprintf(hex, sizeof hex, "CKR 0x%lX", static_cast<unsigned long>(rv));
  return t ? std::string(t) + " (" + hex + ")" : hex;
}

// PKCS#11 texts are fixed-width and padded with blanks.
std::string Campo(const unsigned char* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), p11_kit_space_strlen(p, n));
}

// The modules searched, loaded and initialized while this lives.
class Modulos {
 public:
  explicit Modulos(const std::string& modulo) {
    if (modulo.empty()) {
      todos_ = p11_kit_modules_load_and_initialize(0);
      // The trust module holds the system's CA list, never a company's key.
      for (CK_FUNCTION_LIST** m = todos_; m && *m; ++m)
        if (!(p11_kit_module_get_flags(*m) & P11_KIT_MODULE_TRUSTED)) lista_.push_back(*m);
      return;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(modulo, ec))
      throw ECertificadoIndisponivel("Módulo PKCS#11 não encontrado: " + modulo);
    um_ = p11_kit_module_load(modulo.c_str(), 0);
    if (!um_) {
      const char* m = p11_kit_message();
      throw ECertificadoIndisponivel("Não foi possível carregar o módulo PKCS#11 " + modulo + (m ? ": " + std::string(m) : ""));
    }
    CK_RV rv = p11_kit_module_initialize(um_);
    if (rv != CKR_OK) {
      p11_kit_module_release(um_);
      throw ECertificadoIndisponivel("Não foi possível iniciar o módulo PKCS#11 " + modulo + ": " + TextoCkr(rv));
    }
    lista_.push_back(um_);
  }
  ~Modulos() {
    if (todos_) p11_kit_modules_finalize_and_release(todos_);
    if (um_) {
      p11_kit_module_finalize(um_);
      p11_kit_module_release(um_);
    }
  }
  Modulos(const Modulos&) = delete;
  Modulos& operator=(const Modulos&) = delete;
  const std::vector<CK_FUNCTION_LIST*>& Lista() const { return lista_; }

 private:
  CK_FUNCTION_LIST** todos_ = nullptr;
  CK_FUNCTION_LIST* um_ = nullptr;
  std::vector<CK_FUNCTION_LIST*> lista_;
};

// Modules stay loaded for the life of the process once used, even through its exit: the
// key loader opens the same module files, and a module finalized under it would take its
// sessions away.
std::shared_ptr<Modulos> ModulosPara(const std::string& modulo) {
  static std::mutex m;
  static auto* carregados = new std::map<std::string, std::shared_ptr<Modulos>>;
  std::lock_guard<std::mutex> g(m);
  auto& p = (*carregados)[modulo];
  if (!p) p = std::make_shared<Modulos>(modulo);
  return p;
}

std::string ArquivoDoModulo(CK_FUNCTION_LIST* m) {
  char* f = p11_kit_module_get_filename(m);
  std::string r = f ? f : "";
  std::free(f);
  return r;
}

struct Token {
  CK_FUNCTION_LIST* m = nullptr;
  CK_SLOT_ID slot = 0;
  CK_TOKEN_INFO info{};
  std::string Rotulo() const { return Campo(info.label, sizeof info.label); }
  std::string Serie() const { return Campo(info.serialNumber, sizeof info.serialNumber); }
  std::string Nome() const { return Rotulo() + " (série " + Serie() + ")"; }
};

std::vector<Token> TokensPresentes(const std::vector<CK_FUNCTION_LIST*>& modulos) {
  std::vector<Token> r;
  for (CK_FUNCTION_LIST* m : modulos) {
    CK_ULONG n = 0;
    if (m->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0) continue;
    std::vector<CK_SLOT_ID> slots(n);
    if (m->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) continue;
    slots.resize(n);
    for (CK_SLOT_ID s : slots) {
      Token t;
      t.m = m;
      t.slot = s;
      if (m->C_GetTokenInfo(s, &t.info) == CKR_OK && (t.info.flags & CKF_TOKEN_INITIALIZED)) r.push_back(t);
    }
  }
  return r;
}

class Sessao {
 public:
  explicit Sessao(const Token& t) : m_(t.m) { rv_ = m_->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h_); }
  // Closing does not log out while another session of this process (the key loader's)
  // stays open on the token.
  ~Sessao() {
    if (rv_ == CKR_OK) m_->C_CloseSession(h_);
  }
  Sessao(const Sessao&) = delete;
  Sessao& operator=(const Sessao&) = delete;
  CK_RV Rv() const { return rv_; }
  CK_SESSION_HANDLE H() const { return h_; }

  std::vector<CK_OBJECT_HANDLE> Procurar(CK_ATTRIBUTE* filtro, CK_ULONG n) const {
    std::vector<CK_OBJECT_HANDLE> r;
    if (rv_ != CKR_OK || m_->C_FindObjectsInit(h_, filtro, n) != CKR_OK) return r;
    CK_OBJECT_HANDLE o[32];
    for (CK_ULONG lidos = 0; m_->C_FindObjects(h_, o, 32, &lidos) == CKR_OK && lidos > 0;) r.insert(r.end(), o, o + lidos);
    m_->C_FindObjectsFinal(h_);
    return r;
  }
  // The attribute's bytes; empty when the object has none.
  std::string Atributo(CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo) const {
    CK_ATTRIBUTE a{tipo, nullptr, 0};
    if (m_->C_GetAttributeValue(h_, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
    std::string v(a.ulValueLen, '\0');
    a.pValue = v.data();
    if (m_->C_GetAttributeValue(h_, o, &a, 1) != CKR_OK) return {};
    v.resize(a.ulValueLen);
    return v;
  }

 private:
  CK_FUNCTION_LIST* m_;
  CK_SESSION_HANDLE h_ = 0;
  CK_RV rv_;
};

struct LiberaX509 {
  void operator()(X509* x) const { X509_free(x); }
};

struct CertNoToken {
  std::unique_ptr<X509, LiberaX509> x;
  std::string id, rotulo;
};

std::vector<CertNoToken> CertificadosDoToken(const Sessao& s) {
  CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE tipo = CKC_X_509;
  CK_ATTRIBUTE filtro[] = {{CKA_CLASS, &classe, sizeof classe}, {CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo}};
  std::vector<CertNoToken> r;
  for (CK_OBJECT_HANDLE o : s.Procurar(filtro, 2)) {
    std::string der = s.Atributo(o, CKA_VALUE);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, LiberaX509> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!x || X509_check_ca(x.get()) != 0) continue;  // the issuers a token may also carry
    r.push_back({std::move(x), s.Atributo(o, CKA_ID), s.Atributo(o, CKA_LABEL)});
  }
  ERR_clear_error();
  return r;
}

struct LiberaUri {
  void operator()(P11KitUri* u) const { p11_kit_uri_free(u); }
};
using Uri = std::unique_ptr<P11KitUri, LiberaUri>;

std::string UriDe(const Token& t, const CertNoToken& c, CK_OBJECT_CLASS classe) {
  Uri u(p11_kit_uri_new());
  *p11_kit_uri_get_token_info(u.get()) = t.info;
  CK_ATTRIBUTE id{CKA_ID, const_cast<char*>(c.id.data()), c.id.size()};
  CK_ATTRIBUTE cl{CKA_CLASS, &classe, sizeof classe};
  p11_kit_uri_set_attribute(u.get(), &id);
  p11_kit_uri_set_attribute(u.get(), &cl);
  char* texto = nullptr;
  if (p11_kit_uri_format(u.get(), P11_KIT_URI_FOR_OBJECT_ON_TOKEN, &texto) != P11_KIT_URI_OK) return {};
  std::string r = texto;
  std::free(texto);
  return r;
}

Uri LerUri(const std::string& texto) {
  // A PIN in the URI would sit in the clear in the INI and in every message naming it:
  // refused before anything repeats the text, even a URI that does not parse.
  const std::string minusculo = Minusculas(texto);
  const std::string kPin = "O URI PKCS#11 não pode conter o PIN; informe-o em [Certificado] PinToken";
  if (minusculo.find("pin-value") != std::string::npos || minusculo.find("pin-source") != std::string::npos)
    throw ECertificado(kPin);
  Uri u(p11_kit_uri_new());
  int r = p11_kit_uri_parse(texto.c_str(), P11_KIT_URI_FOR_ANY, u.get());
  if (r != P11_KIT_URI_OK) throw ECertificado("URI PKCS#11 inválido: " + texto + " (" + p11_kit_uri_message(r) + ")");
  if (p11_kit_uri_get_pin_value(u.get()) || p11_kit_uri_get_pin_source(u.get())) throw ECertificado(kPin);
  // The URI may name the certificate or its key: the object is matched by id and label.
  p11_kit_uri_clear_attribute(u.get(), CKA_CLASS);
  return u;
}

bool Corresponde(P11KitUri* u, const Token& t, const CertNoToken& c) {
  CK_INFO modulo{};
  if (t.m->C_GetInfo(&modulo) == CKR_OK && !p11_kit_uri_match_module_info(u, &modulo)) return false;
  if (!p11_kit_uri_match_token_info(u, &t.info)) return false;
  CK_ATTRIBUTE at[] = {{CKA_ID, const_cast<char*>(c.id.data()), c.id.size()},
                       {CKA_LABEL, const_cast<char*>(c.rotulo.data()), c.rotulo.size()}};
  return p11_kit_uri_match_attributes(u, at, 2);
}

// ---- the key, through OpenSSL ----

int LerPin(char* buf, int tamanho, int, void* dados) {
  const auto* pin = static_cast<const std::string*>(dados);
  if (!pin || static_cast<int>(pin->size()) > tamanho) return -1;
  std::memcpy(buf, pin->data(), pin->size());
  return static_cast<int>(pin->size());
}

// With pkcs11-provider installed (not packaged in Debian 12) OSSL_STORE reaches the
// token; it uses the modules of its own configuration.
EVP_PKEY* ChavePeloProvedor(const std::string& uri, const std::string& pin) {
  static OSSL_PROVIDER* provedor = [] {
    OSSL_PROVIDER* p = OSSL_PROVIDER_try_load(nullptr, "pkcs11", 1);
    ERR_clear_error();
    return p;
  }();
  if (!provedor) return nullptr;
  UI_METHOD* ui = UI_UTIL_wrap_read_pem_callback(&LerPin, 0);
  OSSL_STORE_CTX* loja = OSSL_STORE_open_ex(uri.c_str(), nullptr, "provider=pkcs11", ui, const_cast<std::string*>(&pin),
                                            nullptr, nullptr, nullptr);
  EVP_PKEY* chave = nullptr;
  if (loja) {
    OSSL_STORE_expect(loja, OSSL_STORE_INFO_PKEY);
    while (!chave && !OSSL_STORE_eof(loja)) {
      OSSL_STORE_INFO* i = OSSL_STORE_load(loja);
      if (!i) break;
      if (OSSL_STORE_INFO_get_type(i) == OSSL_STORE_INFO_PKEY) chave = OSSL_STORE_INFO_get1_PKEY(i);
      OSSL_STORE_INFO_free(i);
    }
    OSSL_STORE_close(loja);
  }
  UI_destroy_method(ui);
  return chave;
}

// The pkcs11 engine for one module file, loaded apart from OpenSSL's list so that
// settings of other users of the engine do not mix with ours.
ENGINE* NovoEngine(const std::string& modulo) {
  const std::string so = std::string(OPENSSL_info(OPENSSL_INFO_ENGINES_DIR)) + "/pkcs11.so";
  ENGINE* d = ENGINE_by_id("dynamic");
  bool ok = d && ENGINE_ctrl_cmd_string(d, "SO_PATH", so.c_str(), 0) && ENGINE_ctrl_cmd_string(d, "ID", "pkcs11", 0) &&
            ENGINE_ctrl_cmd_string(d, "LIST_ADD", "0", 0) && ENGINE_ctrl_cmd_string(d, "LOAD", nullptr, 0);
  if (!ok) {
    if (d) ENGINE_free(d);
    throw ECertificadoIndisponivel("Suporte PKCS#11 do OpenSSL não encontrado (" + so +
                                   ", pacote libengine-pkcs11-openssl): " + ErroOpenSSL());
  }
  ENGINE_ctrl_cmd_string(d, "QUIET", nullptr, 1);
  // The module file itself rather than p11-kit's proxy, whose list of slots is fixed when
  // it starts.
  if (!ENGINE_ctrl_cmd_string(d, "MODULE_PATH", modulo.c_str(), 0)) {
    ENGINE_free(d);
    throw ECertificadoIndisponivel("Módulo PKCS#11 recusado pelo engine pkcs11: " + modulo + ": " + ErroOpenSSL());
  }
  if (!ENGINE_init(d)) {
    std::string erro = ErroOpenSSL();
    ENGINE_free(d);
    throw ECertificadoIndisponivel("Não foi possível iniciar o engine pkcs11: " + erro);
  }
  return d;
}

// The key through the engine of its module, one engine per module for the process:
// OpenSSL loads the engine's library once, and releasing the engine would finalize the
// module under every other user. The engine lists the slots when it starts, so a token
// that arrives in a new slot afterwards is found only after a restart.
EVP_PKEY* ChavePeloEngine(const std::string& modulo, const std::string& uri, const std::string& pin) {
  static std::map<std::string, ENGINE*> engines;
  ENGINE*& e = engines[modulo];
  if (!e) e = NovoEngine(modulo);
  if (!ENGINE_ctrl_cmd_string(e, "PIN", pin.c_str(), 0)) return nullptr;
  return ENGINE_load_private_key(e, uri.c_str(), nullptr, nullptr);
}

// `modulo`: the file of the module that holds the token; `configurado`: whether a setting
// named it (the provider only knows the modules of its own configuration).
EVP_PKEY* CarregarChave(const std::string& modulo, bool configurado, const std::string& uri, const std::string& pin) {
  static std::mutex trava;
  std::lock_guard<std::mutex> g(trava);
  ERR_clear_error();
  if (!configurado)
    if (EVP_PKEY* k = ChavePeloProvedor(uri, pin)) return k;
  return ChavePeloEngine(modulo, uri, pin);
}

// One lock per token, shared by every certificate loaded from it.
std::shared_ptr<std::mutex> TravaDoToken(const std::string& chave) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<std::mutex>> travas;
  std::lock_guard<std::mutex> g(m);
  auto& t = travas[chave];
  if (!t) t = std::make_shared<std::mutex>();
  return t;
}

// PINs a token refused in this process, as a digest of module, token and PIN: the same
// PIN is not tried on it again, so an unattended monitor never locks the token.
class PinsRecusados {
 public:
  static std::string Marca(const std::string& modulo, const Token& t, const std::string& pin) {
    std::string dados = modulo + '\0' + t.Serie() + '\0' + pin;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha256(), nullptr);
    OPENSSL_cleanse(dados.data(), dados.size());
    return std::string(reinterpret_cast<char*>(md), n);
  }
  bool Contem(const std::string& marca) {
    std::lock_guard<std::mutex> g(m_);
    return marcas_.count(marca) > 0;
  }
  void Incluir(const std::string& marca) {
    std::lock_guard<std::mutex> g(m_);
    marcas_.insert(marca);
  }

 private:
  std::mutex m_;
  std::set<std::string> marcas_;
};
PinsRecusados& Recusados() {
  static PinsRecusados r;
  return r;
}

class CertificadoA3 : public CertificadoDigital {
 public:
  CertificadoA3(std::shared_ptr<Modulos> modulos, const Token& t, const std::string& nomeModulo, bool pss)
      : modulos_(std::move(modulos)), m_(t.m), serie_(t.Serie()), nome_(t.Nome()), pss_(pss),
        trava_(TravaDoToken(nomeModulo + '\0' + t.Serie())) {}

  void Adotar(EVP_PKEY* chave, X509* cert, const std::string& uri) {
    Definir(chave, cert, nullptr, uri, TSSLTipoCertificado::tpcA3);
  }

  std::unique_lock<std::mutex> Reservar() const override { return std::unique_lock<std::mutex>(*trava_); }
  bool AceitaRsaPss() const override { return pss_; }
  // A token's answer is checked before it goes into a document.
  bool ConferirAssinaturas() const override { return true; }

  void ConferirPresenca() const override {
    for (const Token& t : TokensPresentes({m_}))
      if (t.Serie() == serie_) {
        if (t.info.flags & CKF_USER_PIN_LOCKED) throw Bloqueado(t);
        return;
      }
    throw ECertificadoIndisponivel("Token PKCS#11 " + nome_ +
                                   " não está presente: reconecte o token e reinicie o processamento");
  }

  void DiagnosticarFalha() const override {
    ConferirPresenca();
    // Present, but does the key still answer? (a token taken out and put back loses its session)
    auto reserva = Reservar();
    ERR_clear_error();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char assinatura[1024];
    size_t n = sizeof assinatura;
    const unsigned char dados[] = "zebnfe";
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, Chave()) == 1 &&
              EVP_DigestSign(ctx, assinatura, &n, dados, sizeof dados) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
      throw ECertificadoIndisponivel("O token PKCS#11 " + nome_ + " não respondeu: " + ErroOpenSSL() +
                                     "; reconecte o token e reinicie o processamento");
  }

  static ECertificadoIndisponivel Bloqueado(const Token& t) {
    return ECertificadoIndisponivel("Token PKCS#11 " + t.Nome() +
                                    " bloqueado (PIN bloqueado): desbloqueie-o no utilitário do fabricante");
  }

 private:
  std::shared_ptr<Modulos> modulos_;  // the module of the presence checks
  CK_FUNCTION_LIST* m_;
  std::string serie_, nome_;
  bool pss_;
  std::shared_ptr<std::mutex> trava_;
};

// TLS 1.3 needs RSA-PSS from the client: the token must offer it, and the key allow it.
bool AssinaPss(const Token& t, const Sessao& s, CK_OBJECT_HANDLE chave) {
  CK_MECHANISM_INFO info{};
  if (t.m->C_GetMechanismInfo(t.slot, CKM_RSA_PKCS_PSS, &info) != CKR_OK || !(info.flags & CKF_SIGN)) return false;
  std::string permitidos = s.Atributo(chave, CKA_ALLOWED_MECHANISMS);
  if (permitidos.empty()) return true;
  for (size_t i = 0; i + sizeof(CK_MECHANISM_TYPE) <= permitidos.size(); i += sizeof(CK_MECHANISM_TYPE)) {
    CK_MECHANISM_TYPE m;
    std::memcpy(&m, permitidos.data() + i, sizeof m);
    if (m == CKM_RSA_PKCS_PSS) return true;
  }
  return false;
}

// One login with the PIN (a wrong one is remembered), then the key with the
// certificate's id, and whether it signs RSA-PSS.
bool Entrar(const Token& t, const CertNoToken& c, const std::string& pin, const std::string& modulo) {
  if (t.info.flags & CKF_USER_PIN_LOCKED) throw CertificadoA3::Bloqueado(t);
  Sessao s(t);
  if (s.Rv() != CKR_OK)
    throw ECertificadoIndisponivel("Não foi possível abrir sessão no token PKCS#11 " + t.Nome() + ": " + TextoCkr(s.Rv()));
  if (t.info.flags & CKF_LOGIN_REQUIRED) {
    if (pin.empty())
      throw ECertificadoIndisponivel("PIN do token PKCS#11 " + t.Nome() + " não configurado ([Certificado] PinToken)");
    const std::string marca = PinsRecusados::Marca(modulo, t, pin);
    const std::string incorreto = "PIN do token PKCS#11 " + t.Nome() +
                                  " incorreto: corrija [Certificado] PinToken e reinicie (o mesmo PIN não é tentado "
                                  "de novo, para não bloquear o token)";
    if (Recusados().Contem(marca)) throw ECertificadoIndisponivel(incorreto);
    std::string copia = pin;
    CK_RV rv = t.m->C_Login(s.H(), CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(copia.data()), copia.size());
    OPENSSL_cleanse(copia.data(), copia.size());
    switch (rv) {
      case CKR_OK:
      case CKR_USER_ALREADY_LOGGED_IN:
        break;
      case CKR_PIN_INCORRECT:
      case CKR_PIN_INVALID:
      case CKR_PIN_LEN_RANGE:
        Recusados().Incluir(marca);
        throw ECertificadoIndisponivel(incorreto);
      case CKR_PIN_LOCKED:
        throw CertificadoA3::Bloqueado(t);
      default:
        throw ECertificadoIndisponivel("Falha no login do token PKCS#11 " + t.Nome() + ": " + TextoCkr(rv));
    }
  }
  CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE filtro[] = {{CKA_CLASS, &classe, sizeof classe},
                           {CKA_ID, const_cast<char*>(c.id.data()), c.id.size()}};
  auto chaves = s.Procurar(filtro, 2);
  if (chaves.empty())
    throw ECertificadoIndisponivel("Chave privada do certificado " + LerDadosCertificado(c.x.get()).NumeroSerie +
                                   " não encontrada no token PKCS#11 " + t.Nome());
  return AssinaPss(t, s, chaves.front());
}

}  // namespace

bool EhUriPkcs11(const std::string& selecao) {
  return selecao.size() > 7 && std::equal(selecao.begin(), selecao.begin() + 7, "pkcs11:", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

std::vector<CertificadoDisponivel> ListarCertificadosDosTokens(const std::string& modulo) {
  InicializarOpenSSL();
  auto modulos = ModulosPara(modulo);
  std::vector<CertificadoDisponivel> r;
  for (const Token& t : TokensPresentes(modulos->Lista())) {
    Sessao s(t);
    for (const auto& c : CertificadosDoToken(s)) {
      TDadosCertificado d = LerDadosCertificado(c.x.get());
      if (d.Tipo == TSSLTipoCertificado::tpcDesconhecido) d.Tipo = TSSLTipoCertificado::tpcA3;
      r.push_back({UriDe(t, c, CKO_CERTIFICATE), d});
    }
  }
  return r;
}

std::shared_ptr<const CertificadoDigital> CarregarDoToken(const std::string& selecao, const std::string& pin,
                                                          const std::string& modulo) {
  InicializarOpenSSL();
  Uri uri = EhUriPkcs11(selecao) ? LerUri(selecao) : nullptr;
  const std::string serie = uri ? std::string() : NormalizarNumeroSerie(selecao);
  auto modulos = ModulosPara(modulo);
  for (const Token& t : TokensPresentes(modulos->Lista())) {
    Sessao s(t);
    for (auto& c : CertificadosDoToken(s)) {
      if (uri ? !Corresponde(uri.get(), t, c)
              : NormalizarNumeroSerie(LerDadosCertificado(c.x.get()).NumeroSerie) != serie)
        continue;
      const std::string arquivo = modulo.empty() ? ArquivoDoModulo(t.m) : modulo;
      bool pss = Entrar(t, c, pin, arquivo);
      auto a3 = std::make_shared<CertificadoA3>(modulos, t, arquivo, pss);
      EVP_PKEY* chave = CarregarChave(arquivo, !modulo.empty(), UriDe(t, c, CKO_PRIVATE_KEY), pin);
      if (!chave)
        throw ECertificadoIndisponivel("Não foi possível usar a chave do token PKCS#11 " + t.Nome() + ": " +
                                       ErroOpenSSL() + "; se o token foi conectado depois do início do programa, "
                                                       "reinicie-o");
      a3->Adotar(chave, c.x.release(), UriDe(t, c, CKO_CERTIFICATE));
      return a3;
    }
  }
  return nullptr;
}

}  // namespace zeb::nfe
