// A document read is a document kept: shapes other issuers' software writes, read and
// written back, keep every value, the Id, each date-time's offset and the CPF/CNPJ tag
// (only the form may differ: a decimal's scale, a namespace prefix, white space).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>

#include <libxml/tree.h>

#include "nfe/xml/notas_fiscais.hpp"
#include "nfe/xml/xml_reader.hpp"
#include "nfe/xml/xml_seguro.hpp"
#include "nfe/xml/xml_writer.hpp"
#include "tests/support/nfe_exemplos.hpp"
#include "tests/support/schemas.hpp"

using namespace zeb::nfe;

namespace {

// An authorized-looking NF-e as another issuer writes it: accents, a double blank, an
// empty GTIN in homologation, the reform groups (IS, IBSCBS with gDif, gRed, gTribRegular,
// a single-phase item, gCompraGov), the totals ISTot and IBSCBSTot. {FUSO}, {ID}, {CNF},
// {CDV}, {DEST} and {SUPL} are filled per case.
const char* kBase = R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe versao="4.00" Id="NFe{ID}"><ide>
<cUF>35</cUF><cNF>{CNF}</cNF><natOp>Venda de mercadoria</natOp><mod>55</mod><serie>1</serie><nNF>4321</nNF>
<dhEmi>2024-03-05T14:07:31{FUSO}</dhEmi><dhSaiEnt>2024-03-05T15:00:00{FUSO}</dhSaiEnt><tpNF>1</tpNF><idDest>1</idDest>
<cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>{CDV}</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe>
<indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi><verProc>Outro ERP 7.1</verProc>
<gCompraGov><tpEnteGov>1</tpEnteGov><pRedutor>10.5000</pRedutor><tpOperGov>1</tpOperGov></gCompraGov></ide>
<emit><CNPJ>12345678000195</CNPJ><xNome>Emissor Terceiro Ltda</xNome><enderEmit><xLgr>Rua  Dois</xLgr><nro>10</nro>
<xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>São Paulo</xMun><UF>SP</UF><CEP>01001000</CEP><cPais>1058</cPais>
<xPais>BRASIL</xPais></enderEmit><IE>123456789110</IE><CRT>3</CRT></emit>
<dest>{DEST}<xNome>Consumidor Tércio</xNome><enderDest><xLgr>Avenida Três</xLgr><nro>5</nro><xBairro>Sé</xBairro>
<cMun>3550308</cMun><xMun>São Paulo</xMun><UF>SP</UF><CEP>01002000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais>
</enderDest><indIEDest>9</indIEDest></dest>
<det nItem="1"><prod><cProd>A1</cProd><cEAN></cEAN><xProd>Refrigerante açucarado</xProd><NCM>22021000</NCM>
<CFOP>5102</CFOP><uCom>UN</uCom><qCom>2</qCom><vUnCom>50</vUnCom><vProd>100.00</vProd><cEANTrib></cEANTrib>
<uTrib>UN</uTrib><qTrib>2.0000</qTrib><vUnTrib>50.0000000000</vUnTrib><indTot>1</indTot></prod><imposto>
<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS>
</ICMS00></ICMS><PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS></PISAliq></PIS>
<COFINS><COFINSAliq><CST>01</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS></COFINSAliq></COFINS>
<IS><CSTIS>000</CSTIS><cClassTribIS>000001</cClassTribIS><vBCIS>100.00</vBCIS><pIS>5.0000</pIS><vIS>5.00</vIS></IS>
<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>100.00</vBC><gIBSUF><pIBSUF>0.1000</pIBSUF>
<gDif><pDif>10.0000</pDif><vDif>0.01</vDif></gDif><vIBSUF>0.09</vIBSUF></gIBSUF><gIBSMun><pIBSMun>0.0500</pIBSMun>
<vIBSMun>0.05</vIBSMun></gIBSMun><vIBS>0.14</vIBS><gCBS><pCBS>0.9000</pCBS><gRed><pRedAliq>20.0000</pRedAliq>
<pAliqEfet>0.7200</pAliqEfet></gRed><vCBS>0.72</vCBS></gCBS><gTribRegular><CSTReg>000</CSTReg>
<cClassTribReg>000001</cClassTribReg><pAliqEfetRegIBSUF>0.1000</pAliqEfetRegIBSUF><vTribRegIBSUF>0.10</vTribRegIBSUF>
<pAliqEfetRegIBSMun>0.0500</pAliqEfetRegIBSMun><vTribRegIBSMun>0.05</vTribRegIBSMun><pAliqEfetRegCBS>0.9000</pAliqEfetRegCBS>
<vTribRegCBS>0.90</vTribRegCBS></gTribRegular></gIBSCBS></IBSCBS></imposto></det>
<det nItem="2"><prod><cProd>B2</cProd><cEAN>SEM GTIN</cEAN><xProd>Gasolina C</xProd><NCM>27101259</NCM><CFOP>5656</CFOP>
<uCom>L</uCom><qCom>10.5</qCom><vUnCom>6.29</vUnCom><vProd>66.05</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>L</uTrib>
<qTrib>10.5</qTrib><vUnTrib>6.29</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS61><orig>0</orig><CST>61</CST>
<qBCMonoRet>10.5000</qBCMonoRet><adRemICMSRet>1.3800</adRemICMSRet><vICMSMonoRet>14.49</vICMSMonoRet></ICMS61></ICMS>
<PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSNT><CST>04</CST></COFINSNT></COFINS><IBSCBS><CST>620</CST>
<cClassTrib>620001</cClassTrib><gIBSCBSMono><gMonoPadrao><qBCMono>10.5000</qBCMono><adRemIBS>0.0300</adRemIBS>
<adRemCBS>0.0400</adRemCBS><vIBSMono>0.32</vIBSMono><vCBSMono>0.42</vCBSMono></gMonoPadrao>
<vTotIBSMonoItem>0.32</vTotIBSMonoItem><vTotCBSMonoItem>0.42</vTotCBSMonoItem></gIBSCBSMono></IBSCBS></imposto></det>
<total><ICMSTot><vBC>100.00</vBC><vICMS>18.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</vBCST>
<vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><qBCMonoRet>10.50</qBCMonoRet>
<vICMSMonoRet>14.49</vICMSMonoRet><vProd>166.05</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc>
<vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>1.65</vPIS><vCOFINS>7.60</vCOFINS><vOutro>0.00</vOutro>
<vNF>166.05</vNF></ICMSTot><ISTot><vIS>5.00</vIS></ISTot><IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS><gIBS><gIBSUF>
<vDif>0.01</vDif><vDevTrib>0.00</vDevTrib><vIBSUF>0.09</vIBSUF></gIBSUF><gIBSMun><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib>
<vIBSMun>0.05</vIBSMun></gIBSMun><vIBS>0.14</vIBS><vCredPres>0.00</vCredPres><vCredPresCondSus>0.00</vCredPresCondSus>
</gIBS><gCBS><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vCBS>0.72</vCBS><vCredPres>0.00</vCredPres>
<vCredPresCondSus>0.00</vCredPresCondSus></gCBS><gMono><vIBSMono>0.32</vIBSMono><vCBSMono>0.42</vCBSMono>
<vIBSMonoReten>0.00</vIBSMonoReten><vCBSMonoReten>0.00</vCBSMonoReten><vIBSMonoRet>0.00</vIBSMonoRet>
<vCBSMonoRet>0.00</vCBSMonoRet></gMono></IBSCBSTot><vNFTot>172.51</vNFTot></total>
<transp><modFrete>9</modFrete></transp><pag><detPag><tPag>01</tPag><vPag>172.51</vPag></detPag></pag>
<infAdic><infCpl>Pedido 12  -  entrega à tarde</infCpl></infAdic></infNFe>{SUPL}<Signature xmlns="http://www.w3.org/2000/09/xmldsig#">
<SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>
<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/><Reference URI="#NFe{ID}"><Transforms>
<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>
<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>
<DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue>
</Reference></SignedInfo><SignatureValue>QUJD</SignatureValue><KeyInfo><X509Data><X509Certificate>QUJD</X509Certificate>
</X509Data></KeyInfo></Signature></NFe>)";

const char* kProtocolo = R"(<protNFe versao="4.00"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>
<chNFe>{ID}</chNFe><dhRecbto>2024-03-05T14:08:02-04:00</dhRecbto><nProt>135240000099999</nProt>
<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>
</protNFe>)";

struct Forma {
  std::string fuso = "-03:00";
  std::string id = "35240312345678000195550010000043211000012348";
  std::string cnf = "00001234", cdv = "8";
  std::string dest = "<CPF>12345678909</CPF>";
  std::string supl;
  std::string cstIBSCBS = "000";  // the first item's
  bool prefixos = false, processada = false;
};

std::string Trocar(std::string s, const std::string& de, const std::string& para) {
  for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size())) s.replace(p, de.size(), para);
  return s;
}

// Every element of the NF-e namespace as nfe:tag, the signature's as ds:tag.
std::string ComPrefixos(const std::string& xml) {
  std::string r;
  std::string prefixo = "nfe:";
  for (size_t i = 0; i < xml.size(); ++i) {
    r += xml[i];
    if (xml[i] != '<' || i + 1 >= xml.size()) continue;
    const bool fecha = xml[i + 1] == '/';
    const size_t nome = i + 1 + (fecha ? 1 : 0);
    if (!std::isalpha(static_cast<unsigned char>(xml[nome]))) continue;
    if (!fecha && xml.compare(nome, 9, "Signature") == 0 && xml.compare(nome, 10, "SignatureV") != 0) prefixo = "ds:";
    if (fecha) r += '/';
    r += prefixo;
    if (fecha && xml.compare(nome, 10, "Signature>") == 0) prefixo = "nfe:";
    i = nome - 1;
  }
  r = Trocar(r, "<nfe:NFe xmlns=", "<nfe:NFe xmlns:nfe=");
  r = Trocar(r, "<nfe:nfeProc xmlns=", "<nfe:nfeProc xmlns:nfe=");
  r = Trocar(r, "<ds:Signature xmlns=", "<ds:Signature xmlns:ds=");
  return r;
}

std::string Montar(const Forma& f) {
  std::string x = kBase;
  x = Trocar(x, "{FUSO}", f.fuso);
  x = Trocar(x, "{ID}", f.id);
  x = Trocar(x, "{CNF}", f.cnf);
  x = Trocar(x, "{CDV}", f.cdv);
  x = Trocar(x, "{DEST}", f.dest);
  x = Trocar(x, "{SUPL}", f.supl);
  x = Trocar(x, "<CST>000</CST><cClassTrib>000001</cClassTrib>",
             "<CST>" + f.cstIBSCBS + "</CST><cClassTrib>" + f.cstIBSCBS + "001</cClassTrib>");
  if (f.processada)
    x = "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" + x +
        Trocar(kProtocolo, "{ID}", f.id) + "</nfeProc>";
  // the base is written over several lines for reading; a real file has them anywhere
  x = std::regex_replace(x, std::regex(">\n<"), "><");
  if (f.prefixos) x = ComPrefixos(x);
  return x;
}

// "path|value" of every element text and attribute, in document order. Namespaces and
// white space between elements are form; a decimal's scale is form too.
void Folhas(xmlNode* n, const std::string& caminho, std::vector<std::string>& r) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string c = caminho + "/" + reinterpret_cast<const char*>(n->name);
    std::vector<std::string> atributos;  // their order is form
    for (xmlAttr* a = n->properties; a; a = a->next) {
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      atributos.push_back(c + "@" + reinterpret_cast<const char*>(a->name) + "|" + reinterpret_cast<const char*>(v));
      xmlFree(v);
    }
    std::sort(atributos.begin(), atributos.end());
    r.insert(r.end(), atributos.begin(), atributos.end());
    bool folha = true;
    for (xmlNode* f = n->children; f; f = f->next) folha = folha && f->type != XML_ELEMENT_NODE;
    if (!folha) {
      Folhas(n->children, c, r);
      continue;
    }
    xmlChar* v = xmlNodeGetContent(n);
    std::string t = reinterpret_cast<const char*>(v);
    xmlFree(v);
    if (std::regex_match(t, std::regex("-?[0-9]+\\.[0-9]+"))) {
      t.erase(t.find_last_not_of('0') + 1);
      if (t.back() == '.') t.pop_back();
    }
    r.push_back(c + "|" + t);
  }
}

std::vector<std::string> Folhas(const std::string& xml) {
  DocXml doc = LerXmlSeguro(xml);
  std::vector<std::string> r;
  Folhas(xmlDocGetRootElement(doc.get()), "", r);
  return r;
}

std::string Diferencas(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string d;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string x = i < a.size() ? a[i] : "(nada)", y = i < b.size() ? b[i] : "(nada)";
    if (x != y) d += "  lido:   " + x + "\n  escrito: " + y + "\n";
    if (d.size() > 2000) break;
  }
  return d;
}

// The writer's text for a document read from `xml`, as the engine would write it back
// (its own issuing settings in force: homologation, tzSistema on a machine in UTC).
std::string LerEEscrever(const std::string& xml) {
  TNFe n;
  TNFeXmlReader(&n).LerXml(xml);
  OpcoesXmlWriter op;
  op.ModoFuso = TTimeZoneModoDeteccao::tzSistema;
  op.IdCSRT = 1;
  op.CSRT = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  TNFeXmlWriter w(n, op);
  w.GerarXml();
  return w.Xml();
}

class Fidelidade : public ::testing::Test {
 protected:
  // The machine runs in UTC, as a Linux server usually does.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) tzAntes_ = tz;
    temTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (temTz_)
      setenv("TZ", tzAntes_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string tzAntes_;
  bool temTz_ = false;
};

TEST_F(Fidelidade, FormasReaisVoltamComCadaValor) {
  struct Caso {
    const char* nome;
    Forma forma;
  };
  std::vector<Caso> casos;
  for (const char* fuso : {"-02:00", "-03:00", "-04:00", "-05:00"}) {
    Forma f;
    f.fuso = fuso;
    casos.push_back({fuso, f});
  }
  {
    Forma f;  // cNF and cDV of the Id differ from the ones in ide, and both from the fields
    f.id = "35240312345678000195550010000043211999999995";
    f.cnf = "00007777";
    f.cdv = "3";
    casos.push_back({"Id que discorda dos campos", f});
  }
  {
    Forma f;
    f.dest = "<CPF>123456789012</CPF>";
    casos.push_back({"CPF de 12 dígitos", f});
  }
  {
    Forma f;
    f.dest = "<CNPJ>11444777000161</CNPJ>";
    casos.push_back({"CNPJ", f});
  }
  {
    Forma f;
    f.prefixos = true;
    casos.push_back({"prefixos de namespace", f});
  }
  // CSTs whose item carries the general IBS/CBS group with its values
  for (const char* cst : {"010", "011", "221", "222"}) {
    Forma f;
    f.cstIBSCBS = cst;
    casos.push_back({cst, f});
  }
  {
    Forma f;
    f.supl = "<infNFeSupl><qrCode><![CDATA[https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="
             "35240312345678000195550010000043211000012348|2|2|1|0123456789abcdef0123456789abcdef01234567]]>"
             "</qrCode><urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/consulta?a=1&amp;b=2</urlChave>"
             "</infNFeSupl>";
    casos.push_back({"infNFeSupl", f});
  }
  {
    Forma f;
    f.processada = true;
    f.fuso = "-05:00";
    casos.push_back({"nfeProc com protocolo em -04:00", f});
  }
  {
    Forma f;
    f.processada = true;
    f.prefixos = true;
    casos.push_back({"nfeProc com prefixos", f});
  }
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string lido = Montar(c.forma);
    std::string escrito;
    ASSERT_NO_THROW(escrito = LerEEscrever(lido)) << lido;
    const auto antes = Folhas(lido), depois = Folhas(escrito);
    EXPECT_TRUE(antes == depois) << Diferencas(antes, depois);
    // what was written back is still a document of the official layout
    const std::string esquema = c.forma.processada ? "procNFe_v4.00.xsd" : "nfe_v4.00.xsd";
    auto erros = teste::ValidarNoEsquema(escrito, teste::SchemasOficiais() + esquema);
    std::string junto;
    for (const auto& e : erros) junto += e + "\n";
    if (c.forma.dest.find("123456789012") == std::string::npos)  // 12 digits are kept, not made valid
      EXPECT_TRUE(erros.empty()) << junto << escrito;
  }
}

// A document built here still gets the issuing rules: its key from the fields, the offset
// of the time-zone mode, the homologation name, SEM GTIN, accents out.
TEST_F(Fidelidade, SoAEmissaoAplicaAsRegras) {
  TNFe n;
  TNFeXmlReader(&n).LerXml(Montar(Forma{}));
  EXPECT_TRUE(n.Lida);
  n.Lida = false;  // as if built here with the same values
  n.Ide.cNF = 7777;
  OpcoesXmlWriter op;
  op.ModoFuso = TTimeZoneModoDeteccao::tzTabelaUF;
  n.Ide.dEmi.temFuso = false;
  TNFeXmlWriter w(n, op);
  w.GerarXml();
  const std::string x = w.Xml();
  EXPECT_EQ(n.infNFe.Id, "NFe35240312345678000195550010000043211000077776");
  EXPECT_NE(x.find("<dhEmi>2024-03-05T14:07:31-03:00</dhEmi>"), std::string::npos);
  EXPECT_NE(x.find("<xNome>" + std::string(kNomeHomologacao) + "</xNome>"), std::string::npos);
  EXPECT_NE(x.find("<cEAN>SEM GTIN</cEAN><xProd>Refrigerante acucarado</xProd>"), std::string::npos);
  EXPECT_NE(x.find("<xLgr>Rua Dois</xLgr>"), std::string::npos);
}

}  // namespace

namespace {

// tzSistema gives the offset in force at the document's own date-time: a document dated
// in the summer time of 2018 keeps -02:00 when written in March.
TEST_F(Fidelidade, FusoDoSistemaNaDataDoDocumento) {
  setenv("TZ", "America/Sao_Paulo", 1);
  tzset();
  EXPECT_EQ(FusoHorario(TTimeZoneModoDeteccao::tzSistema, 35, DataHora(2018, 12, 10, 10, 0, 0)), "-02:00");
  EXPECT_EQ(FusoHorario(TTimeZoneModoDeteccao::tzSistema, 35, DataHora(2024, 3, 5, 10, 0, 0)), "-03:00");
  EXPECT_TRUE(ZonaBrasileira(ZonaDoSistema()));
  setenv("TZ", "America/Manaus", 1);
  tzset();
  EXPECT_EQ(FusoHorario(TTimeZoneModoDeteccao::tzSistema, 13, DataHora(2024, 3, 5, 10, 0, 0)), "-04:00");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FusoHorario(TTimeZoneModoDeteccao::tzSistema, 35, DataHora(2024, 3, 5, 10, 0, 0)), "+00:00");
  EXPECT_FALSE(ZonaBrasileira(ZonaDoSistema()));
}

}  // namespace
