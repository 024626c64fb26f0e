/*
 * Turns PKCS#12 bytes into CertificadoA1 objects and reads certificate data with OpenSSL. Ler
 * decodes the container, settles the password (including the empty-versus-absent case) and parses
 * key, certificate and chain. It hands them to Definir, which takes ownership, checks that the key
 * matches and fills TDadosCertificado through LerDadosCertificado. The data readers take the
 * subject and issuer text, serial number and validity, the CNPJ from the subject alternative name
 * or else the common name, and the A1/A3 type from certificate policies. A folder scan opens every
 * .pfx/.p12 file with one password, either to list certificates or to pick one by normalized
 * serial number.
 */
#include "nfe/assinatura/certificado.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/texto.hpp"
#include "nfe/modelo/chave.hpp"

namespace zeb::nfe {
namespace {

// Compared with OBJ_obj2txt's numeric dotted output (no_name = 1), so the text form must match
// exactly.
constexpr const char* kOidCnpjIcpBrasil = "2.16.76.1.3.3";

// Formats only the most recent queued OpenSSL error, then empties the whole queue so a later call
// cannot report a stale error. Returns an empty string when the queue held nothing.
std::string ErroOpenSSL() {
  unsigned long e = ERR_peek_last_error();
  char buf[256] = {0};
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

std::string NomeX509(X509_NAME* nome) {
  if (!nome) return {};
  BIO* b = BIO_new(BIO_s_mem());
  // RFC 2253 order and escaping, minus the escaping of bytes above 0x7F, so accented UTF-8 names
  // come out as text.
  X509_NAME_print_ex(b, nome, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string r(p, static_cast<size_t>(n));
  BIO_free(b);
  return r;
}

std::string CampoNome(X509_NAME* nome, int nid) {
  // Takes the first entry with that NID (the search starts after index -1). A null name, a missing
  // field or a failed UTF-8 conversion gives an empty string.
  int i = nome ? X509_NAME_get_index_by_NID(nome, nid, -1) : -1;
  if (i < 0) return {};
  ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, i));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return {};
  std::string r(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return r;
}

std::chrono::system_clock::time_point ParaTempo(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  // timegm reads the fields as UTC. An absent or unreadable time yields a default time_point, the
  // clock's epoch, so a certificate whose end date cannot be read counts as expired when
  // CarregarCertificado checks validity.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Text of the otherName value: real ICP-Brasil certificates carry the digits as an
// OCTET STRING, some issuers as a printable or UTF-8 string.
std::string TextoOtherName(const ASN1_TYPE* v) {
  if (!v) return {};
  switch (v->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING: {
      const ASN1_STRING* s = v->value.asn1_string;
      return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                         static_cast<size_t>(ASN1_STRING_length(s)));
    }
    default:
      return {};
  }
}

// An empty result means there is no extension or no usable entry; CNPJDoCertificado then falls
// back to the common name.
std::string CnpjDaExtensao(X509* cert) {
  auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (!nomes) return {};
  std::string r;
  // Stops at the first otherName with the CNPJ OID that yields digits. One that yields no digits
  // leaves r empty, so later entries are still tried.
  for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && r.empty(); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
    if (g->type != GEN_OTHERNAME) continue;
    char oid[64] = {0};
    OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
    if (std::strcmp(oid, kOidCnpjIcpBrasil) == 0) r = ApenasDigitos(TextoOtherName(g->d.otherName->value));
  }
  GENERAL_NAMES_free(nomes);
  return r;
}

// ICP-Brasil policies: 2.16.76.1.2.1.* are A1, 2.16.76.1.2.3.* are A3.
TSSLTipoCertificado TipoPorPolitica(X509* cert) {
  auto* pols = static_cast<CERTIFICATEPOLICIES*>(X509_get_ext_d2i(cert, NID_certificate_policies, nullptr, nullptr));
  if (!pols) return TSSLTipoCertificado::tpcDesconhecido;
  TSSLTipoCertificado t = TSSLTipoCertificado::tpcDesconhecido;
  // Every policy is checked and the last matching one decides, so a certificate listing both kinds
  // gets the type of whichever comes later. If none matches, the type stays tpcDesconhecido.
  for (int i = 0; i < sk_POLICYINFO_num(pols); ++i) {
    char oid[80] = {0};
    OBJ_obj2txt(oid, sizeof oid, sk_POLICYINFO_value(pols, i)->policyid, 1);
    std::string_view o(oid);
    if (o.rfind("2.16.76.1.2.1.", 0) == 0) t = TSSLTipoCertificado::tpcA1;
    if (o.rfind("2.16.76.1.2.3.", 0) == 0) t = TSSLTipoCertificado::tpcA3;
  }
  CERTIFICATEPOLICIES_free(pols);
  return t;
}

std::string LerArquivo(const std::string& caminho) {
  std::error_code ec;
  // A folder gets its own message instead of falling through to the not-found one below.
  if (std::filesystem::is_directory(caminho, ec))
    throw ECertificado("Arquivo de certificado inválido (é uma pasta): " + caminho);
  std::ifstream in(caminho, std::ios::binary);
  if (!in) throw ECertificado("Arquivo de certificado não encontrado: " + caminho);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

void InicializarOpenSSL() {
  // Loading any provider explicitly turns off the implicit default, so both are named.
  // The handles are given back at exit: this destructor is registered after OpenSSL's
  // own cleanup (the loads initialize it), so it runs before that cleanup.
  struct Provedores {
    // A load that fails leaves a null handle, which the destructor skips. The error it queued is
    // cleared in the constructor body, which runs after these member initializers.
    OSSL_PROVIDER* legado = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* padrao = OSSL_PROVIDER_load(nullptr, "default");
    Provedores() { ERR_clear_error(); }
    Provedores(const Provedores&) = delete;
    Provedores& operator=(const Provedores&) = delete;
    ~Provedores() {
      if (padrao) OSSL_PROVIDER_unload(padrao);
      if (legado) OSSL_PROVIDER_unload(legado);
    }
  };
  // A function-local static: the loads run once, on the first call, and concurrent first calls
  // wait for that single initialization.
  static const Provedores provedores;
}

CertificadoDigital::~CertificadoDigital() {
  EVP_PKEY_free(chave_);
  X509_free(cert_);
  sk_X509_pop_free(cadeia_, X509_free);
}

void CertificadoDigital::Definir(EVP_PKEY* chave, X509* cert, STACK_OF(X509)* cadeia, std::string origem,
                                 TSSLTipoCertificado tipoSemPolitica) {
  // Members are set before any check so that, when a check throws, the object's destructor still
  // frees the key, certificate and chain.
  chave_ = chave;
  cert_ = cert;
  cadeia_ = cadeia;
  origem_ = std::move(origem);
  if (!cert_ || !chave_) throw ECertificado("Certificado sem chave privada");
  if (X509_check_private_key(cert_, chave_) != 1) {
    ERR_clear_error();
    throw ECertificado("A chave privada não corresponde ao certificado");
  }
  dados_ = LerDadosCertificado(cert_);
  // The certificate policy wins, and the caller's type applies only without a recognised policy.
  // For example, a PKCS#12 file with no ICP-Brasil policy is recorded as A1.
  if (dados_.Tipo == TSSLTipoCertificado::tpcDesconhecido) dados_.Tipo = tipoSemPolitica;
}

std::shared_ptr<const CertificadoA1> CertificadoA1::DePkcs12(std::string_view bytes, const std::string& senha) {
  return Ler(bytes, senha, "");
}

std::shared_ptr<CertificadoA1> CertificadoA1::Ler(std::string_view bytes, const std::string& senha,
                                                  const std::string& origem) {
  InicializarOpenSSL();
  ERR_clear_error();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
  if (!p12) throw ECertificado("Arquivo de certificado inválido (não é PKCS#12): " + ErroOpenSSL());
  // A file without a password may be protected by an empty string or by no string at all.
  const char* pass = senha.c_str();
  // A length of -1 means the password is measured with strlen. Example: a file exported with no
  // password at all fails here with "", passes the null check below, and is then parsed with a
  // null password.
  if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, pass, -1)) {
    if (senha.empty() && PKCS12_verify_mac(p12, nullptr, 0)) {
      pass = nullptr;
    } else {
      PKCS12_free(p12);
      ERR_clear_error();
      throw ECertificado("Senha do certificado inválida");
    }
  }
  EVP_PKEY* chave = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* cadeia = nullptr;
  // Read before p12 is freed, to choose the error message below.
  const bool comMac = PKCS12_mac_present(p12);
  int ok = PKCS12_parse(p12, pass, &chave, &cert, &cadeia);
  PKCS12_free(p12);
  if (!ok && !comMac) {
    // OpenSSL reads a file protected by a password only through its MAC: without one it
    // answers "mac verify failure" whatever the password.
    ERR_clear_error();
    throw ECertificado("Arquivo PKCS#12 sem código de integridade (MAC): exporte o certificado de novo com senha");
  }
  if (!ok) throw ECertificado("Não foi possível ler o certificado PKCS#12: " + ErroOpenSSL());
  // PKCS12_parse may succeed with only a certificate or only a key. Partial results are freed here
  // because no object owns them yet.
  if (!cert || !chave) {
    EVP_PKEY_free(chave);
    X509_free(cert);
    sk_X509_pop_free(cadeia, X509_free);
    throw ECertificado("O arquivo PKCS#12 não contém certificado com chave privada");
  }
  std::shared_ptr<CertificadoA1> c(new CertificadoA1);
  c->Definir(chave, cert, cadeia, origem, TSSLTipoCertificado::tpcA1);  // owns them from here, also when it throws
  return c;
}

std::shared_ptr<const CertificadoA1> CertificadoA1::DeArquivo(const std::string& caminho, const std::string& senha) {
  std::string bytes = LerArquivo(caminho);
  try {
    // Ler records the path as origem. The catch only adds the path to load errors, since
    // LerArquivo's own errors already name it.
    return Ler(bytes, senha, caminho);
  } catch (const ECertificado& e) {
    throw ECertificado(std::string(e.what()) + " (" + caminho + ")");
  }
}

TDadosCertificado LerDadosCertificado(X509* cert) {
  TDadosCertificado d;
  if (!cert) return d;
  // BN_bn2hex gives upper-case hexadecimal without separators; a failed conversion leaves
  // NumeroSerie empty.
  if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
    char* hex = BN_bn2hex(bn);
    d.NumeroSerie = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
  }
  d.SubjectName = NomeX509(X509_get_subject_name(cert));
  d.IssuerName = NomeX509(X509_get_issuer_name(cert));
  d.Certificadora = CampoNome(X509_get_issuer_name(cert), NID_commonName);
  std::string cn = CampoNome(X509_get_subject_name(cert), NID_commonName);
  // Text before the first ':' of the common name, or all of it when there is none: "LOJA
  // EXEMPLO:12345678000190" gives "LOJA EXEMPLO".
  d.RazaoSocial = cn.substr(0, cn.find(':'));
  d.CNPJ = CNPJDoCertificado(cert);
  d.DataInicio = ParaTempo(X509_get0_notBefore(cert));
  d.DataVenc = ParaTempo(X509_get0_notAfter(cert));
  d.Tipo = TipoPorPolitica(cert);
  // The first call, with a null buffer, only measures; the second writes into the sized string. A
  // non-positive length leaves DER64base empty.
  int n = i2d_X509(cert, nullptr);
  if (n > 0) {
    std::string der(static_cast<size_t>(n), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &p);
    d.DER64base = Base64Codificar(der);
  }
  return d;
}

std::string CNPJDoCertificado(X509* cert) {
  std::string cnpj = CnpjDaExtensao(cert);
  if (!cnpj.empty()) return cnpj;
  std::string cn = CampoNome(X509_get_subject_name(cert), NID_commonName);
  size_t p = cn.find(':');
  // Fallback for certificates without the otherName: "LOJA EXEMPLO:12.345.678/0001-90" gives
  // "12345678000190", and a common name without ':' gives an empty CNPJ.
  return p == std::string::npos ? std::string() : ApenasDigitos(cn.substr(p + 1));
}

std::string ValidarCNPJ(const std::string& cnpj) {
  if (cnpj.size() != 14 || !SoDigitos(cnpj)) return "CNPJ deve ter 14 dígitos: " + cnpj;
  // All zeros has valid check digits and has always been let through here.
  if (cnpj != std::string(14, '0') && !CnpjValido(cnpj)) return "Dígito verificador do CNPJ inválido: " + cnpj;
  return {};
}

void ValidarCNPJCertificado(const std::string& cnpjDocumento, const std::string& cnpjCertificado) {
  std::string doc = ApenasDigitos(cnpjDocumento);
  std::string cert = ApenasDigitos(cnpjCertificado);
  // Anything that is not 14 digits after stripping, such as an 11-digit CPF or an empty
  // certificate CNPJ, skips the check without error.
  if (doc.size() != 14 || cert.size() != 14) return;
  std::string erro = ValidarCNPJ(doc);
  if (!erro.empty()) throw ECertificado("Erro CNPJ Documento: " + erro);
  // Only the first eight digits must agree: document 12345678000190 signed with certificate
  // 12345678000270 passes.
  if (doc.compare(0, 8, cert, 0, 8) != 0)
    throw ECertificado("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

std::string NormalizarNumeroSerie(const std::string& serie) {
  std::string r;
  for (char c : serie)
    if (std::isxdigit(static_cast<unsigned char>(c))) r.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // Example: "0a:1B:00" keeps "0A1B00" and drops the leading zero to give "A1B00". An empty or
  // all-zero input gives "0", so those two match each other.
  size_t z = r.find_first_not_of('0');
  return z == std::string::npos ? std::string("0") : r.substr(z);
}

namespace {

std::vector<std::string> ArquivosPkcs12(const std::string& pasta) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (pasta.empty() || !fs::is_directory(pasta, ec))
    throw ECertificado("Pasta de certificados não encontrada: " + pasta);
  std::vector<std::string> r;
  // Only the folder's own entries are listed, not subfolders. The extension is lowered first, so
  // ".PFX" and ".P12" count.
  for (const auto& e : fs::directory_iterator(pasta, ec)) {
    std::string ext = Minusculas(e.path().extension().string());
    if (e.is_regular_file(ec) && (ext == ".pfx" || ext == ".p12")) r.push_back(e.path().string());
  }
  // Sorting fixes the order, so listings are stable and CarregarPorNumeroSerie returns the first
  // match by path.
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

std::vector<CertificadoDisponivel> ListarCertificadosDaPasta(const std::string& pasta, const std::string& senha) {
  std::vector<CertificadoDisponivel> r;
  for (const auto& arq : ArquivosPkcs12(pasta)) {
    try {
      auto c = CertificadoA1::DeArquivo(arq, senha);
      r.push_back({arq, c->Dados()});
    } catch (const ECertificado&) {
      // another password or not a certificate: not part of this "store"
    }
  }
  return r;
}

std::shared_ptr<const CertificadoA1> CarregarPorNumeroSerie(const std::string& pasta, const std::string& numeroSerie,
                                                           const std::string& senha) {
  std::string alvo = NormalizarNumeroSerie(numeroSerie);
  for (const auto& arq : ArquivosPkcs12(pasta)) {
    try {
      auto c = CertificadoA1::DeArquivo(arq, senha);
      // Both sides are normalized: a configured "00 A1 B2" matches a certificate whose serial
      // reads "A1B2".
      if (NormalizarNumeroSerie(c->Dados().NumeroSerie) == alvo) return c;
    } catch (const ECertificado&) {
    }
  }
  // Also reached when every file failed to open, so a wrong password looks like a serial number
  // that was not found.
  throw ECertificado("Certificado com número de série " + numeroSerie + " não encontrado na pasta " + pasta);
}

std::string FormatarDataHora(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
  return buf;
}

}  // namespace zeb::nfe
