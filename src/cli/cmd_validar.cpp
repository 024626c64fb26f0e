// zebnfe-cli validar: schema validation of an NF-e (or nfeProc, event, voiding request)
// with the instance's schema folder; exit 0 when valid, 1 with the validator's message.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <libxml/tree.h>

#include "base/pastas.hpp"
#include "cli/comandos.hpp"
#include "nfe/assinatura/assinatura.hpp"
#include "nfe/xml/validacao.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::cli {
namespace {

std::string ProcurarTexto(xmlNode* n, const char* nome) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome)) {
      xmlChar* t = xmlNodeGetContent(n);
      std::string r = t ? reinterpret_cast<char*>(t) : "";
      xmlFree(t);
      return r;
    }
    std::string r = ProcurarTexto(n->children, nome);
    if (!r.empty()) return r;
  }
  return {};
}

size_t Contar(xmlNode* n, const char* nome) {
  size_t c = 0;
  for (; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) c += xmlStrEqual(n->name, BAD_CAST nome) + Contar(n->children, nome);
  return c;
}

int Validar(const Args& args) {
  auto pos = Posicionais(args, {"--schemas", "--schema"});
  if (pos.size() != 1) {
    std::cerr << "Uso: zebnfe-cli validar ARQ.xml [--schemas PASTA] [--schema ARQ.xsd] [--assinatura]\n";
    return 2;
  }
  std::string xml = nfe::LerArquivoXml(pos[0]);
  std::string pasta = nfe::PastaSchemas(Opcao(args, "--schemas"), std::filesystem::path(PastaDeDados(PastaDoExecutavel(), "Schemas")).parent_path().string());
  std::string schema = Opcao(args, "--schema");
  std::string texto;  // what is validated: the whole text, or the NFe taken out of it
  std::string infElement = "infNFe";
  std::string raiz;
  {
    nfe::DocXml doc;
    try {
      doc = nfe::LerXmlSeguro(xml);
    } catch (const nfe::ErroXml& e) {
      std::cout << e.what() << "\n";
      return 1;
    }
    xmlNode* r = xmlDocGetRootElement(doc.get());
    raiz = reinterpret_cast<const char*>(r->name);
    if (raiz == "inutNFe") {
      infElement = "infInut";
      if (schema.empty()) schema = pasta + "inutNFe_v4.00.xsd";
    } else if (raiz == "procInutNFe" || raiz == "ProcInutNFe") {
      infElement = "infInut";
      if (schema.empty()) schema = pasta + "procInutNFe_v4.00.xsd";  // whose root is ProcInutNFe
    } else if (raiz == "evento" || raiz == "procEventoNFe") {
      // the event as sent, or as the monitor keeps it with SEFAZ's answer
      infElement = "infEvento";
      const bool proc = raiz == "procEventoNFe";
      std::string tp = ProcurarTexto(r, "tpEvento");
      if (schema.empty() && tp == "110111") schema = pasta + (proc ? "procEventoCancNFe_v1.00.xsd" : "eventoCancNFe_v1.00.xsd");
      if (schema.empty() && tp == "110110") schema = pasta + (proc ? "procCCeNFe_v1.00.xsd" : "CCe_v1.00.xsd");
      if (schema.empty() && tp == "110140") schema = pasta + (proc ? "procEPEC_v1.00.xsd" : "EPEC_v1.00.xsd");
      if (schema.empty()) {
        std::cerr << "Evento " << tp << ": informe --schema\n";
        return 2;
      }
    } else if (schema.empty()) {
      // NFe or nfeProc: the NFe element against the authorization schema. It must be the
      // one the reader and the DANFE take (the root, or the nfeProc's child), alone: a
      // second NFe elsewhere would be validated and checked in its place.
      bool noLugar = raiz == "NFe";
      for (xmlNode* c = r->children; c && !noLugar; c = c->next)
        noLugar = c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, BAD_CAST "NFe");
      if (Contar(r, "NFe") > 1 || Contar(r, "infNFe") > 1 || (Contar(r, "NFe") == 1 && !noLugar)) {
        std::cout << "O arquivo deve ter uma só NFe, na raiz ou filha de nfeProc\n";
        return 1;
      }
      texto = nfe::ExtrairNFe(xml);
      if (texto.empty()) {
        std::cout << "NFe não encontrada no XML\n"
                  << "Arquivo <" << raiz << ">: validar aceita NFe, nfeProc, evento, procEventoNFe, inutNFe e "
                  << "procInutNFe; para outro, informe --schema\n";
        return 1;
      }
      schema = nfe::ArquivoSchemaNFe(pasta);
    }
  }
  if (texto.empty()) texto = xml;
  std::string msg;
  if (!nfe::ValidarSchema(texto, schema, msg)) {
    std::cout << msg << "\n";
    return 1;
  }
  if (TemOpcao(args, "--assinatura") && !nfe::VerificarAssinaturaXml(xml, infElement, msg)) {
    std::cout << "Assinatura inválida: " << msg << "\n";
    return 1;
  }
  std::cout << "XML válido (" << schema << ")\n";
  return 0;
}

Registro r{{"validar", &Validar, "valida no schema (e a assinatura); 0 válido, 1 com a mensagem", "ARQ.xml", 1, 1,
           {{"--schemas", "pasta dos schemas (padrão: Schemas do programa)"},
            {"--schema", "arquivo .xsd a usar"},
            {"--assinatura", "verifica também a assinatura", OpcaoCli::Marca}}}};

}  // namespace
}  // namespace zeb::cli
