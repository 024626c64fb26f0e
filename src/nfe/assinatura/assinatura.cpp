#include "nfe/assinatura/assinatura.hpp"

#include <libxml/c14n.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/texto.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {
namespace {

constexpr const char* kNsDsig = "http://www.w3.org/2000/09/xmldsig#";

thread_local std::string ultimoErroXmlSec;

// xmlsec reports a failure as a chain, innermost first; that first one is kept for the
// message of the failed call (and nothing goes to stderr).
void CapturarErroXmlSec(const char*, int, const char*, const char*, const char* sujeito, int motivo,
                        const char* msg) {
  if (!ultimoErroXmlSec.empty()) return;
  std::string t;
  for (xmlSecSize i = 0; i < XMLSEC_ERRORS_MAX_NUMBER; ++i) {
    const char* m = xmlSecErrorsGetMsg(i);
    if (!m) break;
    if (xmlSecErrorsGetCode(i) == motivo) {
      t = m;
      break;
    }
  }
  if (msg && *msg) t += (t.empty() ? "" : ": ") + std::string(msg);
  if (sujeito && *sujeito) t += " (" + std::string(sujeito) + ")";
  ultimoErroXmlSec = t;
}

std::string ComErroXmlSec(const std::string& texto) {
  if (ultimoErroXmlSec.empty()) return texto;
  std::string r = texto + ": " + ultimoErroXmlSec;
  ultimoErroXmlSec.clear();
  return r;
}

const char* UriC14N(TSSLC14NMode m) {
  return m == TSSLC14NMode::cmC14N_EXCLUSIVE ? "http://www.w3.org/2001/10/xml-exc-c14n#"
                                             : "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
}
const char* UriAssinatura(TSSLDgst d) {
  switch (d) {
    case TSSLDgst::dgstSHA256: return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    case TSSLDgst::dgstSHA512: return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
    default: return "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
  }
}
const char* UriDigest(TSSLDgst d) {
  switch (d) {
    case TSSLDgst::dgstSHA256: return "http://www.w3.org/2001/04/xmlenc#sha256";
    case TSSLDgst::dgstSHA512: return "http://www.w3.org/2001/04/xmlenc#sha512";
    default: return "http://www.w3.org/2000/09/xmldsig#sha1";
  }
}

bool Nome(const xmlNode* n, const char* local, const char* ns = nullptr) {
  if (!n || n->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(n->name), local) != 0) return false;
  if (!ns) return true;
  return n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

xmlNode* Filho(xmlNode* pai, const char* local, const char* ns = nullptr) {
  for (xmlNode* c = pai ? pai->children : nullptr; c; c = c->next)
    if (Nome(c, local, ns)) return c;
  return nullptr;
}

xmlNode* UltimoElementoFilho(xmlNode* pai) {
  xmlNode* r = nullptr;
  for (xmlNode* c = pai->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) r = c;
  return r;
}

// The element of that name whose end tag comes last in the text (where the template went
// in): searched from the end, so a document that is that element is found at once
// instead of after a walk through all its nodes.
xmlNode* ProcurarUltimoFechado(xmlNode* n, const char* local) {
  for (; n; n = n->prev) {
    if (Nome(n, local)) return n;
    if (n->last)
      if (xmlNode* r = ProcurarUltimoFechado(n->last, local)) return r;
  }
  return nullptr;
}

xmlNode* ProcurarPrimeiro(xmlNode* n, const char* local) {
  for (; n; n = n->next) {
    if (Nome(n, local)) return n;
    if (n->children)
      if (xmlNode* r = ProcurarPrimeiro(n->children, local)) return r;
  }
  return nullptr;
}

// Text nodes may still hold CR/LF that came as character references; they go before
// signing so the text given back has none and the digest stays right.
void RemoverQuebrasDeTexto(xmlNode* n) {
  for (; n; n = n->next) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content &&
        std::strpbrk(reinterpret_cast<const char*>(n->content), "\r\n")) {
      std::string t;
      for (const xmlChar* p = n->content; *p; ++p)
        if (*p != '\r' && *p != '\n') t.push_back(static_cast<char>(*p));
      xmlNodeSetContentLen(n, reinterpret_cast<const xmlChar*>(t.data()), static_cast<int>(t.size()));
    }
    if (n->children) RemoverQuebrasDeTexto(n->children);
  }
}

std::string Atributo(xmlNode* n, const std::string& nome) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(nome.c_str()));
  if (!v) return {};
  std::string r(reinterpret_cast<char*>(v));
  xmlFree(v);
  return r;
}

std::string TextoNo(xmlNode* n) {
  xmlChar* v = n ? xmlNodeGetContent(n) : nullptr;
  if (!v) return {};
  std::string r(reinterpret_cast<char*>(v));
  xmlFree(v);
  return r;
}

// Registers the Id so that the Reference "#..." finds the element.
std::string RegistrarId(xmlDoc* doc, xmlNode* inf, const std::string& idAttr, const std::string& infElement) {
  xmlAttr* attr = xmlHasProp(inf, reinterpret_cast<const xmlChar*>(idAttr.c_str()));
  std::string id = Atributo(inf, idAttr);
  if (!attr || id.empty()) throw EAssinatura("Atributo " + idAttr + " não encontrado em <" + infElement + ">");
  xmlAttr* existente = xmlGetID(doc, reinterpret_cast<const xmlChar*>(id.c_str()));
  if (existente && existente != attr) throw EAssinatura("Id repetido no documento: " + id);
  if (!existente) xmlAddID(nullptr, doc, reinterpret_cast<const xmlChar*>(id.c_str()), attr);
  return id;
}

struct LiberaDSig {
  void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct LiberaChaveXmlSec {
  void operator()(xmlSecKey* k) const { xmlSecKeyDestroy(k); }
};
using ChaveXmlSec = std::unique_ptr<xmlSecKey, LiberaChaveXmlSec>;

ChaveXmlSec ChaveDe(EVP_PKEY* pkey) {
  ultimoErroXmlSec.clear();
  EVP_PKEY_up_ref(pkey);
  xmlSecKeyDataPtr dados = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (!dados) {
    EVP_PKEY_free(pkey);
    throw EAssinatura(ComErroXmlSec("Chave do certificado não suportada para assinatura"));
  }
  ChaveXmlSec k(xmlSecKeyCreate());
  if (!k || xmlSecKeySetValue(k.get(), dados) < 0) {
    xmlSecKeyDataDestroy(dados);
    throw EAssinatura(ComErroXmlSec("Falha ao preparar a chave privada"));
  }
  return k;
}

std::string Serializar(xmlDoc* doc, bool comDeclaracao) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlSaveCtxtPtr s = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
  xmlSaveDoc(s, doc);
  xmlSaveClose(s);
  std::string r = comDeclaracao ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" : "";
  const char* c = reinterpret_cast<const char*>(xmlBufferContent(buf));
  for (int i = 0, n = xmlBufferLength(buf); i < n; ++i)
    if (c[i] != '\n' && c[i] != '\r') r.push_back(c[i]);  // only the breaks between top-level nodes are left
  xmlBufferFree(buf);
  return r;
}

void HabilitarTransformacoes(xmlSecDSigCtx* ctx) {
  for (xmlSecTransformId t : {xmlSecTransformInclC14NId, xmlSecTransformExclC14NId, xmlSecTransformRsaSha1Id,
                              xmlSecTransformRsaSha256Id, xmlSecTransformRsaSha512Id})
    xmlSecDSigCtxEnableSignatureTransform(ctx, t);
  for (xmlSecTransformId t : {xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId, xmlSecTransformExclC14NId,
                              xmlSecTransformSha1Id, xmlSecTransformSha256Id, xmlSecTransformSha512Id})
    xmlSecDSigCtxEnableReferenceTransform(ctx, t);
  ctx->enabledReferenceUris = static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeSameDocument);
}

const EVP_MD* Md(TSSLDgst d) {
  switch (d) {
    case TSSLDgst::dgstSHA256: return EVP_sha256();
    case TSSLDgst::dgstSHA512: return EVP_sha512();
    default: return EVP_sha1();
  }
}

int AlimentarDigest(void* ctx, const char* dados, int n) {
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), dados, static_cast<size_t>(n)) == 1 ? n : -1;
}

struct LiberaMdCtx {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, LiberaMdCtx>;

// While alive, the tree is reduced to the path from the document down to `no`: every
// sibling along the way is hidden (not freed, not moved). The canonical form of a subtree
// depends only on that path (namespaces and xml: attributes in scope), and the
// canonicalizer walks the whole document, so a small subtree is then written without a
// second walk through the signed content.
class SoOCaminho {
 public:
  explicit SoOCaminho(xmlNode* no) {
    for (xmlNode* n = no; n && n->parent; n = n->parent) {
      xmlNode* pai = n->parent;
      guardados_.push_back({n, pai, pai->children, pai->last, n->prev, n->next});
      pai->children = pai->last = n;
      n->prev = n->next = nullptr;
    }
  }
  ~SoOCaminho() {
    for (auto it = guardados_.rbegin(); it != guardados_.rend(); ++it) {
      it->pai->children = it->primeiro;
      it->pai->last = it->ultimo;
      it->no->prev = it->anterior;
      it->no->next = it->proximo;
    }
  }
  // The elements above `no` (the document node excluded).
  bool Ancestral(const xmlNode* n) const {
    for (const auto& g : guardados_)
      if (g.pai == n) return true;
    return false;
  }
  SoOCaminho(const SoOCaminho&) = delete;
  SoOCaminho& operator=(const SoOCaminho&) = delete;

 private:
  struct Nivel {
    xmlNode *no, *pai, *primeiro, *ultimo, *anterior, *proximo;
  };
  std::vector<Nivel> guardados_;
};

// The node-set of a same-document Reference after the enveloped transform: the subtree
// of the referenced element without the Signature being made. With the tree reduced to
// the path, whatever is not above the subtree is in it; only a Signature inside the
// subtree needs the walk up.
struct Subarvore {
  const SoOCaminho& caminho;
  const xmlNode* raiz;
  const xmlNode* excluidaDentro;
};

int NoVisivel(void* dados, xmlNodePtr no, xmlNodePtr pai) {
  const auto* s = static_cast<const Subarvore*>(dados);
  const xmlNode* n = (!no || no->type == XML_NAMESPACE_DECL) ? pai : no->type == XML_ATTRIBUTE_NODE ? no->parent : no;
  if (!s->excluidaDentro) return s->caminho.Ancestral(n) ? 0 : 1;
  for (; n; n = n->parent) {
    if (n == s->excluidaDentro) return 0;
    if (n == s->raiz) return 1;
  }
  return 0;
}

// The canonical form of `no`'s subtree (less `excluida`) goes straight into the digest
// context, with no intermediate text.
void CanonizarEm(EVP_MD_CTX* md, xmlDoc* doc, xmlNode* no, const xmlNode* excluida, TSSLC14NMode modo) {
  const xmlNode* dentro = nullptr;
  for (const xmlNode* n = excluida; n && !dentro; n = n->parent)
    if (n == no) dentro = excluida;
  SoOCaminho caminho(no);
  Subarvore s{caminho, no, dentro};
  xmlOutputBufferPtr saida = xmlOutputBufferCreateIO(AlimentarDigest, nullptr, md, nullptr);
  if (!saida) throw EAssinatura("Sem memória para assinar o XML");
  int r = xmlC14NExecute(doc, NoVisivel, &s,
                         modo == TSSLC14NMode::cmC14N_EXCLUSIVE ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0, nullptr, 0,
                         saida);
  if (xmlOutputBufferClose(saida) < 0 || r < 0) throw EAssinatura("Falha na canonicalização do XML");
}

std::string Base64(const unsigned char* dados, size_t n) {
  std::string r(4 * ((n + 2) / 3), '\0');
  int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), dados, static_cast<int>(n));
  r.resize(static_cast<size_t>(m));
  return r;
}

struct Algoritmos {
  TSSLC14NMode c14nReferencia = TSSLC14NMode::cmC14N_1_0;
  TSSLC14NMode c14nSignedInfo = TSSLC14NMode::cmC14N_1_0;
  const EVP_MD* digest = nullptr;
  const EVP_MD* assinatura = nullptr;
};

std::string AlgoritmoDe(xmlNode* n) { return n ? Atributo(n, "Algorithm") : std::string(); }

bool C14NDe(const std::string& uri, TSSLC14NMode& modo) {
  for (auto m : {TSSLC14NMode::cmC14N_1_0, TSSLC14NMode::cmC14N_EXCLUSIVE})
    if (uri == UriC14N(m)) {
      modo = m;
      return true;
    }
  return false;
}

// The algorithms named in the Signature (the template just put, or the one the text
// already had); anything this signer does not compute is refused rather than mis-signed.
Algoritmos AlgoritmosDe(xmlNode* signedInfo, xmlNode* ref) {
  Algoritmos a;
  std::string c14n = AlgoritmoDe(Filho(signedInfo, "CanonicalizationMethod", kNsDsig));
  if (!C14NDe(c14n, a.c14nSignedInfo)) throw EAssinatura("CanonicalizationMethod não suportado: " + c14n);
  std::string met = AlgoritmoDe(Filho(signedInfo, "SignatureMethod", kNsDsig));
  std::string dig = AlgoritmoDe(Filho(ref, "DigestMethod", kNsDsig));
  for (auto d : {TSSLDgst::dgstSHA1, TSSLDgst::dgstSHA256, TSSLDgst::dgstSHA512}) {
    if (met == UriAssinatura(d)) a.assinatura = Md(d);
    if (dig == UriDigest(d)) a.digest = Md(d);
  }
  if (!a.assinatura) throw EAssinatura("SignatureMethod não suportado: " + met);
  if (!a.digest) throw EAssinatura("DigestMethod não suportado: " + dig);
  bool envelopada = false;
  for (xmlNode* t = Filho(Filho(ref, "Transforms", kNsDsig), "Transform", kNsDsig); t; t = t->next) {
    if (!Nome(t, "Transform", kNsDsig)) continue;
    std::string uri = AlgoritmoDe(t);
    if (uri == "http://www.w3.org/2000/09/xmldsig#enveloped-signature") envelopada = true;
    else if (!C14NDe(uri, a.c14nReferencia)) throw EAssinatura("Transform não suportado: " + uri);
  }
  if (!envelopada) throw EAssinatura("A assinatura precisa da transformação enveloped-signature");
  return a;
}

// Reference digest and SignatureValue, computed with libxml2's canonicalization fed
// straight into OpenSSL. The node-set is the referenced subtree, so no XPath node-set
// is built and searched for every node as a general XML-Signature engine does.
struct Valores {
  std::string digest, assinatura;
};

Valores CalcularAssinatura(xmlDoc* doc, xmlNode* inf, xmlNode* sig, xmlNode* signedInfo, xmlNode* ref,
                           EVP_PKEY* chave, EVP_PKEY* conferirCom) {
  Valores v;
  xmlNode* digestValue = Filho(ref, "DigestValue", kNsDsig);
  xmlNode* signatureValue = Filho(sig, "SignatureValue", kNsDsig);
  if (!digestValue || !signatureValue) throw EAssinatura("Erro ao encontrar nó para Assinatura");
  Algoritmos alg = AlgoritmosDe(signedInfo, ref);

  MdCtx md(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nd = 0;
  if (!md || EVP_DigestInit_ex(md.get(), alg.digest, nullptr) != 1) throw EAssinatura("Assinatura Falhou.");
  CanonizarEm(md.get(), doc, inf, sig, alg.c14nReferencia);
  if (EVP_DigestFinal_ex(md.get(), digest, &nd) != 1) throw EAssinatura("Assinatura Falhou.");
  v.digest = Base64(digest, nd);
  xmlNodeSetContent(digestValue, BAD_CAST v.digest.c_str());

  // The signature methods written (rsa-sha1, rsa-sha256) are RSA's: another key (EC) would sign
  // "successfully" with a value no verifier accepts.
  if (!EVP_PKEY_is_a(chave, "RSA")) throw EAssinatura("Chave do certificado não suportada para assinatura");
  MdCtx assinador(EVP_MD_CTX_new());
  if (!assinador || EVP_DigestSignInit(assinador.get(), nullptr, alg.assinatura, nullptr, chave) != 1)
    throw EAssinatura("Chave do certificado não suportada para assinatura");
  CanonizarEm(assinador.get(), doc, signedInfo, nullptr, alg.c14nSignedInfo);
  size_t ns = 0;
  if (EVP_DigestSignFinal(assinador.get(), nullptr, &ns) != 1) throw EAssinatura("Assinatura Falhou.");
  std::string valor(ns, '\0');
  if (EVP_DigestSignFinal(assinador.get(), reinterpret_cast<unsigned char*>(valor.data()), &ns) != 1)
    throw EAssinatura("Assinatura Falhou.");
  if (conferirCom) {
    MdCtx verificador(EVP_MD_CTX_new());
    if (!verificador || EVP_DigestVerifyInit(verificador.get(), nullptr, alg.assinatura, nullptr, conferirCom) != 1)
      throw EAssinatura("Assinatura Falhou.");
    CanonizarEm(verificador.get(), doc, signedInfo, nullptr, alg.c14nSignedInfo);
    if (EVP_DigestVerifyFinal(verificador.get(), reinterpret_cast<const unsigned char*>(valor.data()), ns) != 1) {
      ERR_clear_error();
      throw EAssinatura("A assinatura feita com a chave não confere com o certificado");
    }
  }
  v.assinatura = Base64(reinterpret_cast<const unsigned char*>(valor.data()), ns);
  xmlNodeSetContent(signatureValue, BAD_CAST v.assinatura.c_str());
  return v;
}

// Characters that a value may hold and still be copied into the text as it is.
bool SoTextoSimples(const std::string& v) { return v.find_first_of("&<>\"'") == std::string::npos; }

// The signing data of this thread's last signed text (the text and its tree are kept
// in the handed-over tree of the XML layer).
thread_local struct {
  bool temDados = false;
  TDadosAssinatura dados;
} ultimoAssinado;

}  // namespace

void InicializarXmlSec() {
  static std::once_flag once;
  static std::string falha;
  std::call_once(once, [] {
    InicializarLibXml();
    if (xmlSecInit() < 0) falha = "xmlSecInit";
    else if (xmlSecCheckVersion() != 1) falha = "versão da biblioteca xmlsec incompatível";
    else if (xmlSecCryptoAppInit(nullptr) < 0) falha = "xmlSecCryptoAppInit";
    else if (xmlSecCryptoInit() < 0) falha = "xmlSecCryptoInit";
    // Base64 on one line: a break inside DigestValue would be signed and could not be
    // taken out afterwards.
    xmlSecBase64SetDefaultLineSize(0);
    xmlSecErrorsSetCallback(CapturarErroXmlSec);
  });
  if (!falha.empty()) throw EAssinatura("Falha ao inicializar a biblioteca de assinatura: " + falha);
}

namespace {

std::string Template(const OpcoesAssinatura& op, const std::string& uri, const std::string& digest,
                     const std::string& valor, const std::string& certificado) {
  std::string t = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"";
  if (!op.IdSignature.empty()) t += " Id=\"" + op.IdSignature + "\"";
  t += "><SignedInfo><CanonicalizationMethod Algorithm=\"";
  t += UriC14N(op.C14N);
  t += "\"/><SignatureMethod Algorithm=\"";
  t += UriAssinatura(op.Dgst);
  t += "\"/><Reference URI=\"" + uri + "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
       "<Transform Algorithm=\"";
  t += UriC14N(op.C14N);
  t += "\"/></Transforms><DigestMethod Algorithm=\"";
  t += UriDigest(op.Dgst);
  t += "\"/><DigestValue>" + digest + "</DigestValue></Reference></SignedInfo><SignatureValue>" + valor +
       "</SignatureValue><KeyInfo><X509Data><X509Certificate>" + certificado +
       "</X509Certificate></X509Data></KeyInfo></Signature>";
  return t;
}

}  // namespace

std::string TemplateAssinatura(const OpcoesAssinatura& op) { return Template(op, "", "", "", ""); }

bool DadosDoAssinado(std::string_view texto, TDadosAssinatura& dados) {
  if (!ultimoAssinado.temDados || ArvoreEntregue().texto != texto) return false;
  dados = ultimoAssinado.dados;
  return true;
}

std::string AssinarXml(std::string_view xml, const std::string& docElement, const std::string& infElement,
                       EVP_PKEY* chave, const std::string& derBase64, const OpcoesAssinatura& op) {
  InicializarLibXml();
  if (!chave) throw EAssinatura("Certificado sem chave privada para assinatura");
  std::string texto;
  texto.reserve(xml.size() + 2048);
  if (!std::memchr(xml.data(), '\r', xml.size()) && !std::memchr(xml.data(), '\n', xml.size())) texto.assign(xml);
  else
    for (char c : xml)
      if (c != '\r' && c != '\n') texto.push_back(c);
  size_t inicio = texto.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const bool comDeclaracao = texto.compare(inicio, 5, "<?xml") == 0;

  const std::string fim = "</" + docElement + ">";
  size_t pos = texto.rfind(fim);
  if (pos == std::string::npos) throw EAssinatura("Não encontrei final do elemento: " + fim);
  // A text already signed keeps its Signature (values recomputed); otherwise the template.
  const bool jaTemAssinatura = pos >= 12 && texto.compare(pos - 12, 12, "</Signature>") == 0;
  const std::string modelo = jaTemAssinatura ? std::string() : TemplateAssinatura(op);
  texto.insert(pos, modelo);

  DocXml doc;
  try {
    doc = LerXmlSeguro(texto);
  } catch (const ErroXml& e) {
    throw EAssinatura(std::string("Não foi possível carregar XML: ") + e.what());
  }
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  xmlNode* elemento = ProcurarUltimoFechado(raiz, docElement.c_str());
  xmlNode* sig = elemento ? UltimoElementoFilho(elemento) : nullptr;
  if (!Nome(sig, "Signature", kNsDsig)) throw EAssinatura("É preciso carregar o template antes de assinar.");
  xmlNode* inf = Filho(elemento, infElement.c_str());
  if (!inf) throw EAssinatura("Elemento <" + infElement + "> não encontrado em <" + docElement + ">");

  const bool comReferencias = std::strstr(texto.c_str(), "&#") != nullptr;
  if (comReferencias) RemoverQuebrasDeTexto(raiz);
  std::string id = RegistrarId(doc.get(), inf, op.IdAttr, infElement);
  xmlNode* signedInfo = Filho(sig, "SignedInfo", kNsDsig);
  xmlNode* ref = Filho(signedInfo, "Reference", kNsDsig);
  if (!ref) throw EAssinatura("Erro ao encontrar nó para Assinatura");
  xmlSetProp(ref, BAD_CAST "URI", BAD_CAST("#" + id).c_str());
  if (!op.IdSignature.empty()) xmlSetProp(sig, BAD_CAST "Id", BAD_CAST op.IdSignature.c_str());
  Valores v = CalcularAssinatura(doc.get(), inf, sig, signedInfo, ref, chave, op.ConferirCom);

  // The certificate is not part of what is signed; written here on one line.
  xmlNode* keyInfo = Filho(sig, "KeyInfo", kNsDsig);
  if (!keyInfo) keyInfo = xmlNewChild(sig, sig->ns, BAD_CAST "KeyInfo", nullptr);
  xmlNode* x509Data = Filho(keyInfo, "X509Data", kNsDsig);
  if (!x509Data) x509Data = xmlNewChild(keyInfo, sig->ns, BAD_CAST "X509Data", nullptr);
  xmlNode* x509Cert = Filho(x509Data, "X509Certificate", kNsDsig);
  if (!x509Cert) x509Cert = xmlNewChild(x509Data, sig->ns, BAD_CAST "X509Certificate", nullptr);
  xmlNodeSetContent(x509Cert, BAD_CAST derBase64.c_str());

  std::string assinado;
  bool primeiraAssinatura = false;
  if (!jaTemAssinatura && !comReferencias && SoTextoSimples(id) && SoTextoSimples(op.IdSignature) &&
      SoTextoSimples(derBase64)) {
    // The tree is the text as it was parsed plus the filled template, so the text with
    // the filled template is the same document; writing the whole tree out again would
    // cost more than the canonicalization.
    size_t ini = inicio;
    if (comDeclaracao) {
      ini = texto.find("?>", inicio);
      ini = ini == std::string::npos ? inicio : ini + 2;
      while (ini < pos && (texto[ini] == ' ' || texto[ini] == '\t')) ++ini;
      assinado = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    }
    assinado.reserve(texto.size() + v.digest.size() + v.assinatura.size() + derBase64.size() + 64);
    assinado.append(texto, ini, pos - ini);
    primeiraAssinatura = assinado.find("Signature") == std::string::npos;
    assinado += Template(op, "#" + id, v.digest, v.assinatura, derBase64);
    size_t depois = pos + modelo.size();
    size_t ultimo = texto.find_last_not_of(" \t");
    if (ultimo != std::string::npos && ultimo >= depois) assinado.append(texto, depois, ultimo + 1 - depois);
  } else {
    assinado = Serializar(doc.get(), comDeclaracao);
  }
  // Kept for the schema check that usually follows, so the text is not parsed again.
  ArvoreEntregue().texto = assinado;
  ArvoreEntregue().doc = std::move(doc);
  ultimoAssinado.temDados = primeiraAssinatura;
  if (primeiraAssinatura) ultimoAssinado.dados = {"#" + id, v.digest, v.assinatura, derBase64};
  return assinado;
}

bool VerificarAssinaturaXml(std::string_view xml, const std::string& infElement, std::string& mensagem,
                            const std::string& idAttr) {
  mensagem.clear();
  try {
    InicializarXmlSec();
    DocXml doc = LerXmlSeguro(xml);
    xmlNode* inf = ProcurarPrimeiro(xmlDocGetRootElement(doc.get()), infElement.c_str());
    if (!inf) {
      mensagem = "Elemento <" + infElement + "> não encontrado no XML";
      return false;
    }
    xmlNode* sig = Filho(inf->parent, "Signature", kNsDsig);
    if (!sig) {
      mensagem = "Assinatura não encontrada no XML";
      return false;
    }
    std::string id = RegistrarId(doc.get(), inf, idAttr, infElement);
    // Exactly one Reference, to this element: a signature over something else does not
    // vouch for it.
    xmlNode* signedInfo = Filho(sig, "SignedInfo", kNsDsig);
    int refs = 0;
    for (xmlNode* c = signedInfo ? signedInfo->children : nullptr; c; c = c->next)
      if (Nome(c, "Reference", kNsDsig)) ++refs;
    xmlNode* ref = Filho(signedInfo, "Reference", kNsDsig);
    if (refs != 1 || Atributo(ref, "URI") != "#" + id) {
      mensagem = "A assinatura não se refere ao elemento <" + infElement + "> de Id " + id;
      return false;
    }
    std::string b64 = TextoNo(Filho(Filho(Filho(sig, "KeyInfo", kNsDsig), "X509Data", kNsDsig), "X509Certificate", kNsDsig));
    std::string der = Base64Decodificar(b64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) {
      mensagem = "Certificado (X509Certificate) ausente ou inválido na assinatura";
      return false;
    }
    EVP_PKEY* pub = X509_get0_pubkey(cert);
    ChaveXmlSec chave;
    try {
      chave = ChaveDe(pub);
    } catch (...) {
      X509_free(cert);
      throw;
    }
    X509_free(cert);

    std::unique_ptr<xmlSecDSigCtx, LiberaDSig> ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx) throw EAssinatura("Erro ao criar contexto de verificação");
    HabilitarTransformacoes(ctx.get());
    ctx->signKey = chave.release();
    ultimoErroXmlSec.clear();
    if (xmlSecDSigCtxVerify(ctx.get(), sig) < 0) {
      mensagem = ComErroXmlSec("Falha ao verificar a assinatura");
      return false;
    }
    if (ctx->status == xmlSecDSigStatusSucceeded) return true;
    bool digestOk = true;
    for (xmlSecSize i = 0; i < xmlSecPtrListGetSize(&ctx->signedInfoReferences); ++i) {
      auto* r = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
      if (r && r->status != xmlSecDSigStatusSucceeded) digestOk = false;
    }
    mensagem = digestOk ? "SignatureValue não confere com o certificado da assinatura"
                        : "DigestValue não confere: o conteúdo de <" + infElement + "> foi alterado após a assinatura";
    return false;
  } catch (const std::exception& e) {
    mensagem = e.what();
    return false;
  }
}

}  // namespace zeb::nfe
