#pragma once
// Parsing of untrusted XML (SEFAZ answers, files from other issuers, requests to the
// simulator): no DTD loading, no entity expansion, no network, bounded size.
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zeb::nfe {

// An authorizer takes messages of up to 500 KB; a file of several documents, or an
// answer, is far below this.
inline constexpr size_t kTamanhoMaximoXml = 16u * 1024u * 1024u;

// What an XML from outside may hold before it is parsed. An NF-e of 990 items has some
// hundred thousand elements, at most ten levels deep, a handful of attributes per element
// and texts of at most a few kilobytes (infCpl: 5000 characters): these bounds are well
// above that, and keep parsing, the reader and the DANFE within seconds and some ten MB.
struct LimitesXml {
  size_t tamanho = kTamanhoMaximoXml;  // bytes
  size_t profundidade = 64;            // nested elements
  size_t atributos = 64;               // per element
  size_t texto = 64u * 1024u;          // bytes of one text, CDATA or attribute value
  size_t elementos = 250000;
};

struct LiberaDoc {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocXml = std::unique_ptr<xmlDoc, LiberaDoc>;

struct ErroXml : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks the limits in one pass over the text, before any parsing: throws ErroXml
// naming the limit exceeded, or "XML com DTD não é aceito" for a document type
// declaration. Whether the text is well-formed is left to the parser.
void VerificarLimitesXml(std::string_view texto, const LimitesXml& limites = {});

// A file's text, refused (ErroXml) before it is read when larger than the size limit.
std::string LerArquivoXml(const std::string& caminho, size_t limite = kTamanhoMaximoXml);

// Throws ErroXml with libxml2's message when the text is not well-formed, or with the
// limit exceeded (VerificarLimitesXml, with `limite` as the size). A UTF-8 byte-order
// mark is accepted.
DocXml LerXmlSeguro(std::string_view texto, size_t limite = kTamanhoMaximoXml);

// An answer to read: its tree and root element, or an empty tree and null root when the
// text is not well-formed or has no root (the readers then report "not read").
DocXml LerRespostaXml(std::string_view texto, xmlNode** raiz);

// One tree per thread handed from a step to the next one on the same text (the signer to
// the schema check), so that text is not parsed again.
struct TArvoreEntregue {
  std::string texto;
  DocXml doc;
};
TArvoreEntregue& ArvoreEntregue();
// The handed-over tree, once, when `texto` is exactly its text; otherwise null.
DocXml TomarArvoreEntregue(std::string_view texto);

// Process-wide libxml2 set-up (thread-safe, idempotent): no external entity loader.
void InicializarLibXml();

}  // namespace zeb::nfe
