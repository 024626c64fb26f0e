// zebnfe-cli ler: loads an NF-e file (NFe, nfeProc or several documents) and prints each
// document written again by the serializer. Any other file the monitor writes or receives
// (procEventoNFe, ProcInutNFe, a SEFAZ answer, a SOAP 1.1 or 1.2 envelope) is shown as
// its fields, one "path: value" per line.
#include <iostream>

#include <libxml/tree.h>

#include "cli/comandos.hpp"
#include "nfe/modelo/configuracoes.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "nfe/xml/xml_writer.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::cli {

namespace {

constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

std::string Ns(xmlNode* n) { return n->ns && n->ns->href ? reinterpret_cast<const char*>(n->ns->href) : ""; }

void Campos(xmlNode* n, const std::string& caminho, std::ostream& saida) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string nome = reinterpret_cast<const char*>(n->name);
    if (nome == "Signature") continue;  // the signature's values say nothing to the reader
    const std::string c = caminho.empty() ? nome : caminho + "/" + nome;
    bool folha = true;
    for (xmlNode* f = n->children; f; f = f->next) folha = folha && f->type != XML_ELEMENT_NODE;
    if (!folha) {
      Campos(n->children, c, saida);
      continue;
    }
    xmlChar* v = xmlNodeGetContent(n);
    saida << c << ": " << (v ? reinterpret_cast<const char*>(v) : "") << "\n";
    xmlFree(v);
  }
}

int Ler(const Args& args) {
  auto arquivos = Posicionais(args, {});
  if (arquivos.size() != 1) {
    std::cerr << "Uso: zebnfe-cli ler ARQ.xml\n";
    return 2;
  }
  std::string texto;
  try {
    texto = nfe::LerArquivoXml(arquivos[0]);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  // A single document whose root is not an NF-e: shown by its fields.
  try {
    nfe::DocXml doc = nfe::LerXmlSeguro(texto);
    xmlNode* r = xmlDocGetRootElement(doc.get());
    const std::string raiz = r ? reinterpret_cast<const char*>(r->name) : "";
    if (r && raiz != "NFe" && raiz != "nfeProc" && raiz != "procNFe") {
      const std::string ns = Ns(r);
      if (ns == kSoap11 || ns == kSoap12) {
        std::cout << "Envelope SOAP " << (ns == kSoap12 ? "1.2" : "1.1") << "\n";
      } else if (ns == nfe::kNamespaceNFe) {
        std::cout << raiz << "\n";
      } else {
        std::cerr << "Arquivo " << arquivos[0] << " não é um documento da NF-e: raiz <" << raiz
                  << (ns.empty() ? "" : "> no namespace " + ns) << (ns.empty() ? ">" : "")
                  << " (ler aceita NFe, nfeProc, procEventoNFe, procInutNFe, as respostas da SEFAZ e seus envelopes "
                     "SOAP)\n";
        return 1;
      }
      Campos(r->children, "", std::cout);
      return 0;
    }
  } catch (const nfe::ErroXml&) {
    // several documents one after the other, or a broken one: the NF-e reader says which
  }
  nfe::Configuracoes cfg;
  cfg.WebServices.QuebradeLinha = ";";  // as the monitor configures the engine
  nfe::TNotasFiscais notas(&cfg);
  try {
    if (!notas.LoadFromString(texto, true)) {
      std::cerr << "Nenhuma NF-e encontrada em " << arquivos[0] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  for (size_t i = 0; i < notas.Count(); ++i) std::cout << notas[i].XMLOriginal << "\n";
  return 0;
}

Registro r{{"ler", &Ler,
           "lê as NF-e do arquivo e mostra cada uma gerada de novo (eventos, inutilizações e respostas da SEFAZ: os "
           "campos)",
           "ARQ.xml", 1, 1}};

}  // namespace
}  // namespace zeb::cli
