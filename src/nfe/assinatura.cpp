/*
 * Signs and checks XML digital signatures with xmlsec, on top of libxml2 and OpenSSL keys.
 * AssinarXml strips line breaks from the text and inserts a Signature template before the closing
 * tag of the document element, unless a Signature already sits there. It then parses the text,
 * registers the Id of the element to be signed, points the Reference at that Id, signs, writes the
 * certificate and serializes on one line. VerificarAssinaturaXml finds the element and its sibling
 * Signature, and demands a single Reference to that element's Id. It builds the key from the
 * embedded certificate and tells a changed digest apart from a bad signature value.
 * InicializarXmlSec must run before any xmlsec use, and both entry points call it; the error
 * callback it installs fills a per-thread message that each call clears before an xmlsec step and
 * reads back through ComErroXmlSec.
 */
#include "nfe/assinatura.hpp"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>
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

#include "app/texto.hpp"
#include "nfe/xml_seguro.hpp"

namespace zeb::nfe {
namespace {

// Namespace of Signature and its children; Nome and Filho match the dsig nodes against it, so a
// same-named element in another namespace is not taken for them.
constexpr const char* kNsDsig = "http://www.w3.org/2000/09/xmldsig#";

// Per thread, so calls running on different threads do not mix their messages. Empty means nothing
// has been captured since the last clear.
thread_local std::string ultimoErroXmlSec;

// xmlsec reports a failure as a chain, innermost first; that first one is kept for the
// message of the failed call (and nothing goes to stderr).
void CapturarErroXmlSec(const char*, int, const char*, const char*, const char* sujeito, int motivo,
                        const char* msg) {
  // Only the first error after a clear is kept; the outer errors of the same chain are ignored.
  if (!ultimoErroXmlSec.empty()) return;
  std::string t;
  // Looks the reason code up in the library's message table; when no entry matches, t stays empty
  // and only msg and sujeito are used.
  for (xmlSecSize i = 0; i < XMLSEC_ERRORS_MAX_NUMBER; ++i) {
    const char* m = xmlSecErrorsGetMsg(i);
    if (!m) break;
    if (xmlSecErrorsGetCode(i) == motivo) {
      t = m;
      break;
    }
  }
  // Parts join as "table text: msg (sujeito)", and any empty part is left out with its separator.
  if (msg && *msg) t += (t.empty() ? "" : ": ") + std::string(msg);
  if (sujeito && *sujeito) t += " (" + std::string(sujeito) + ")";
  ultimoErroXmlSec = t;
}

// Reading the captured text also clears it, so the next failure starts empty; when nothing was
// captured the text is returned unchanged.
std::string ComErroXmlSec(const std::string& texto) {
  if (ultimoErroXmlSec.empty()) return texto;
  std::string r = texto + ": " + ultimoErroXmlSec;
  ultimoErroXmlSec.clear();
  return r;
}

// Any mode other than exclusive maps to inclusive C14N 1.0.
const char* UriC14N(TSSLC14NMode m) {
  return m == TSSLC14NMode::cmC14N_EXCLUSIVE ? "http://www.w3.org/2001/10/xml-exc-c14n#"
                                             : "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
}
// Any digest other than SHA-256 or SHA-512 falls back to SHA-1. It must stay in step with
// UriDigest, since both go into the same template.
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

// With ns null any namespace matches, including none. A null node or a non-element node never
// matches.
bool Nome(const xmlNode* n, const char* local, const char* ns = nullptr) {
  if (!n || n->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(n->name), local) != 0) return false;
  if (!ns) return true;
  return n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

// Looks only at direct children and returns the first match; a null parent gives null, so lookups
// can be chained without checks.
xmlNode* Filho(xmlNode* pai, const char* local, const char* ns = nullptr) {
  for (xmlNode* c = pai ? pai->children : nullptr; c; c = c->next)
    if (Nome(c, local, ns)) return c;
  return nullptr;
}

// pai must not be null. Text and comment nodes are skipped, so whitespace after Signature does not
// hide it.
xmlNode* UltimoElementoFilho(xmlNode* pai) {
  xmlNode* r = nullptr;
  for (xmlNode* c = pai->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) r = c;
  return r;
}

// Last element of that name in document order.
void ProcurarUltimo(xmlNode* n, const char* local, xmlNode*& achado) {
  // Walks siblings and descends depth-first, overwriting achado, so the last match in document
  // order wins. achado is left untouched when nothing matches, so the caller must set it to null
  // first.
  for (; n; n = n->next) {
    if (Nome(n, local)) achado = n;
    if (n->children) ProcurarUltimo(n->children, local, achado);
  }
}

// Depth-first in document order, any namespace; returns the first match or null.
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

// Gives an empty string for a missing attribute, which cannot be told apart from an empty value;
// RegistrarId checks xmlHasProp for that reason.
std::string Atributo(xmlNode* n, const std::string& nome) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(nome.c_str()));
  if (!v) return {};
  std::string r(reinterpret_cast<char*>(v));
  xmlFree(v);
  return r;
}

// Returns the concatenated text of all descendants; a null node gives an empty string.
std::string TextoNo(xmlNode* n) {
  xmlChar* v = n ? xmlNodeGetContent(n) : nullptr;
  if (!v) return {};
  std::string r(reinterpret_cast<char*>(v));
  xmlFree(v);
  return r;
}

// Registers the Id so that the Reference "#..." finds the element.
std::string RegistrarId(xmlDoc* doc, xmlNode* inf, const std::string& idAttr, const std::string& infElement) {
  // Both the attribute and a non-empty value are required.
  xmlAttr* attr = xmlHasProp(inf, reinterpret_cast<const xmlChar*>(idAttr.c_str()));
  std::string id = Atributo(inf, idAttr);
  if (!attr || id.empty()) throw EAssinatura("Atributo " + idAttr + " não encontrado em <" + infElement + ">");
  // xmlsec resolves "#id" through the document's ID table. An id already bound to a different
  // attribute is rejected, and the attribute is added only when not yet registered.
  xmlAttr* existente = xmlGetID(doc, reinterpret_cast<const xmlChar*>(id.c_str()));
  if (existente && existente != attr) throw EAssinatura("Id repetido no documento: " + id);
  if (!existente) xmlAddID(nullptr, doc, reinterpret_cast<const xmlChar*>(id.c_str()), attr);
  return id;
}

// Deleters so the contexts and keys are released on every exit path, exceptions included.
struct LiberaDSig {
  void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct LiberaChaveXmlSec {
  void operator()(xmlSecKey* k) const { xmlSecKeyDestroy(k); }
};
using ChaveXmlSec = std::unique_ptr<xmlSecKey, LiberaChaveXmlSec>;

// Clears the captured error so any message belongs to this call. The extra reference lets the
// adopted key data own one reference while the caller keeps its own; when adoption fails, that
// reference is dropped again.
ChaveXmlSec ChaveDe(EVP_PKEY* pkey) {
  ultimoErroXmlSec.clear();
  EVP_PKEY_up_ref(pkey);
  xmlSecKeyDataPtr dados = xmlSecOpenSSLEvpKeyAdopt(pkey);
  if (!dados) {
    EVP_PKEY_free(pkey);
    throw EAssinatura(ComErroXmlSec("Chave do certificado não suportada para assinatura"));
  }
  ChaveXmlSec k(xmlSecKeyCreate());
  // The key data is destroyed only when it could not be handed to the key; after xmlSecKeySetValue
  // succeeds, the key owns it.
  if (!k || xmlSecKeySetValue(k.get(), dados) < 0) {
    xmlSecKeyDataDestroy(dados);
    throw EAssinatura(ComErroXmlSec("Falha ao preparar a chave privada"));
  }
  return k;
}

std::string Serializar(xmlDoc* doc, bool comDeclaracao) {
  xmlBufferPtr buf = xmlBufferCreate();
  // The declaration is always left out by libxml. When the input had one, it is written back by
  // hand in a fixed UTF-8 form.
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

// Used only for verification: a signature may use only these C14N and RSA methods, and its
// References only these transforms and digests. Signing sets just the URI rule.
void HabilitarTransformacoes(xmlSecDSigCtx* ctx) {
  for (xmlSecTransformId t : {xmlSecTransformInclC14NId, xmlSecTransformExclC14NId, xmlSecTransformRsaSha1Id,
                              xmlSecTransformRsaSha256Id, xmlSecTransformRsaSha512Id})
    xmlSecDSigCtxEnableSignatureTransform(ctx, t);
  for (xmlSecTransformId t : {xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId, xmlSecTransformExclC14NId,
                              xmlSecTransformSha1Id, xmlSecTransformSha256Id, xmlSecTransformSha512Id})
    xmlSecDSigCtxEnableReferenceTransform(ctx, t);
  // Allows only same-document references, so a Reference cannot pull in outside data.
  ctx->enabledReferenceUris = static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeSameDocument);
}

}  // namespace

// Runs once per process. The failure text is static, so after a failed start every later call
// throws the same error without trying again.
void InicializarXmlSec() {
  static std::once_flag once;
  static std::string falha;
  std::call_once(once, [] {
    InicializarLibXml();
    // Each step runs only if the one before succeeded, and the name of the first step that fails
    // is recorded.
    if (xmlSecInit() < 0) falha = "xmlSecInit";
    else if (xmlSecCheckVersion() != 1) falha = "versão da biblioteca xmlsec incompatível";
    else if (xmlSecCryptoAppInit(nullptr) < 0) falha = "xmlSecCryptoAppInit";
    else if (xmlSecCryptoInit() < 0) falha = "xmlSecCryptoInit";
    // Base64 on one line: a break inside DigestValue would be signed and could not be
    // taken out afterwards.
    xmlSecBase64SetDefaultLineSize(0);
    // Installed once for all threads; from here on, xmlsec errors go into the per-thread message
    // and not to stderr.
    xmlSecErrorsSetCallback(CapturarErroXmlSec);
  });
  if (!falha.empty()) throw EAssinatura("Falha ao inicializar a biblioteca de assinatura: " + falha);
}

// DigestValue, SignatureValue and X509Certificate start empty and are filled later. The empty
// Reference URI is replaced with "#id" in AssinarXml, and the same C14N URI serves both
// CanonicalizationMethod and the second Transform.
std::string TemplateAssinatura(const OpcoesAssinatura& op) {
  std::string t = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"";
  if (!op.IdSignature.empty()) t += " Id=\"" + op.IdSignature + "\"";
  t += "><SignedInfo><CanonicalizationMethod Algorithm=\"";
  t += UriC14N(op.C14N);
  t += "\"/><SignatureMethod Algorithm=\"";
  t += UriAssinatura(op.Dgst);
  t += "\"/><Reference URI=\"\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
       "<Transform Algorithm=\"";
  t += UriC14N(op.C14N);
  t += "\"/></Transforms><DigestMethod Algorithm=\"";
  t += UriDigest(op.Dgst);
  t += "\"/><DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
       "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>";
  return t;
}

std::string AssinarXml(std::string_view xml, const std::string& docElement, const std::string& infElement,
                       EVP_PKEY* chave, const std::string& derBase64, const OpcoesAssinatura& op) {
  InicializarXmlSec();
  if (!chave) throw EAssinatura("Certificado sem chave privada para assinatura");
  std::string texto;
  texto.reserve(xml.size() + 2048);
  // Strips every CR and LF from the raw text, including inside text. Breaks written as character
  // references are still present and are handled after parsing.
  for (char c : xml)
    if (c != '\r' && c != '\n') texto.push_back(c);
  // A UTF-8 byte order mark is skipped only so the declaration test looks at the right place; the
  // mark itself stays in the text.
  size_t inicio = texto.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const bool comDeclaracao = texto.compare(inicio, 5, "<?xml") == 0;

  const std::string fim = "</" + docElement + ">";
  // rfind picks the last closing tag. For "<A><B Id=\"x\"/></A>" with docElement "A", the template
  // lands just before "</A>" and becomes A's last child.
  size_t pos = texto.rfind(fim);
  if (pos == std::string::npos) throw EAssinatura("Não encontrei final do elemento: " + fim);
  // A text already signed keeps its Signature (values recomputed); otherwise the template.
  const bool jaTemAssinatura = pos >= 12 && texto.compare(pos - 12, 12, "</Signature>") == 0;
  if (!jaTemAssinatura) texto.insert(pos, TemplateAssinatura(op));

  DocXml doc;
  try {
    doc = LerXmlSeguro(texto);
  } catch (const ErroXml& e) {
    throw EAssinatura(std::string("Não foi possível carregar XML: ") + e.what());
  }
  xmlNode* raiz = xmlDocGetRootElement(doc.get());
  xmlNode* elemento = nullptr;
  // The last docElement in document order is the same one the rfind above found. Its last element
  // child must be the dsig Signature.
  ProcurarUltimo(raiz, docElement.c_str(), elemento);
  xmlNode* sig = elemento ? UltimoElementoFilho(elemento) : nullptr;
  if (!Nome(sig, "Signature", kNsDsig)) throw EAssinatura("É preciso carregar o template antes de assinar.");
  // The element to sign must be a direct child of elemento.
  xmlNode* inf = Filho(elemento, infElement.c_str());
  if (!inf) throw EAssinatura("Elemento <" + infElement + "> não encontrado em <" + docElement + ">");

  // Only text with character references can still hold breaks after the strip above.
  if (std::strstr(texto.c_str(), "&#")) RemoverQuebrasDeTexto(raiz);
  std::string id = RegistrarId(doc.get(), inf, op.IdAttr, infElement);
  xmlNode* signedInfo = Filho(sig, "SignedInfo", kNsDsig);
  xmlNode* ref = Filho(signedInfo, "Reference", kNsDsig);
  if (!ref) throw EAssinatura("Erro ao encontrar nó para Assinatura");
  // With Id="x1" the Reference gets URI="#x1".
  xmlSetProp(ref, BAD_CAST "URI", BAD_CAST("#" + id).c_str());
  if (!op.IdSignature.empty()) xmlSetProp(sig, BAD_CAST "Id", BAD_CAST op.IdSignature.c_str());
  if (jaTemAssinatura) {
    // xmlsec fills the empty value nodes when it signs, so the old values are blanked first.
    xmlNodeSetContent(Filho(ref, "DigestValue", kNsDsig), BAD_CAST "");
    xmlNodeSetContent(Filho(sig, "SignatureValue", kNsDsig), BAD_CAST "");
  }

  std::unique_ptr<xmlSecDSigCtx, LiberaDSig> ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw EAssinatura("Erro ao criar Elemento para Assinatura");
  // The key now belongs to the context and is destroyed with it.
  ctx->signKey = ChaveDe(chave).release();
  ctx->enabledReferenceUris = static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeSameDocument);
  ultimoErroXmlSec.clear();
  if (xmlSecDSigCtxSign(ctx.get(), sig) < 0) throw EAssinatura(ComErroXmlSec("Assinatura Falhou."));

  // The certificate is not part of what is signed; written here on one line.
  xmlNode* keyInfo = Filho(sig, "KeyInfo", kNsDsig);
  // Each level is created when missing, for a Signature that came without KeyInfo. derBase64 is
  // written as given.
  if (!keyInfo) keyInfo = xmlNewChild(sig, sig->ns, BAD_CAST "KeyInfo", nullptr);
  xmlNode* x509Data = Filho(keyInfo, "X509Data", kNsDsig);
  if (!x509Data) x509Data = xmlNewChild(keyInfo, sig->ns, BAD_CAST "X509Data", nullptr);
  xmlNode* x509Cert = Filho(x509Data, "X509Certificate", kNsDsig);
  if (!x509Cert) x509Cert = xmlNewChild(x509Data, sig->ns, BAD_CAST "X509Certificate", nullptr);
  xmlNodeSetContent(x509Cert, BAD_CAST derBase64.c_str());

  return Serializar(doc.get(), comDeclaracao);
}

bool VerificarAssinaturaXml(std::string_view xml, const std::string& infElement, std::string& mensagem,
                            const std::string& idAttr) {
  // Returns true only on success. Every failure, thrown exceptions included, leaves a text in
  // mensagem and returns false.
  mensagem.clear();
  try {
    InicializarXmlSec();
    DocXml doc = LerXmlSeguro(xml);
    // Takes the first matching element in document order. The Signature must be its sibling, a
    // direct child of the same parent.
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
    // Counts every Reference child. When SignedInfo is missing the count is 0, the test fails and
    // ref is never read.
    int refs = 0;
    for (xmlNode* c = signedInfo ? signedInfo->children : nullptr; c; c = c->next)
      if (Nome(c, "Reference", kNsDsig)) ++refs;
    xmlNode* ref = Filho(signedInfo, "Reference", kNsDsig);
    if (refs != 1 || Atributo(ref, "URI") != "#" + id) {
      mensagem = "A assinatura não se refere ao elemento <" + infElement + "> de Id " + id;
      return false;
    }
    // Filho passes null through, so any missing level gives empty text, then empty DER, and is
    // reported as a missing certificate.
    std::string b64 = TextoNo(Filho(Filho(Filho(sig, "KeyInfo", kNsDsig), "X509Data", kNsDsig), "X509Certificate", kNsDsig));
    std::string der = Base64Decodificar(b64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) {
      mensagem = "Certificado (X509Certificate) ausente ou inválido na assinatura";
      return false;
    }
    // The key is borrowed from cert; ChaveDe takes its own reference, so cert can be freed
    // afterwards.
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
    // A negative result means processing failed. A completed verification reports its outcome in
    // ctx->status instead.
    if (xmlSecDSigCtxVerify(ctx.get(), sig) < 0) {
      mensagem = ComErroXmlSec("Falha ao verificar a assinatura");
      return false;
    }
    if (ctx->status == xmlSecDSigStatusSucceeded) return true;
    // When any Reference failed, the content changed after signing; when all passed, only
    // SignatureValue failed against the certificate.
    bool digestOk = true;
    for (xmlSecSize i = 0; i < xmlSecPtrListGetSize(&ctx->signedInfoReferences); ++i) {
      auto* r = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
      if (r && r->status != xmlSecDSigStatusSucceeded) digestOk = false;
    }
    mensagem = digestOk ? "SignatureValue não confere com o certificado da assinatura"
                        : "DigestValue não confere: o conteúdo de <" + infElement + "> foi alterado após a assinatura";
    return false;
  } catch (const std::exception& e) {
    // Any std::exception, including EAssinatura from RegistrarId or ChaveDe, becomes the message.
    mensagem = e.what();
    return false;
  }
}

}  // namespace zeb::nfe
