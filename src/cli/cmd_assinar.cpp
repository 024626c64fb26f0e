// zebnfe-cli assinar: signs an NF-e, event or voiding request as the engine does and
// prints the signed document.
#include <fstream>
#include <iostream>
#include <sstream>

#include <libxml/tree.h>

#include "cli/comandos.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::cli {

namespace {

std::string TextoFilho(xmlNode* pai, const char* nome) {
  for (xmlNode* c = pai ? pai->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST nome)) {
      xmlChar* t = xmlNodeGetContent(c);
      std::string r = t ? reinterpret_cast<char*>(t) : "";
      xmlFree(t);
      return r;
    }
  return {};
}

xmlNode* Filho(xmlNode* pai, const char* nome) {
  for (xmlNode* c = pai ? pai->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST nome)) return c;
  return nullptr;
}

// The element itself or the first one of that name below it.
xmlNode* PrimeiroElemento(xmlNode* n, const char* nome) {
  if (!n) return nullptr;
  if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome)) return n;
  for (xmlNode* c = n->children; c; c = c->next)
    if (xmlNode* r = PrimeiroElemento(c, nome)) return r;
  return nullptr;
}

int Assinar(const Args& args) {
  auto pos = Posicionais(args, {"--pfx", "--pasta", "--serie", "--modulo", "--elemento", "--info"});
  if (pos.size() != 1) {
    std::cerr << "Uso: zebnfe-cli assinar ARQ.xml --pfx ARQ [--elemento NFe --info infNFe]\n";
    return 2;
  }
  std::string xml = nfe::LerArquivoXml(pos[0]);
  std::string docElement = Opcao(args, "--elemento");
  std::string infElement = Opcao(args, "--info");
  std::string cnpjEmitente;
  {
    nfe::DocXml doc = nfe::LerXmlSeguro(xml);
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    std::string nome = reinterpret_cast<const char*>(raiz->name);
    if (docElement.empty()) {
      if (nome == "NFe") docElement = "NFe", infElement = infElement.empty() ? "infNFe" : infElement;
      else if (nome == "evento") docElement = "evento", infElement = infElement.empty() ? "infEvento" : infElement;
      else if (nome == "inutNFe") docElement = "inutNFe", infElement = infElement.empty() ? "infInut" : infElement;
    }
    if (docElement.empty() || infElement.empty()) {
      std::cerr << "Documento <" << nome << ">: informe --elemento e --info\n";
      return 2;
    }
    // The NFe signed may sit inside another root (nfeProc, enviNFe): its own emitter.
    if (docElement == "NFe") cnpjEmitente = TextoFilho(Filho(Filho(PrimeiroElemento(raiz, "NFe"), "infNFe"), "emit"), "CNPJ");
  }
  nfe::TDFeSSL ssl;
  ConfigurarCertificadoDaLinha(ssl, args);
  // As the engine does before signing an NF-e: the emitter must be the certificate's company.
  if (!cnpjEmitente.empty()) ssl.ValidarCNPJCertificado(cnpjEmitente);
  std::cout << ssl.Assinar(xml, docElement, infElement);
  return 0;
}

Registro r{{"assinar", &Assinar,
           "assina NFe, evento ou inutNFe e escreve o XML assinado (senha em ZEBNFE_SENHA_CERT, PIN do token em "
           "ZEBNFE_PIN_TOKEN)",
           "ARQ.xml", 1, 1,
           [] {
             auto o = OpcoesCertificado();
             o.push_back({"--elemento", "elemento assinado (NFe, evento, inutNFe)"});
             o.push_back({"--info", "elemento do Id (infNFe, infEvento, infInut)"});
             return o;
           }()}};

}  // namespace
}  // namespace zeb::cli
