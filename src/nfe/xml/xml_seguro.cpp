#include "nfe/xml/xml_seguro.hpp"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <mutex>

namespace zeb::nfe {
namespace {

xmlParserInputPtr SemEntidadesExternas(const char* url, const char*, xmlParserCtxtPtr) {
  (void)url;
  return nullptr;  // nothing outside the document is ever loaded
}

}  // namespace

void InicializarLibXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(SemEntidadesExternas);
  });
}

DocXml LerXmlSeguro(std::string_view texto, size_t limite) {
  InicializarLibXml();
  if (texto.size() > limite) throw ErroXml("XML maior que o limite de " + std::to_string(limite) + " bytes");
  if (texto.size() >= 3 && static_cast<unsigned char>(texto[0]) == 0xEF &&
      static_cast<unsigned char>(texto[1]) == 0xBB && static_cast<unsigned char>(texto[2]) == 0xBF)
    texto.remove_prefix(3);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw ErroXml("Sem memória para ler o XML");
  // No NOENT (entities stay unexpanded), no DTDLOAD/DTDATTR, no network.
  // COMPACT keeps short texts inside their nodes: fewer allocations, same tree.
  const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, texto.data(), static_cast<int>(texto.size()), nullptr, "UTF-8", opcoes);
  std::string erro;
  if (!doc) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    erro = e && e->message ? e->message : "XML inválido";
    while (!erro.empty() && (erro.back() == '\n' || erro.back() == '\r')) erro.pop_back();
  }
  xmlFreeParserCtxt(ctxt);
  if (!doc) throw ErroXml(erro);
  if (doc->intSubset || doc->extSubset) {
    xmlFreeDoc(doc);
    throw ErroXml("XML com DTD não é aceito");
  }
  return DocXml(doc);
}

DocXml LerRespostaXml(std::string_view texto, xmlNode** raiz) {
  *raiz = nullptr;
  DocXml doc;
  try {
    doc = LerXmlSeguro(texto);
  } catch (const ErroXml&) {
    return {};
  }
  *raiz = xmlDocGetRootElement(doc.get());
  return doc;
}

TArvoreEntregue& ArvoreEntregue() {
  thread_local TArvoreEntregue a;
  return a;
}

DocXml TomarArvoreEntregue(std::string_view texto) {
  auto& a = ArvoreEntregue();
  if (!a.doc || a.texto != texto) return nullptr;
  return std::move(a.doc);
}

}  // namespace zeb::nfe
