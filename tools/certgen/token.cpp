/*
 * Builds SoftHSM2 test tokens. PrepararSoftHsm writes a configuration whose token folder sits
 * under a given folder. CriarToken loads the SoftHSM module through p11-kit, initializes an
 * uninitialized slot with a random SO PIN and user PIN, and imports an RSA private key with its
 * certificate, both under CKA_ID 01. The token's own folder is found by listing the SoftHSM token
 * directory before and after creation and keeping the new entry, which RemoverToken later deletes.
 * SOFTHSM2_CONF must already name the configuration, because CriarToken reads the token directory
 * from that file.
 */
#include "tools/certgen/token.hpp"

#include <openssl/core_names.h>
#include <openssl/rand.h>
#include <p11-kit/p11-kit.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

namespace zeb::certgen {
namespace fs = std::filesystem;
namespace {

// The only library path Modulo loads; nothing here searches other locations.
constexpr const char* kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";

// Turns any result other than CKR_OK into std::runtime_error, prefixed with the step that failed;
// "?" stands in when p11-kit has no text for the code.
void Conferir(CK_RV rv, const std::string& oque) {
  if (rv != CKR_OK) throw std::runtime_error(oque + ": " + (p11_kit_strerror(rv) ? p11_kit_strerror(rv) : "?"));
}

// Produces n decimal digits, each taken from one random byte modulo 10; CriarToken uses 8 for the
// user PIN and 12 for the SO PIN.
std::string Aleatorio(size_t n) {
  static const char kDigitos[] = "0123456789";
  std::vector<unsigned char> b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  std::string r;
  for (unsigned char c : b) r.push_back(kDigitos[c % 10]);
  return r;
}

// Reads one big-number parameter of the key as unsigned big-endian bytes without leading zeros,
// the form PKCS#11 RSA attributes take; a key lacking the parameter, such as a non-RSA key,
// throws. BN_clear_free wipes the copy first, since it may hold private components.
std::string Bytes(EVP_PKEY* k, const char* nome) {
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(k, nome, &bn)) throw std::runtime_error(std::string("chave RSA sem ") + nome);
  std::string r(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(r.data()));
  BN_clear_free(bn);
  return r;
}

// Two-pass DER encoding: the first call only measures, and the second writes into the sized
// string, advancing p.
std::string Der(X509* x) {
  int n = i2d_X509(x, nullptr);
  std::string r(static_cast<size_t>(n), '\0');
  unsigned char* p = reinterpret_cast<unsigned char*>(r.data());
  i2d_X509(x, &p);
  return r;
}

// Full paths of the entries directly inside raiz; when the folder cannot be opened, the error code
// is set and the set comes back empty instead of throwing.
std::set<std::string> Pastas(const std::string& raiz) {
  std::set<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(raiz, ec)) r.insert(e.path().string());
  return r;
}

// The tokens folder named in the configuration SoftHSM reads.
std::string PastaDosTokens() {
  // Returns what follows the '=' on the first line mentioning directories.tokendir, with leading
  // spaces, tabs and extra '=' skipped. For "directories.tokendir = /tmp/x/tokens" it returns
  // "/tmp/x/tokens"; trailing characters are kept, and a line with nothing after '=' gives an
  // empty string.
  const char* conf = std::getenv("SOFTHSM2_CONF");
  if (!conf) throw std::runtime_error("SOFTHSM2_CONF não definido");
  std::ifstream in(conf);
  for (std::string l; std::getline(in, l);) {
    auto p = l.find("directories.tokendir");
    if (p == std::string::npos) continue;
    auto v = l.find_first_not_of(" \t=", l.find('=', p));
    return v == std::string::npos ? std::string() : l.substr(v);
  }
  throw std::runtime_error(std::string("directories.tokendir ausente em ") + conf);
}

// Keeps the module's lifetime tied to a scope, so any exit from CriarToken, exceptions included,
// finalizes and releases it. A constructor that throws never runs the destructor, so the
// failed-initialize path releases the module itself before throwing.
struct Modulo {
  CK_FUNCTION_LIST* m = nullptr;
  Modulo() {
    m = p11_kit_module_load(kSoftHsm, 0);
    if (!m) throw std::runtime_error(std::string("SoftHSM2 não encontrado: ") + kSoftHsm + " (pacote softhsm2)");
    CK_RV rv = p11_kit_module_initialize(m);
    if (rv != CKR_OK) {
      p11_kit_module_release(m);
      Conferir(rv, "C_Initialize do SoftHSM2");
    }
  }
  ~Modulo() {
    p11_kit_module_finalize(m);
    p11_kit_module_release(m);
  }
};

}  // namespace

// Creates the tokens folder and overwrites any earlier configuration; the returned path is the
// value to give SOFTHSM2_CONF.
std::string PrepararSoftHsm(const std::string& pasta) {
  fs::create_directories(fs::path(pasta) / "tokens");
  const std::string conf = (fs::path(pasta) / "softhsm2.conf").string();
  std::ofstream(conf, std::ios::trunc) << "directories.tokendir = " << (fs::path(pasta) / "tokens").string()
                                       << "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = true\n";
  return conf;
}

// The folder snapshot is taken before the module loads, so the folder SoftHSM creates for this
// token is the only new entry afterwards.
TokenTeste CriarToken(const std::string& rotulo, const Certificado& c, bool pss) {
  const std::string raiz = PastaDosTokens();
  const auto antes = Pastas(raiz);
  Modulo mod;
  CK_FUNCTION_LIST* m = mod.m;
  TokenTeste t;
  t.rotulo = rotulo;
  // The user PIN is returned to the caller, but the SO PIN lives only in this call and is lost
  // once the user PIN is set.
  t.pin = Aleatorio(8);
  const std::string soPin = Aleatorio(12);

  // SoftHSM always offers one free slot; once initialized, its token moves to a slot of its own.
  CK_ULONG n = 0;
  // Standard PKCS#11 two-call form: the first call fills n with the count, the second fills the
  // vector.
  Conferir(m->C_GetSlotList(CK_FALSE, nullptr, &n), "C_GetSlotList");
  std::vector<CK_SLOT_ID> slots(n);
  Conferir(m->C_GetSlotList(CK_FALSE, slots.data(), &n), "C_GetSlotList");
  CK_SLOT_ID livre = 0;
  bool achou = false;
  for (CK_ULONG i = 0; i < n && !achou; ++i) {
    CK_TOKEN_INFO ti{};
    if (m->C_GetTokenInfo(slots[i], &ti) == CKR_OK && !(ti.flags & CKF_TOKEN_INITIALIZED)) livre = slots[i], achou = true;
  }
  if (!achou) throw std::runtime_error("SoftHSM2 sem slot livre");
  // Token labels are 32 bytes padded with spaces, not NUL-terminated; longer labels are cut at 32.
  // The same padded buffer is compared later to recognize the new token.
  CK_UTF8CHAR rotuloPad[32];
  std::memset(rotuloPad, ' ', sizeof rotuloPad);
  std::memcpy(rotuloPad, rotulo.data(), std::min(rotulo.size(), sizeof rotuloPad));
  Conferir(m->C_InitToken(livre, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(soPin.data())), soPin.size(),
                          rotuloPad),
           "C_InitToken");

  // The listing is repeated with only slots that hold tokens. The new token is the one whose label
  // matches, which is initialized and still has no user PIN, so older tokens with the same label
  // are passed over. Its serial number is stored without the trailing space padding.
  Conferir(m->C_GetSlotList(CK_TRUE, nullptr, &n), "C_GetSlotList");
  slots.resize(n);
  Conferir(m->C_GetSlotList(CK_TRUE, slots.data(), &n), "C_GetSlotList");
  CK_SLOT_ID slot = 0;
  achou = false;
  for (CK_ULONG i = 0; i < n && !achou; ++i) {
    CK_TOKEN_INFO ti{};
    if (m->C_GetTokenInfo(slots[i], &ti) == CKR_OK && std::memcmp(ti.label, rotuloPad, sizeof rotuloPad) == 0 &&
        (ti.flags & CKF_TOKEN_INITIALIZED) && !(ti.flags & CKF_USER_PIN_INITIALIZED)) {
      slot = slots[i], achou = true;
      t.serie.assign(reinterpret_cast<char*>(ti.serialNumber), p11_kit_space_strlen(ti.serialNumber, sizeof ti.serialNumber));
    }
  }
  if (!achou) throw std::runtime_error("token recém-criado não encontrado: " + rotulo);

  CK_SESSION_HANDLE h = 0;
  // The SO logs in only to set the user PIN and then logs out. The user then logs in, because the
  // key is created with CKA_PRIVATE, which needs a user session.
  Conferir(m->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h), "C_OpenSession");
  Conferir(m->C_Login(h, CKU_SO, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(soPin.data())), soPin.size()),
           "C_Login SO");
  Conferir(m->C_InitPIN(h, reinterpret_cast<CK_UTF8CHAR*>(t.pin.data()), t.pin.size()), "C_InitPIN");
  m->C_Logout(h);
  Conferir(m->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(t.pin.data()), t.pin.size()), "C_Login");

  // All eight RSA components are copied into byte strings that must stay alive until
  // C_CreateObject returns, since the attributes point into them.
  EVP_PKEY* k = c.chave.get();
  const std::string nn = Bytes(k, OSSL_PKEY_PARAM_RSA_N), e = Bytes(k, OSSL_PKEY_PARAM_RSA_E),
                    d = Bytes(k, OSSL_PKEY_PARAM_RSA_D), p = Bytes(k, OSSL_PKEY_PARAM_RSA_FACTOR1),
                    q = Bytes(k, OSSL_PKEY_PARAM_RSA_FACTOR2), dp = Bytes(k, OSSL_PKEY_PARAM_RSA_EXPONENT1),
                    dq = Bytes(k, OSSL_PKEY_PARAM_RSA_EXPONENT2), qi = Bytes(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  // PKCS#11 attribute values are non-const pointers, so the strings' buffers are handed over cast
  // away from const.
  auto v = [](const std::string& s) { return const_cast<char*>(s.data()); };
  CK_OBJECT_CLASS classeChave = CKO_PRIVATE_KEY, classeCert = CKO_CERTIFICATE;
  CK_KEY_TYPE rsa = CKK_RSA;
  CK_CERTIFICATE_TYPE x509 = CKC_X_509;
  CK_BBOOL sim = CK_TRUE;
  // The key and the certificate share this CKA_ID so that a reader can pair them.
  unsigned char id[] = {0x01};
  CK_MECHANISM_TYPE soPkcs1[] = {CKM_RSA_PKCS, CKM_SHA1_RSA_PKCS, CKM_SHA256_RSA_PKCS};
  std::vector<CK_ATTRIBUTE> chave = {
      {CKA_CLASS, &classeChave, sizeof classeChave}, {CKA_KEY_TYPE, &rsa, sizeof rsa}, {CKA_TOKEN, &sim, 1},
      {CKA_PRIVATE, &sim, 1}, {CKA_SENSITIVE, &sim, 1}, {CKA_SIGN, &sim, 1}, {CKA_ID, id, sizeof id},
      {CKA_LABEL, v(rotulo), rotulo.size()}, {CKA_MODULUS, v(nn), nn.size()}, {CKA_PUBLIC_EXPONENT, v(e), e.size()},
      {CKA_PRIVATE_EXPONENT, v(d), d.size()}, {CKA_PRIME_1, v(p), p.size()}, {CKA_PRIME_2, v(q), q.size()},
      {CKA_EXPONENT_1, v(dp), dp.size()}, {CKA_EXPONENT_2, v(dq), dq.size()}, {CKA_COEFFICIENT, v(qi), qi.size()}};
  // Without PSS, the key may only be used with these three PKCS#1 v1.5 mechanisms, so the token
  // refuses a PSS signing request with it.
  if (!pss) chave.push_back({CKA_ALLOWED_MECHANISMS, soPkcs1, sizeof soPkcs1});
  CK_OBJECT_HANDLE o = 0;
  Conferir(m->C_CreateObject(h, chave.data(), chave.size(), &o), "C_CreateObject (chave)");
  const std::string der = Der(c.cert.get());
  X509_NAME* sujeito = X509_get_subject_name(c.cert.get());
  // The subject name is DER-encoded with the same measure-then-write pair of calls as Der.
  int ns = i2d_X509_NAME(sujeito, nullptr);
  std::string derSujeito(static_cast<size_t>(ns), '\0');
  unsigned char* ps = reinterpret_cast<unsigned char*>(derSujeito.data());
  i2d_X509_NAME(sujeito, &ps);
  CK_ATTRIBUTE cert[] = {{CKA_CLASS, &classeCert, sizeof classeCert},
                         {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
                         {CKA_TOKEN, &sim, 1},
                         {CKA_ID, id, sizeof id},
                         {CKA_LABEL, v(rotulo), rotulo.size()},
                         {CKA_SUBJECT, v(derSujeito), derSujeito.size()},
                         {CKA_VALUE, v(der), der.size()}};
  Conferir(m->C_CreateObject(h, cert, sizeof cert / sizeof cert[0], &o), "C_CreateObject (certificado)");
  m->C_Logout(h);
  m->C_CloseSession(h);

  // Any entry absent from the earlier snapshot becomes the folder; with several new entries the
  // last in set order wins, and with none the folder stays empty, which RemoverToken then refuses.
  for (const auto& p : Pastas(raiz))
    if (!antes.count(p)) t.pasta = p;
  return t;
}

// Deletes the token folder recursively; an empty folder is refused, so remove_all is never called
// on an empty path.
void RemoverToken(const TokenTeste& t) {
  if (t.pasta.empty()) throw std::runtime_error("pasta do token desconhecida: " + t.rotulo);
  fs::remove_all(t.pasta);
}

}  // namespace zeb::certgen
