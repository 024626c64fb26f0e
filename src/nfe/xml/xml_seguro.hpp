#pragma once
// Parsing of untrusted XML (SEFAZ answers, files from other issuers, requests to the
// simulator): no DTD loading, no entity expansion, no network, bounded size.
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zeb::nfe {

inline constexpr size_t kTamanhoMaximoXml = 64u * 1024u * 1024u;

struct LiberaDoc {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocXml = std::unique_ptr<xmlDoc, LiberaDoc>;

struct ErroXml : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ErroXml with libxml2's message when the text is not well-formed, holds a DTD,
// or is larger than the limit. A UTF-8 byte-order mark is accepted.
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
