/*
 * Puts TDFeSSL in front of three replaceable providers: one loads and holds the certificate, one
 * signs, verifies and schema-checks XML, and one sends HTTP. The certificate setters unload the
 * held certificate whenever a value really changes, and signing or reading certificate data loads
 * it again on demand, so settings may change between documents. TDFeOpenSSL picks the source in a
 * fixed order (PFX bytes, PFX file, then serial number in a folder or on a PKCS#11 token) and
 * caches the result under a mutex. TDFeXmlSec signs with that key while holding its reservation.
 * The NF-e helpers at the end bring the text to a UTF-8 declaration, check the CNPJ, sign, read
 * back the signature values, verify and validate.
 */
#include "nfe/assinatura/ssl.hpp"

#include <openssl/crypto.h>

#include <libxml/tree.h>

#include <cstring>
#include <filesystem>

#include "base/texto.hpp"
#include "nfe/assinatura/token.hpp"
#include "nfe/xml/validacao.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {
namespace {

// A function-local static, created on first use. Providers made after RegistrarFabricaHttp use the
// new factory, while an existing TDFeSSL keeps its HTTP provider until its HTTP library setting
// changes.
TDFeSSL::FabricaHttp& Fabrica() {
  static TDFeSSL::FabricaHttp f;
  return f;
}

void Apagar(std::string& s) {
  // Overwrites the old bytes with OPENSSL_cleanse before clearing, so a replaced or destroyed
  // secret is not left in the string's buffer.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

// ---- crypt providers ----

void TDFeSSLCryptClass::NaoSuportado(const std::string& operacao) const {
  // Base provider for cryNone: the certificate operations defined here all end in this throw,
  // which names the class in use.
  throw EDFeSSL(operacao + " não suportado em: " + NomeClasse());
}
void TDFeSSLCryptClass::CarregarCertificado() { NaoSuportado("CarregarCertificado"); }
std::shared_ptr<const CertificadoDigital> TDFeSSLCryptClass::Certificado() const { NaoSuportado("Certificado"); }
std::vector<CertificadoDisponivel> TDFeSSLCryptClass::LerCertificadosStore() { NaoSuportado("LerCertificadosStore"); }

std::shared_ptr<const CertificadoDigital> TDFeOpenSSL::CarregarDoStore() const {
  const std::string& sel = ssl_.NumeroSerie();
  // Example: "pkcs11:..." goes straight to the tokens, while a plain serial number with
  // PastaCertificados set tries the folder first and then the tokens.
  const bool uri = EhUriPkcs11(sel);
  const bool pasta = !uri && !ssl_.PastaCertificados().empty();
  if (pasta) {
    try {
      // Any ECertificado from the folder, a missing folder included, is swallowed so the token
      // search still runs.
      return CarregarPorNumeroSerie(ssl_.PastaCertificados(), sel, ssl_.Senha());
    } catch (const ECertificado&) {
      // not in the folder: on a token, maybe
    }
  }
  if (auto c = CarregarDoToken(sel, ssl_.PinToken(), ssl_.ModuloPKCS11())) return c;
  std::string msg = uri ? "Nenhum certificado dos tokens PKCS#11 presentes corresponde a " + sel
                        : "Certificado com número de série " + sel + " não encontrado " +
                              (pasta ? "na pasta " + ssl_.PastaCertificados() + " nem " : "") + "nos tokens PKCS#11 presentes";
  // With a token PIN the certificate is expected on a token: not finding it means the
  // token is not connected, which no document can work around.
  if (uri || !ssl_.PinToken().empty()) throw ECertificadoIndisponivel(msg + ": conecte o token do certificado");
  throw ECertificado(msg);
}

void TDFeOpenSSL::CarregarCertificado() {
  std::shared_ptr<const CertificadoDigital> c;
  // Only the first filled source is used, in this order: DadosPFX, ArquivoPFX, URLPFX (which
  // always throws), NumeroSerie.
  if (!ssl_.DadosPFX().empty()) {
    c = CertificadoA1::DePkcs12(ssl_.DadosPFX(), ssl_.Senha());
  } else if (!ssl_.ArquivoPFX().empty()) {
    c = CertificadoA1::DeArquivo(ssl_.ArquivoPFX(), ssl_.Senha());
  } else if (!ssl_.URLPFX().empty()) {
    throw EDFeSSL("Carregar o certificado de URLPFX não é suportado; use ArquivoPFX ou NumeroSerie");
  } else if (!ssl_.NumeroSerie().empty()) {
    c = CarregarDoStore();
  } else {
    throw EDFeSSL("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  }
  // Checked before caching, so an expired certificate is never stored and every later use retries
  // the load and fails again.
  if (ssl_.VerificarValidade && c->Dados().DataVenc < std::chrono::system_clock::now())
    throw EDFeSSL("Data de Validade do Certificado já expirou: " + FormatarDataHora(c->Dados().DataVenc));
  // The mutex covers only the swap, not the load, so a slow token load does not block readers. If
  // two loads run at once, both complete and the later assignment stays.
  std::lock_guard<std::mutex> t(mutex_);
  cert_ = std::move(c);
}

void TDFeOpenSSL::DescarregarCertificado() {
  std::lock_guard<std::mutex> t(mutex_);
  cert_.reset();
}

bool TDFeOpenSSL::CertificadoCarregado() const {
  std::lock_guard<std::mutex> t(mutex_);
  return cert_ != nullptr;
}

std::shared_ptr<const CertificadoDigital> TDFeOpenSSL::Certificado() const {
  std::lock_guard<std::mutex> t(mutex_);
  // Returns a shared_ptr copy, so the caller's certificate stays alive even if another thread
  // unloads or replaces it meanwhile.
  if (!cert_) throw EDFeSSL("Certificado não carregado");
  return cert_;
}

std::vector<CertificadoDisponivel> TDFeOpenSSL::LerCertificadosStore() {
  return ListarCertificados(ssl_.PastaCertificados(), ssl_.Senha(), ssl_.ModuloPKCS11());
}

std::vector<CertificadoDisponivel> ListarCertificados(const std::string& pasta, const std::string& senha,
                                                      const std::string& modulo) {
  std::vector<CertificadoDisponivel> r;
  std::string erro;
  // An empty folder setting skips the folder. A folder error is only remembered, so tokens are
  // listed even when the folder is missing.
  if (!pasta.empty()) {
    try {
      r = ListarCertificadosDaPasta(pasta, senha);
    } catch (const ECertificado& e) {
      erro = e.what();
    }
  }
  try {
    auto tokens = ListarCertificadosDosTokens(modulo);
    r.insert(r.end(), tokens.begin(), tokens.end());
  } catch (const ECertificado& e) {
    if (erro.empty()) erro = e.what();
  }
  // Throws only when nothing was found at all, preferring the folder's error to the token's. A
  // missing folder beside a token with one certificate returns that certificate without error.
  if (r.empty() && !erro.empty()) throw ECertificado(erro);
  return r;
}

// ---- XML signature providers ----

std::string TDFeSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&, const std::string&,
                                         const std::string&) {
  // Base provider for xsNone: signing, verification and schema validation all throw.
  throw EDFeSSL(NomeClasse() + ".Assinar, não implementado");
}
bool TDFeSSLXmlSignClass::VerificarAssinatura(const std::string&, std::string&, const std::string&, const std::string&) {
  throw EDFeSSL(NomeClasse() + ".VerificarAssinatura, não implementado");
}
bool TDFeSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string&) {
  throw EDFeSSL(NomeClasse() + ".Validar, não implementado");
}

std::string TDFeXmlSec::Assinar(const std::string& xml, const std::string& docElement, const std::string& infElement,
                                const std::string& idSignature, const std::string& idAttr) {
  // The stored CAPICOM signature setting keeps its pairing rule with the crypt setting.
  if (ssl_.SSLXmlSignLib() == TSSLXmlSignLib::xsMsXmlCapicom && ssl_.SSLCryptLib() != TSSLCryptLib::cryCapicom)
    throw EDFeSSL("Erro de configuração. SSLCryptClass não é TDFeCapicom");
  // Loads the certificate when none is held, so a setting changed since the last signature takes
  // effect here.
  ssl_.CarregarCertificadoSeNecessario();
  auto cert = ssl_.SSLCryptClass().Certificado();
  OpcoesAssinatura op;
  op.Dgst = ssl_.SSLDgst;
  op.C14N = ssl_.SSLC14NMode;
  op.IdSignature = idSignature;
  op.IdAttr = idAttr.empty() ? "Id" : idAttr;
  // X509_get0_pubkey borrows the key from the certificate, which the local shared_ptr keeps alive
  // until AssinarXml returns.
  if (cert->ConferirAssinaturas()) op.ConferirCom = X509_get0_pubkey(cert->Cert());
  try {
    // The reservation lives only inside the try block. It is released before the catch runs, so
    // DiagnosticarFalha probes the key without holding it.
    auto reserva = cert->Reservar();
    return AssinarXml(xml, docElement, infElement, cert->Chave(), cert->Dados().DER64base, op);
  } catch (const EAssinatura&) {
    cert->DiagnosticarFalha();  // a token gone is said so, and stops processing
    throw;
  }
}

bool TDFeXmlSec::VerificarAssinatura(const std::string& xml, std::string& msgErro, const std::string& infElement,
                                     const std::string& idAttr) {
  // Empty arguments default to the NF-e element and the "Id" attribute.
  return VerificarAssinaturaXml(xml, infElement.empty() ? "infNFe" : infElement, msgErro,
                                idAttr.empty() ? "Id" : idAttr);
}

bool TDFeXmlSec::Validar(const std::string& xml, const std::string& arqSchema, std::string& msgErro) {
  return ValidarSchema(xml, arqSchema, msgErro);
}

// ---- HTTP provider (httpNone) ----

std::string TDFeSSLHttpClass::Enviar(const std::string&, const std::string&, const std::string&, const std::string&,
                                     const std::string&) {
  // Reports failure through fields rather than by throwing: it returns an empty answer and sets
  // UltimoErro, so callers must read UltimoErro.
  HTTPResultCode = 0;
  InternalErrorCode = 0;
  UltimoErro = "Nenhum provedor HTTP configurado (httpNone)";
  return {};
}

// ---- facade ----

void TDFeSSL::RegistrarFabricaHttp(FabricaHttp fabrica) { Fabrica() = std::move(fabrica); }

// Each setter receives the member's current value. crypt_, xmlSign_ and http_ are still null, so
// the early-return guards do not fire and all three providers are created.
TDFeSSL::TDFeSSL() {
  SetSSLCryptLib(cryptLib_);
  SetSSLXmlSignLib(xmlSignLib_);
  SetSSLHttpLib(httpLib_);
}

TDFeSSL::~TDFeSSL() {
  // Secrets are wiped before their strings are freed.
  Apagar(senha_);
  Apagar(pinToken_);
  Apagar(dadosPFX_);
  Apagar(ProxyPass);
}

void TDFeSSL::MudouCertificado() {
  // The next signature or certificate query reloads from the current settings through
  // CarregarCertificadoSeNecessario.
  if (crypt_) crypt_->DescarregarCertificado();
}

void TDFeSSL::SetArquivoPFX(const std::string& v) {
  // Only a real change unloads the certificate; setting the same path again keeps the loaded one.
  if (v != arquivoPFX_) arquivoPFX_ = v, MudouCertificado();
}
void TDFeSSL::SetSenha(const std::string& v) {
  if (v != senha_) Apagar(senha_), senha_ = v, MudouCertificado();
}
void TDFeSSL::SetNumeroSerie(const std::string& v) {
  if (v != numeroSerie_) numeroSerie_ = v, MudouCertificado();
}
void TDFeSSL::SetDadosPFX(const std::string& v) {
  if (v != dadosPFX_) Apagar(dadosPFX_), dadosPFX_ = v, MudouCertificado();
}
void TDFeSSL::SetURLPFX(const std::string& v) {
  if (v != urlPFX_) urlPFX_ = v, MudouCertificado();
}
void TDFeSSL::SetPastaCertificados(const std::string& v) {
  if (v != pastaCertificados_) pastaCertificados_ = v, MudouCertificado();
}
void TDFeSSL::SetPinToken(const std::string& v) {
  if (v != pinToken_) Apagar(pinToken_), pinToken_ = v, MudouCertificado();
}
void TDFeSSL::SetModuloPKCS11(const std::string& v) {
  if (v != moduloPKCS11_) moduloPKCS11_ = v, MudouCertificado();
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib v) {
  // Any value other than cryNone gets TDFeOpenSSL. A new provider starts with no certificate, so a
  // real switch also drops the loaded one.
  if (crypt_ && v == cryptLib_) return;
  cryptLib_ = v;
  if (v == TSSLCryptLib::cryNone)
    crypt_ = std::make_unique<TDFeSSLCryptClass>(*this);
  else
    crypt_ = std::make_unique<TDFeOpenSSL>(*this);
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib v) {
  if (xmlSign_ && v == xmlSignLib_) return;
  xmlSignLib_ = v;
  // Every value other than xsNone, the CAPICOM one included, gets TDFeXmlSec, which is why
  // TDFeXmlSec::Assinar checks the CAPICOM pairing itself.
  if (v == TSSLXmlSignLib::xsNone)
    xmlSign_ = std::make_unique<TDFeSSLXmlSignClass>(*this);
  else
    xmlSign_ = std::make_unique<TDFeXmlSec>(*this);
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib v) {
  if (http_ && v == httpLib_) return;
  httpLib_ = v;
  std::unique_ptr<TDFeSSLHttpClass> novo;
  // Without a registered factory, or when the factory returns null, the base provider is used and
  // every send reports that no HTTP provider is configured.
  if (v != TSSLHttpLib::httpNone && Fabrica()) novo = Fabrica()(v, *this);
  http_ = novo ? std::move(novo) : std::make_unique<TDFeSSLHttpClass>(*this);
}

void TDFeSSL::AplicarConfiguracoes(const Configuracoes& c) {
  // Providers are swapped first, so the certificate settings then apply to the provider now in
  // place. Each certificate setter unloads only when its value differs.
  SetSSLCryptLib(c.Geral.SSLCryptLib);
  SetSSLXmlSignLib(c.Geral.SSLXmlSignLib);
  SetSSLHttpLib(c.Geral.SSLHttpLib);
  SetArquivoPFX(c.Certificados.ArquivoPFX);
  SetSenha(c.Certificados.Senha);
  SetNumeroSerie(c.Certificados.NumeroSerie);
  SetPastaCertificados(c.Certificados.PastaCertificados);
  SetPinToken(c.Certificados.PinToken);
  SetModuloPKCS11(c.Certificados.ModuloPKCS11);
  VerificarValidade = c.Certificados.VerificarValidade;
  SSLType = c.SSLType;
  TimeOut = c.WebServices.TimeOut;
  OciosidadeMaximaConexao = c.WebServices.OciosidadeMaximaConexao;
  ProxyHost = c.WebServices.ProxyHost;
  ProxyPort = c.WebServices.ProxyPort;
  ProxyUser = c.WebServices.ProxyUser;
  ProxyPass = c.WebServices.ProxyPass;
  ArquivoCA = c.WebServices.ArquivoCA;
  VerificarCertificadoServidor = c.WebServices.VerificarCertificadoServidor;
}

void TDFeSSL::CarregarCertificado() { crypt_->CarregarCertificado(); }

// Lazy load: nothing happens while a certificate is held.
void TDFeSSL::CarregarCertificadoSeNecessario() {
  if (!crypt_->CertificadoCarregado()) crypt_->CarregarCertificado();
}

void TDFeSSL::DescarregarCertificado() { crypt_->DescarregarCertificado(); }

bool TDFeSSL::CertificadoCarregado() const { return crypt_->CertificadoCarregado(); }

// Every GetCert* call below goes through here and may load the certificate, so each one can throw
// the loading errors.
TDadosCertificado TDFeSSL::DadosCertificado() {
  CarregarCertificadoSeNecessario();
  return crypt_->Certificado()->Dados();
}

std::chrono::system_clock::time_point TDFeSSL::GetCertDataVenc() { return DadosCertificado().DataVenc; }
std::string TDFeSSL::GetCertCNPJ() { return DadosCertificado().CNPJ; }
std::string TDFeSSL::GetCertNumeroSerie() { return DadosCertificado().NumeroSerie; }
std::string TDFeSSL::GetCertRazaoSocial() { return DadosCertificado().RazaoSocial; }
std::string TDFeSSL::GetCertSubjectName() { return DadosCertificado().SubjectName; }
std::string TDFeSSL::GetCertIssuerName() { return DadosCertificado().IssuerName; }
std::string TDFeSSL::GetCertCertificadora() { return DadosCertificado().Certificadora; }
TSSLTipoCertificado TDFeSSL::GetCertTipo() { return DadosCertificado().Tipo; }

std::vector<CertificadoDisponivel> TDFeSSL::LerCertificadosStore() { return crypt_->LerCertificadosStore(); }

void TDFeSSL::ValidarCNPJCertificado(const std::string& cnpjDocumento) {
  nfe::ValidarCNPJCertificado(cnpjDocumento, GetCertCNPJ());
}

void TDFeSSL::ConferirCertificado() {
  try {
    // Only an unreachable key stops processing here. Any other load failure is left for the
    // document that needs the certificate to report.
    CarregarCertificadoSeNecessario();
  } catch (const ECertificadoIndisponivel&) {
    throw;
  } catch (const std::exception&) {
    return;
  }
  // Reached only with a certificate loaded, so Certificado() does not throw here.
  crypt_->Certificado()->ConferirPresenca();
}

std::string TDFeSSL::Assinar(const std::string& xml, const std::string& docElement, const std::string& infElement,
                             const std::string& idSignature, const std::string& idAttr) {
  return xmlSign_->Assinar(xml, docElement, infElement, idSignature, idAttr);
}

bool TDFeSSL::VerificarAssinatura(const std::string& xml, std::string& msgErro, const std::string& infElement,
                                  const std::string& idAttr) {
  return xmlSign_->VerificarAssinatura(xml, msgErro, infElement, idAttr);
}

bool TDFeSSL::Validar(const std::string& xml, const std::string& arqSchema, std::string& msgErro) {
  // The schema file's presence is checked where schemas are compiled and kept.
  if (arqSchema.empty()) throw EValidacao("Arquivo de Schema não especificado");
  return xmlSign_->Validar(xml, arqSchema, msgErro);
}

std::string TDFeSSL::Enviar(const std::string& conteudo, const std::string& url, const std::string& soapAction,
                            const std::string& mimeType, const std::string& authorizationHeader) {
  // The certificate is loaded outside the send lock, and only when UseCertificateHTTP is set.
  if (UseCertificateHTTP) CarregarCertificadoSeNecessario();
  const std::string tipo = mimeType.empty() ? "application/soap+xml; charset=utf-8" : mimeType;
  // One send at a time per TDFeSSL: concurrent callers wait here for the provider.
  std::lock_guard<std::mutex> trava(lockEnvio_);
  return http_->Enviar(conteudo, url, soapAction, tipo, authorizationHeader);
}

// ---- one NF-e ----

namespace {

constexpr const char* kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kNsNFe = "http://www.portalfiscal.inf.br/nfe";

// Matches by local name and namespace URI, so any prefix is accepted, and an element without a
// namespace never matches.
bool NoChamado(const xmlNode* n, const char* nome, const char* ns) {
  return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), nome) == 0 &&
         n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

// Searches depth-first in document order over n and its following siblings, returning the first
// match.
xmlNode* Procurar(xmlNode* n, const char* nome, const char* ns) {
  for (; n; n = n->next) {
    if (NoChamado(n, nome, ns)) return n;
    if (xmlNode* r = Procurar(n->children, nome, ns)) return r;
  }
  return nullptr;
}

std::string Texto(xmlNode* n) {
  // xmlNodeGetContent joins all descendant text; a null node gives an empty string.
  xmlChar* t = n ? xmlNodeGetContent(n) : nullptr;
  std::string r = t ? reinterpret_cast<char*>(t) : "";
  xmlFree(t);
  return r;
}

// Text as UTF-8 behind the UTF-8 declaration; another declared encoding is Windows-1252
// (the only other one the ERP side writes).
std::string ComDeclaracaoUtf8(const std::string& xml) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // Skips a leading UTF-8 byte-order mark. Text without any declaration gets the UTF-8 one
  // prepended and is otherwise unchanged.
  size_t ini = xml.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (xml.compare(ini, 5, "<?xml") != 0) return decl + xml.substr(ini);
  size_t fim = xml.find("?>", ini);
  // An unterminated declaration is returned untouched, byte-order mark included.
  if (fim == std::string::npos) return xml;
  std::string atual = Minusculas(xml.substr(ini, fim - ini));
  std::string corpo = xml.substr(fim + 2);
  size_t enc = atual.find("encoding");
  // Example: with encoding="windows-1252" there is no utf-8 after "encoding", so the body is
  // converted. A declaration without an encoding attribute keeps its body as it is and only gets
  // the UTF-8 declaration.
  if (enc != std::string::npos && atual.find("utf-8", enc) == std::string::npos) corpo = AnsiParaUtf8(corpo);
  return decl + corpo;
}

}  // namespace

TDadosAssinatura LerDadosAssinatura(const std::string& xmlAssinado) {
  TDadosAssinatura d;
  if (DadosDoAssinado(xmlAssinado, d)) return d;  // just signed here: nothing to read
  DocXml doc = LerXmlSeguro(xmlAssinado);
  // Falls back to parsing and reading the first Signature in document order; any missing part
  // stays empty in the result.
  xmlNode* sig = Procurar(xmlDocGetRootElement(doc.get()), "Signature", kNsDsig);
  if (!sig) return d;
  if (xmlNode* ref = Procurar(sig->children, "Reference", kNsDsig)) {
    xmlChar* uri = xmlGetProp(ref, BAD_CAST "URI");
    d.URI = uri ? reinterpret_cast<char*>(uri) : "";
    xmlFree(uri);
  }
  d.DigestValue = Texto(Procurar(sig->children, "DigestValue", kNsDsig));
  d.SignatureValue = Texto(Procurar(sig->children, "SignatureValue", kNsDsig));
  d.X509Certificate = Texto(Procurar(sig->children, "X509Certificate", kNsDsig));
  return d;
}

std::string AssinarNFe(TDFeSSL& ssl, const std::string& xml, const std::string& cnpjEmitente, TDadosAssinatura* dados) {
  // The CNPJ check runs before the key is used, so a mismatched certificate throws without
  // signing.
  ssl.ValidarCNPJCertificado(cnpjEmitente);
  std::string assinado = ssl.Assinar(ComDeclaracaoUtf8(xml), "NFe", "infNFe");
  if (dados) *dados = LerDadosAssinatura(assinado);
  return assinado;
}

bool VerificarAssinaturaNFe(TDFeSSL& ssl, const std::string& xmlAssinado, const std::string& xmlOriginal,
                            const std::string& nNF, std::string& alerta) {
  alerta.clear();
  // The signed text is preferred; the original is checked only when no signed text is given.
  const std::string& texto = xmlAssinado.empty() ? xmlOriginal : xmlAssinado;
  bool temNFe = false;
  try {
    DocXml doc = LerXmlSeguro(texto);
    temNFe = Procurar(xmlDocGetRootElement(doc.get()), "NFe", kNsNFe) != nullptr;
  } catch (const ErroXml&) {
  }
  // A text that does not parse is reported the same way as one with no NFe element.
  if (!temNFe) {
    alerta = "NFe não encontrada no XML";
    return false;
  }
  std::string msg;
  if (ssl.VerificarAssinatura(texto, msg, "infNFe")) return true;
  alerta = "Falha na validação da assinatura da nota: " + nNF + "\r\n" + msg;
  return false;
}

void ValidarNFe(TDFeSSL& ssl, const std::string& xmlAssinado, const std::string& xmlOriginal, const std::string& nNF,
                const std::string& alertas, const std::string& arquivoSchema, bool exibirErroSchema) {
  const std::string& texto = xmlAssinado.empty() ? xmlOriginal : xmlAssinado;
  std::string nfe = ExtrairNFe(texto);
  // Only the extracted NFe element is validated against the schema, not the wrapper around it.
  if (nfe.empty()) throw EValidacao("NFe não encontrada no XML");
  std::string mensagem;
  if (ssl.Validar(nfe, arquivoSchema, mensagem)) return;
  std::string curto = "Falha na validação dos dados da nota: " + nNF + "\r\n" + alertas;
  std::string completo = curto + "\r\n" + mensagem;
  // Both texts travel with the exception, and exibirErroSchema only chooses which one becomes its
  // message.
  throw EValidacaoNFe(exibirErroSchema ? completo : curto, curto, completo);
}

}  // namespace zeb::nfe
