/*
 * Builds test X.509 certificates with OpenSSL: a self-signed CA and the end-entity certificates it
 * signs, with RSA keys, a C/O/CN subject and extensions chosen from a Pedido. NovoCert fills the
 * common fields, AdicionarExtensao adds each extension with the issuer set, and the caller signs
 * last with SHA-256. The results can be written as PEM or PKCS#12, and SenhaAleatoria makes
 * passwords. OpenSSL failures throw runtime_error through Falha.
 */
#include "tools/certgen/certgen.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace zeb::certgen {
namespace {

// Appends the earliest queued OpenSSL error to the message.
[[noreturn]] void Falha(const std::string& oque) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error(oque + ": " + buf);
}

std::shared_ptr<EVP_PKEY> NovaChave(int bits) {
  EVP_PKEY* k = EVP_RSA_gen(static_cast<unsigned>(bits));
  if (!k) Falha("EVP_RSA_gen");
  return {k, LiberaChave{}};
}

// Issuer and subject go into the context because the hash and keyid values are computed from them.
// The caller keeps ownership of both.
void AdicionarExtensao(X509* cert, X509* emissor, int nid, const std::string& valor) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, valor.c_str());
  if (!ext) Falha("extensão " + valor);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::shared_ptr<X509> NovoCert(const Pedido& p, EVP_PKEY* chave) {
  X509* x = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  long serial = p.serial;
  // A zero serial is replaced by a random one from 1 to 2^31, never zero or negative. For example,
  // r = 0xFFFFFFFF gives 2147483648.
  if (serial == 0) {
    unsigned int r = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r);
    serial = static_cast<long>(r & 0x7fffffff) + 1;
  }
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Offsets are in days from now: diasInicio = -1 puts notBefore 86400 s in the past.
  X509_gmtime_adj(X509_getm_notBefore(x), p.diasInicio * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(x), p.diasValidade * 86400L);
  X509_set_pubkey(x, chave);
  X509_NAME* nome = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(p.organizacao.c_str()), -1, -1, 0);
  X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(p.nomeComum.c_str()),
                             -1, -1, 0);
  return {x, LiberaX509{}};
}

}  // namespace

Certificado GerarCA(const std::string& nomeComum, long diasValidade) {
  Pedido p;
  p.nomeComum = nomeComum;
  p.diasValidade = diasValidade;
  Certificado ca;
  ca.chave = NovaChave(2048);
  ca.cert = NovoCert(p, ca.chave.get());
  // The issuer is the subject, and the CA is its own issuer in the extension context, so the
  // result is self-signed. Its subject key identifier is what Emitir's keyid authority identifier
  // refers to.
  X509_set_issuer_name(ca.cert.get(), X509_get_subject_name(ca.cert.get()));
  AdicionarExtensao(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AdicionarExtensao(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AdicionarExtensao(ca.cert.get(), ca.cert.get(), NID_subject_key_identifier, "hash");
  if (!X509_sign(ca.cert.get(), ca.chave.get(), EVP_sha256())) Falha("X509_sign");
  return ca;
}

Certificado Emitir(const Pedido& p, const Certificado& ca) {
  Certificado c;
  c.chave = NovaChave(p.bits);
  c.cert = NovoCert(p, c.chave.get());
  X509_set_issuer_name(c.cert.get(), X509_get_subject_name(ca.cert.get()));
  AdicionarExtensao(c.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AdicionarExtensao(c.cert.get(), ca.cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment,nonRepudiation");
  std::string eku;
  if (p.servidor) eku += "serverAuth";
  // For example, with both servidor and cliente set this gives "serverAuth,clientAuth"; with
  // neither set, no extension is added.
  if (p.cliente) eku += std::string(eku.empty() ? "" : ",") + "clientAuth";
  if (!eku.empty()) AdicionarExtensao(c.cert.get(), ca.cert.get(), NID_ext_key_usage, eku);
  std::string san;
  auto junta = [&san](const std::string& item) { san += (san.empty() ? "" : ",") + item; };
  for (const auto& d : p.dns) junta("DNS:" + d);
  for (const auto& i : p.ips) junta("IP:" + i);
  if (!p.cnpjIcpBrasil.empty()) junta("otherName:2.16.76.1.3.3;OCTETSTRING:" + p.cnpjIcpBrasil);
  if (!san.empty()) AdicionarExtensao(c.cert.get(), ca.cert.get(), NID_subject_alt_name, san);
  AdicionarExtensao(c.cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid");
  if (!X509_sign(c.cert.get(), ca.chave.get(), EVP_sha256())) Falha("X509_sign");
  return c;
}

void SalvarPem(const std::string& caminho, const Certificado& c, bool comChave) {
  FILE* f = std::fopen(caminho.c_str(), "wb");
  if (!f) throw std::runtime_error("não foi possível gravar " + caminho);
  bool ok = PEM_write_X509(f, c.cert.get()) == 1;
  // The key is written unencrypted after the certificate, and only when comChave is set.
  if (ok && comChave) ok = PEM_write_PrivateKey(f, c.chave.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) Falha("PEM " + caminho);
}

void SalvarPkcs12(const std::string& caminho, const Certificado& c, const std::string& senha, const Certificado* ca) {
  STACK_OF(X509)* cadeia = nullptr;
  if (ca) {
    cadeia = sk_X509_new_null();
    // The stack only borrows the CA certificate; sk_X509_free frees the stack, not the
    // certificate.
    sk_X509_push(cadeia, ca->cert.get());
  }
  // The zeros ask PKCS12_create for its default algorithms, iteration counts and key type.
  PKCS12* p12 = PKCS12_create(senha.c_str(), "ZebNFe teste", c.chave.get(), c.cert.get(), cadeia, 0, 0, 0, 0, 0);
  if (cadeia) sk_X509_free(cadeia);
  if (!p12) Falha("PKCS12_create");
  FILE* f = std::fopen(caminho.c_str(), "wb");
  if (!f) {
    PKCS12_free(p12);
    throw std::runtime_error("não foi possível gravar " + caminho);
  }
  bool ok = i2d_PKCS12_fp(f, p12) == 1;
  std::fclose(f);
  PKCS12_free(p12);
  if (!ok) Falha("PKCS12 " + caminho);
}

std::string SenhaAleatoria() {
  // The alphabet has 56 characters and leaves out I, O, l, o, 0 and 1. b % 56 maps each of the 16
  // random bytes to one of them; for example, 200 gives index 32, which is 'i'.
  static const char* alfabeto = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  std::string s;
  for (unsigned char b : bytes) s.push_back(alfabeto[b % 56]);
  return s;
}

}  // namespace zeb::certgen
