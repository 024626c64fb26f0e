/*
 * Reads an NF-e XML text into a TNFe. LerXml parses with LerXmlSeguro and accepts either an NFe
 * root or an nfeProc/procNFe wrapper whose protocol is read first. It requires infNFe with Id and
 * versao, then hands infNFe to Leitor::InfNFe, which reads each group into the model in document
 * order. It finishes with the supplementary data and the signature.
 */
#include "nfe/xml/xml_reader.hpp"

#include "nfe/xml/leitura.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

namespace leitura {

// Optional groups are read only when their element exists. The other groups are passed Filho's
// result directly, whether or not it was found.
void Leitor::InfNFe(No inf) {
  Ide(Filho(inf, "ide"));
  Emit(Filho(inf, "emit"));
  Avulsa(Filho(inf, "avulsa"));
  Dest(Filho(inf, "dest"));
  if (No r = Filho(inf, "retirada")) Local(r, n_.Retirada);
  if (No r = Filho(inf, "entrega")) Local(r, n_.Entrega);
  ParaCada(inf, "autXML", [&](No a) {
    auto& it = n_.autXML.New();
    LerCNPJCPF(a, it.CNPJCPF, &it.tagCNPJCPF);
  });
  // More items than the layout allows would make the reader, and any DANFE of them,
  // grow without bound.
  size_t itens = 0;
  // All det elements are counted before any is read, so an oversized document is refused before
  // the reader builds items for it.
  ParaCada(inf, "det", [&](No) { ++itens; });
  if (itens > kMaximoItensNFe)
    throw ErroXmlReader("Arquivo xml incorreto: " + std::to_string(itens) + " itens <det>, mais que os " +
                        std::to_string(kMaximoItensNFe) + " do leiaute.");
  ParaCada(inf, "det", [&](No d) { Det(d); });
  Total(Filho(inf, "total"));
  Transp(Filho(inf, "transp"));
  Cobr(Filho(inf, "cobr"));
  Pag(Filho(inf, "pag"));
  if (No i = Filho(inf, "infIntermed")) {
    Ler(i, "CNPJ", n_.infIntermed.CNPJ);
    Ler(i, "idCadIntTran", n_.infIntermed.idCadIntTran);
  }
  InfAdic(Filho(inf, "infAdic"));
  if (No x = Filho(inf, "exporta")) {
    Ler(x, "UFSaidaPais", n_.exporta.UFSaidaPais);
    Ler(x, "xLocExporta", n_.exporta.xLocExporta);
    Ler(x, "xLocDespacho", n_.exporta.xLocDespacho);
  }
  if (No c = Filho(inf, "compra")) {
    Ler(c, "xNEmp", n_.compra.xNEmp);
    Ler(c, "xPed", n_.compra.xPed);
    Ler(c, "xCont", n_.compra.xCont);
  }
  Cana(Filho(inf, "cana"));
  if (No r = Filho(inf, "infRespTec")) {
    TinfRespTec& t = n_.infRespTec;
    Ler(r, "CNPJ", t.CNPJ);
    Ler(r, "xContato", t.xContato);
    Ler(r, "email", t.email);
    Ler(r, "fone", t.fone);
    Ler(r, "idCSRT", t.idCSRT);
    Ler(r, "hashCSRT", t.hashCSRT);
  }
  Agro(Filho(inf, "agropecuario"));
}

}  // namespace leitura

// Returns true or throws; a well-formedness failure surfaces as ErroXml from LerXmlSeguro. Lida is
// set before the groups are read, so it is already true when a later step throws.
bool TNFeXmlReader::LerXml(const std::string& xml) {
  using namespace leitura;
  if (!nfe_) throw ErroXmlReader("Destino não informado, informe a classe [TNFe] de destino.");
  if (zeb::Trim(xml).empty()) throw ErroXmlReader("Arquivo xml da Nfe não carregado.");
  DocXml doc = LerXmlSeguro(xml);
  No raiz = xmlDocGetRootElement(doc.get());
  if (!raiz) throw ErroXmlReader("Arquivo xml incorreto.");
  Leitor leitor(*nfe_);
  nfe_->Lida = true;
  // Any root other than the two wrapper names is taken as the NFe element itself; it must still
  // contain infNFe.
  No nfe = raiz;
  if (Nome(raiz, "nfeProc") || Nome(raiz, "procNFe")) {
    leitor.Protocolo(Filho(raiz, "protNFe"));
    nfe = Filho(raiz, "NFe");
    // A protocol alone is no document: read as one, it would show an empty invoice
    // under a key made up from empty fields.
    if (!nfe)
      throw ErroXmlReader("Arquivo xml incorreto: <" + std::string(reinterpret_cast<const char*>(raiz->name)) +
                          "> sem o elemento <NFe>.");
  }
  // Filho is called with the root or NFe node found above; a missing infNFe is reported as an
  // incorrect file.
  No inf = Filho(nfe, "infNFe");
  if (!inf) throw ErroXmlReader("Arquivo xml incorreto.");
  if (!TemAtributo(inf, "Id")) throw ErroXmlReader("Não encontrei o atributo: Id");
  if (!TemAtributo(inf, "versao")) throw ErroXmlReader("Não encontrei o atributo: versao");
  nfe_->infNFe.Id = Atributo(inf, "Id");
  std::string versao = Atributo(inf, "versao");
  double v = 0;
  // std::from_chars does not depend on the locale, so "4.00" becomes 4.0 with a '.' separator. An
  // unparsable text leaves v at 0.
  std::from_chars(versao.data(), versao.data() + versao.size(), v);
  nfe_->infNFe.versao = v;
  leitor.InfNFe(inf);
  if (No supl = Filho(nfe, "infNFeSupl")) {
    Ler(supl, "qrCode", nfe_->infNFeSupl.qrCode);
    Ler(supl, "urlChave", nfe_->infNFeSupl.urlChave);
  }
  leitor.Assinatura(Filho(nfe, "Signature"));
  return true;
}

}  // namespace zeb::nfe
