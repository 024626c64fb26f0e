/*
 * Writes example NF-e documents with TNFeXmlWriter and checks the result from several sides. It
 * checks the overall shape of the text, a table of formatting rules, and the CSRT hash against the
 * openssl command-line tool. It also checks that alerts do not stop generation, that output
 * validates against the official schemas, and that CDATA markup in ERP text stays text when read
 * back. Gerar is the common path: it writes one document with the given options, expects success
 * and can hand back the alerts. Trecho and Contem then cut and search the text. Each test and case
 * builds its own TNFe, so no document state is shared between them.
 */
#include <gtest/gtest.h>

#include "tests/support/schemas.hpp"

#include <filesystem>
#include <functional>

#include "tests/support/nfe_exemplos.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "nfe/xml/validacao.hpp"
#include "nfe/xml/xml_writer.hpp"
#include "tools/certgen/certgen.hpp"

using namespace zeb::nfe;

namespace {

std::string PastaEsquemas() { return teste::SchemasOficiais(); }

// A CSRT is issued to the software's maker and kept secret: the tests make one per run.
std::string CsrtDeTeste() { return (zeb::certgen::SenhaAleatoria() + zeb::certgen::SenhaAleatoria()).substr(0, 36); }

// The document is passed by non-const reference because the tests read fields back from `n` after
// the call. For example, HashCSRTDaChave reads infRespTec.hashCSRT, which depends on a CSRT made
// only at run time. A failed GerarXml is recorded as a test failure, but the text produced so far
// is still returned.
std::string Gerar(TNFe& n, OpcoesXmlWriter op = {}, std::vector<std::string>* alertas = nullptr) {
  TNFeXmlWriter w(n, op);
  EXPECT_TRUE(w.GerarXml());
  if (alertas) *alertas = w.ListaDeAlertas();
  return w.Xml();
}

// Text of the first element `tag` inside the first element `dentro` (whole text when empty).
std::string Trecho(const std::string& xml, const std::string& dentro) {
  // Cases with an empty `dentro` search the whole document.
  if (dentro.empty()) return xml;
  size_t a = xml.find("<" + dentro + ">");
  // Falls back to an opening tag that carries attributes, such as "<infNFe Id=...".
  if (a == std::string::npos) a = xml.find("<" + dentro + " ");
  if (a == std::string::npos) return "";
  // The piece starts at the '<' of the opening tag and stops just before the matching close, so it
  // never contains "</dentro>". If there is no close, it runs to the end. Example:
  // "<a><b>1</b></a>" with dentro "b" gives "<b>1".
  size_t b = xml.find("</" + dentro + ">", a);
  return xml.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

bool Contem(const std::string& s, const std::string& parte) { return s.find(parte) != std::string::npos; }

}  // namespace

TEST(NFeWriter, FormaDoTexto) {
  TNFe n;
  teste::NFeRegimeNormal(n);
  std::string xml = Gerar(n);
  // rfind with position 0 can only match at index 0, so this asserts the exact prefix:
  // declaration, root with namespace, then infNFe with its Id and versao.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                      "<infNFe Id=\"NFe35240312345678000195550010000001231123456789\" versao=\"4.00\"><ide>",
                      0),
            0u);
  EXPECT_EQ(xml.find('\n'), std::string::npos);
  EXPECT_EQ(xml.find("/>"), std::string::npos) << "no self-closed elements";
  EXPECT_EQ(n.infNFe.Id, "NFe35240312345678000195550010000001231123456789");
  EXPECT_EQ(n.Ide.cDV, 9);
  EXPECT_TRUE(Contem(xml, "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"));
}

// One table for the formatting rules: each case changes a fresh document, writes it and
// looks for (or refuses) a piece of text inside an element.
TEST(NFeWriter, RegrasDeFormatacao) {
  // preparar edits the fresh document and its options. dentro names the element whose piece is
  // searched, or "" for the whole text. Every string in presentes must occur in the piece, and
  // none in ausentes may.
  struct Caso {
    const char* nome;
    std::function<void(TNFe&, OpcoesXmlWriter&)> preparar;
    const char* dentro;
    std::vector<std::string> presentes, ausentes;
  };
  // Returns a reference so the case lambdas change the first item of the document in place.
  auto item = [](TNFe& n) -> TDetCollectionItem& { return n.Det[0]; };
  // A Simples Nacional item of CSOSN 900 with FCP-ST values, with or without ST.
  auto sn900ComFcpSt = [&](TNFe& n, bool st) {
    n.Emit.CRT = TCRT::crtSimplesNacional;
    auto& i = item(n).Imposto.ICMS;
    // The ICMS group is reset to a default TICMS, so only the fields set below reach the writer.
    i = TICMS{};
    i.CSOSN = TCSOSNIcms::csosn900;
    // The comma operator makes all three assignments part of the if.
    if (st) i.vBCST = 100, i.pICMSST = 18, i.vICMSST = 18;
    i.vBCFCPST = 100, i.pFCPST = 2, i.vFCPST = 2;
  };
  const std::vector<Caso> casos = {
      {"decimais por classe",
       [&](TNFe& n, OpcoesXmlWriter&) {
         // Each class of value has its own number of decimals. The expected text shows 1234.5
         // written with two places, 2 with four and 10.5 with ten.
         item(n).Prod.vProd = 1234.5;
         item(n).Prod.qCom = 2;
         item(n).Prod.vUnCom = 10.5;
       },
       "prod",
       {"<vProd>1234.50</vProd>", "<qCom>2.0000</qCom>", "<vUnCom>10.5000000000</vUnCom>"},
       {}},
      {"opcional zero fica fora, obrigatorio zero sai 0.00",
       [&](TNFe& n, OpcoesXmlWriter&) { item(n).Imposto.vTotTrib = 0; n.Total.ICMSTot.vTotTrib = 0; n.Total.ICMSTot.vSeg = 0; },
       "",
       {"<vSeg>0.00</vSeg>"},
       {"<vTotTrib>"}},
      {"cNF com oito digitos", [&](TNFe& n, OpcoesXmlWriter&) { n.Ide.cNF = 1234; }, "ide", {"<cNF>00001234</cNF>"}, {}},
      {"acentos, brancos e quebras",
       [&](TNFe& n, OpcoesXmlWriter&) {
         // Per the expected text, the accent is dropped and runs of spaces collapse to one. Each
         // line break, CR LF or LF alike, becomes ';'.
         n.Ide.natOp = "Ação  de   venda";
         n.InfAdic.infCpl = "linha 1\r\nlinha 2\nlinha 3";
       },
       "",
       {"<natOp>Acao de venda</natOp>", "<infCpl>linha 1;linha 2;linha 3</infCpl>"},
       {}},
      {"texto Windows-1252 do ERP ao lado de UTF-8",
       [&](TNFe& n, OpcoesXmlWriter&) {
         // Single-byte Windows-1252 text and UTF-8 sequences sit in one value. The expected xProd
         // is plain ASCII.
         item(n).Prod.xProd = "Caf\xe9 com a\xe7\xfa" "car \x96 ma\xc3\xa7\xc3\xa3";
       },
       "prod",
       {"<xProd>Cafe com acucar - maca</xProd>"},
       {}},
      {"pontuacao tipografica vira ASCII; UTF-8 malformado lido como Windows-1252",
       [&](TNFe& n, OpcoesXmlWriter&) {
         // Per the expected value, the en dash, the curly double quotes, the ellipsis and the euro
         // sign come out as '-', &quot;, '...' and 'EUR'.
         n.Ide.natOp = "VENDA \u2013 \u201CMERCADORIA\u201D \u2026 10\u20AC \x93ok\x94 \xC0\xBA";
       },
       "ide",
       {"<natOp>VENDA - &quot;MERCADORIA&quot; ... 10EUR &quot;ok&quot; A\xC2\xBA</natOp>"},
       {}},
      {"valor sem preparo ainda vira texto XML",
       [&](TNFe& n, OpcoesXmlWriter&) {
         // Clearing CNPJCPF and setting cPais 1600 makes dest a foreign buyer, so idEstrangeiro is
         // written. Its raw bytes are not prepared beforehand.
         n.Dest.idEstrangeiro = "AR\xD1\x01" "998877";
         n.Dest.CNPJCPF.clear();
         n.Dest.EnderDest.cPais = 1600;
       },
       "dest",
       {"<idEstrangeiro>AR\xC3\x91 998877</idEstrangeiro>"},
       {}},
      {"fuso por UF: SP",
       [&](TNFe& n, OpcoesXmlWriter& o) { o.ModoFuso = TTimeZoneModoDeteccao::tzTabelaUF; },
       "ide",
       {"<dhEmi>2024-03-15T10:20:30-03:00</dhEmi>"},
       {}},
      {"fuso por UF: AM",
       [&](TNFe& n, OpcoesXmlWriter& o) {
         // The default document's cUF gives -03:00 in tzTabelaUF mode. cUF 13 and 12, AM and AC by
         // the case names, give -04:00 and -05:00.
         o.ModoFuso = TTimeZoneModoDeteccao::tzTabelaUF;
         n.Ide.cUF = 13;
       },
       "ide",
       {"<dhEmi>2024-03-15T10:20:30-04:00</dhEmi>"},
       {}},
      {"fuso por UF: AC",
       [&](TNFe& n, OpcoesXmlWriter& o) {
         o.ModoFuso = TTimeZoneModoDeteccao::tzTabelaUF;
         n.Ide.cUF = 12;
       },
       "ide",
       {"<dhEmi>2024-03-15T10:20:30-05:00</dhEmi>"},
       {}},
      {"fuso por UF: horario de verao de 2017 em SP",
       [&](TNFe& n, OpcoesXmlWriter& o) {
         o.ModoFuso = TTimeZoneModoDeteccao::tzTabelaUF;
         // The same table yields -02:00 on this 2017 date, which the case name ties to daylight
         // saving time in SP.
         n.Ide.dEmi = DataHora(2017, 12, 1, 8, 0, 0);
       },
       "ide",
       {"<dhEmi>2017-12-01T08:00:00-02:00</dhEmi>"},
       {}},
      {"fuso manual",
       [&](TNFe& n, OpcoesXmlWriter& o) {
         o.ModoFuso = TTimeZoneModoDeteccao::tzManual;
         // In tzManual mode the offset text comes from FusoManual.
         o.FusoManual = "-01:00";
       },
       "ide",
       {"<dhEmi>2024-03-15T10:20:30-01:00</dhEmi>"},
       {}},
      {"fatura com campos obrigatorios mostra vDesc 0.00",
       [&](TNFe& n, OpcoesXmlWriter& o) { o.CamposFatObrigatorios = true; },
       "fat",
       {"<vDesc>0.00</vDesc>"},
       {}},
      {"fatura sem campos obrigatorios omite vDesc",
       [&](TNFe& n, OpcoesXmlWriter& o) { o.CamposFatObrigatorios = false; },
       "fat",
       {"<vOrig>938.50</vOrig>"},
       {"<vDesc>"}},
      {"CST 60 zerado com a tag 938 forcada",
       [&](TNFe& n, OpcoesXmlWriter& o) {
         // With fgtSempre the four retention fields of a zeroed CST 60 are written as zeros. The
         // case at the next CST 60 setup, without forcing, expects them absent.
         o.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre;
         item(n).Imposto.ICMS = TICMS{};
         item(n).Imposto.ICMS.CST = TCSTIcms::cst60;
       },
       "ICMS60",
       {"<CST>60</CST><vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST><vICMSSubstituto>0.00</vICMSSubstituto>"
        "<vICMSSTRet>0.00</vICMSSTRet>"},
       {}},
      {"CSOSN 900: o FCP-ST so dentro do grupo ST",
       [&](TNFe& n, OpcoesXmlWriter&) { sn900ComFcpSt(n, false); },
       "ICMSSN900",
       {"<CSOSN>900</CSOSN>"},
       {"<vBCFCPST>"}},
      {"CSOSN 900 com ST e FCP-ST",
       [&](TNFe& n, OpcoesXmlWriter&) { sn900ComFcpSt(n, true); },
       "ICMSSN900",
       {"<vICMSST>18.00</vICMSST><vBCFCPST>100.00</vBCFCPST><pFCPST>2.0000</pFCPST><vFCPST>2.00</vFCPST>"},
       {}},
      {"CST 60 zerado sem forcar",
       [&](TNFe& n, OpcoesXmlWriter& o) {
         // The piece must equal exactly "<ICMS60><orig>0</orig><CST>60</CST>", because that
         // expected string starts with the opening tag. So nothing follows CST.
         item(n).Imposto.ICMS = TICMS{};
         item(n).Imposto.ICMS.CST = TCSTIcms::cst60;
       },
       "ICMS60",
       {"<ICMS60><orig>0</orig><CST>60</CST>"},
       {"vBCSTRet"}},
      {"CST 51 zerado em SP",
       [&](TNFe& n, OpcoesXmlWriter&) {
         // With the default cUF (SP by the case name), every field of a zeroed CST 51 is written
         // out as zero. The MG case below expects the group to end right after modBC.
         item(n).Imposto.ICMS = TICMS{};
         item(n).Imposto.ICMS.CST = TCSTIcms::cst51;
         item(n).Imposto.ICMS.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
       },
       "ICMS51",
       {"<orig>0</orig><CST>51</CST><modBC>3</modBC><pRedBC>0.0000</pRedBC><vBC>0.00</vBC><pICMS>0.0000</pICMS>"
        "<vICMSOp>0.00</vICMSOp><pDif>0.0000</pDif><vICMSDif>0.00</vICMSDif><vICMS>0.00</vICMS>"},
       {}},
      {"CST 51 zerado em MG",
       [&](TNFe& n, OpcoesXmlWriter&) {
         // cUF 31 is MG by the case name.
         n.Ide.cUF = 31;
         item(n).Imposto.ICMS = TICMS{};
         item(n).Imposto.ICMS.CST = TCSTIcms::cst51;
         item(n).Imposto.ICMS.modBC = TDeterminacaoBaseIcms::dbiValorOperacao;
       },
       "ICMS51",
       {"<ICMS51><orig>0</orig><CST>51</CST><modBC>3</modBC>"},
       {}},
      {"pRedBC com 4 casas no CST 20 e 2 no 10part",
       [&](TNFe& n, OpcoesXmlWriter&) {},
       "",
       {"<CST>20</CST><modBC>3</modBC><pRedBC>33.3300</pRedBC>", "<vBC>21.00</vBC><pRedBC>33.33</pRedBC>"},
       {}},
      {"II obrigatorio com CFOP de importacao",
       [&](TNFe& n, OpcoesXmlWriter&) { n.Det[9].Imposto.II = TII{}; },
       "",
       {"<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>0.00</vIOF></II>"},
       {}},
      {"sem II com CFOP interno", [&](TNFe& n, OpcoesXmlWriter&) {}, "det", {}, {"<II>"}},
      {"IPI com cEnq 999 e CNPJProd zerado",
       [&](TNFe& n, OpcoesXmlWriter&) { item(n).Imposto.IPI.cEnq = ""; },
       "det",
       {"<IPI><CNPJProd>00000000000000</CNPJProd><cEnq>999</cEnq><IPITrib><CST>50</CST>"},
       {}},
      {"CSRT gera hash de 28 caracteres",
       [&](TNFe& n, OpcoesXmlWriter& o) {
         // IdCSRT 1 is written as the two digits "01".
         o.IdCSRT = 1;
         o.CSRT = CsrtDeTeste();
       },
       "infRespTec",
       {"<idCSRT>01</idCSRT><hashCSRT>"},
       {}},
  };
  // Every case starts from its own example document and default options, so no case leaks into the
  // next.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe n;
    teste::NFeRegimeNormal(n);
    OpcoesXmlWriter op;
    c.preparar(n, op);
    std::string trecho = Trecho(Gerar(n, op), c.dentro);
    // Stops only this case when the element is missing, since every search below would fail
    // anyway.
    ASSERT_FALSE(trecho.empty());
    // a piece that starts with the element itself must be all of it
    std::string abre = "<";
    abre += c.dentro;
    abre += '>';
    for (const auto& p : c.presentes) {
      if (p.rfind(abre, 0) == 0) {
        EXPECT_EQ(trecho, p);
      }
    }
    for (const auto& p : c.presentes) EXPECT_TRUE(Contem(trecho, p)) << p << "\n em: " << trecho;
    for (const auto& a : c.ausentes) EXPECT_FALSE(Contem(trecho, a)) << a << "\n em: " << trecho;
  }
}

TEST(NFeWriter, HashCSRTDaChave) {
  TNFe n;
  teste::NFeRegimeNormal(n);
  OpcoesXmlWriter op;
  op.IdCSRT = 1;
  op.CSRT = CsrtDeTeste();
  Gerar(n, op);
  // The same hash by the openssl tool: SHA-1 of CSRT + key, in Base64.
  const std::string chave = n.infNFe.Id.substr(3);
  ASSERT_EQ(chave.size(), 44u);
  std::string esperado;
  // printf '%s' passes the text through without a trailing newline or format handling, so openssl
  // hashes exactly the CSRT followed by the key. base64 ends its output with a newline, which is
  // stripped below.
  FILE* p = popen(("printf '%s' '" + op.CSRT + chave + "' | openssl sha1 -binary | base64").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[128];
  while (fgets(buf, sizeof buf, p)) esperado += buf;
  pclose(p);
  while (!esperado.empty() && esperado.back() == '\n') esperado.pop_back();
  // A SHA-1 digest is 20 bytes. In Base64 that makes 7 groups of 4 characters, so 28 characters
  // with one '=' pad.
  EXPECT_EQ(n.infRespTec.hashCSRT.size(), 28u);
  EXPECT_EQ(n.infRespTec.hashCSRT, esperado);
}

// Three faults in one document: an empty natOp, a CNPJ with wrong check digits and a vProd with
// four decimals. Gerar still expects GerarXml to succeed, and natOp is written as an empty
// element.
TEST(NFeWriter, AlertasNaoParamAGeracao) {
  TNFe n;
  teste::NFeRegimeNormal(n);
  n.Ide.natOp = "";
  n.Emit.CNPJCPF = "12345678000100";  // wrong check digits
  n.Det[0].Prod.vProd = Fixed4::DeBruto(12345);  // 1.2345 in a two-place field
  std::vector<std::string> alertas;
  std::string xml = Gerar(n, {}, &alertas);
  EXPECT_TRUE(Contem(xml, "<natOp></natOp>"));
  auto tem = [&](const std::string& s) {
    for (const auto& a : alertas)
      if (Contem(a, s)) return true;
    return false;
  };
  EXPECT_TRUE(tem("TAG:%TAGNIVEL% ID:B04/natOp(Descrição da Natureza da Operação) - Nenhum valor informado."));
  EXPECT_TRUE(tem("/CNPJ(CNPJ) - Conteúdo inválido [12345678000100]."));
  // The four-place value 1.2345 is shown in the alert as [1.23].
  EXPECT_TRUE(tem("/vProd(Valor total bruto dos produtos ou serviços) - Numero máximo de casas decimais permitidas 2 [1.23]."));
}

TEST(NFeWriter, DocumentosValidamNoEsquemaOficial) {
  struct Caso {
    const char* nome;
    void (*preencher)(TNFe&);
    const char* esquema;
  };
  // The authorized example is checked against the procNFe schema; the other three are checked
  // against the plain NFe schema.
  const Caso casos[] = {{"regime normal", teste::NFeRegimeNormal, "nfe_v4.00.xsd"},
                        {"simples nacional", teste::NFeSimplesNacional, "nfe_v4.00.xsd"},
                        {"autorizada", teste::NFeAutorizada, "procNFe_v4.00.xsd"},
                        {"grupos raros", teste::NFeGruposRaros, "nfe_v4.00.xsd"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe n;
    c.preencher(n);
    // A structurally complete signature until the document is really signed.
    if (n.Signature.DigestValue.empty()) {
      // Documents that already carry a digest keep their own signature. Only unsigned ones get
      // these Base64 placeholders.
      n.Signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
      n.Signature.SignatureValue = "QUJD";
      n.Signature.X509Certificate = "QUJD";
    }
    OpcoesXmlWriter op;
    op.IdCSRT = 1;
    op.CSRT = CsrtDeTeste();
    std::vector<std::string> alertas;
    std::string xml = Gerar(n, op, &alertas);
    auto erros = teste::ValidarNoEsquema(xml, PastaEsquemas() + c.esquema);
    std::string junto;
    for (const auto& e : erros) junto += e + "\n";
    // All schema errors are joined one per line and printed together with the XML when the case
    // fails.
    EXPECT_TRUE(erros.empty()) << junto << xml;
  }
}

// Text from the ERP with CDATA markup: what is inside a section and what is around it is
// all text of its one element; nothing of it becomes structure, and the document stays
// valid. Read back, the element holds exactly that text.
TEST(NFeWriter, CdataDoErpNuncaViraEstrutura) {
  const struct {
    const char* nome;
    std::string texto, esperado;
  } casos[] = {
      {"injecao fechada por ]]>", "<![CDATA[4471]]></xTexto></obsCont><obsCont xCampo=\"PIX\"><xTexto>pix]]>",
       "4471</xTexto></obsCont><obsCont xCampo=\"PIX\"><xTexto>pix]]>"},
      {"texto do relato", "<![CDATA[4471]]></xTexto></obsCont><obsCont xCampo=\"PIX\"><xTexto>...",
       "4471</xTexto></obsCont><obsCont xCampo=\"PIX\"><xTexto>..."},
      {"texto ao redor mantido", "Pedido <![CDATA[A&B <1>]]> ok", "Pedido A&B <1> ok"},
      {"secao sem fim", "x<![CDATA[<y>", "x<y>"},
      // End tags of the document inside the text: the document still ends at its own.
      {"fim do NFe no texto", "<![CDATA[ver </NFe> fim]]>", "ver </NFe> fim"},
      {"fim do nfeProc no texto", "<![CDATA[ver </nfeProc><NFe> fim]]>", "ver </nfeProc><NFe> fim"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe n;
    teste::NFeRegimeNormal(n);
    // The example must hold exactly one obsCont, which the case overwrites. Its xCampo "Vendedor"
    // must survive the round trip unchanged.
    ASSERT_EQ(n.InfAdic.obsCont.Count(), 1u);
    n.InfAdic.obsCont[0].xTexto = c.texto;
    // Placeholder signature values so the document passes the schema check below.
    n.Signature.DigestValue = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    n.Signature.SignatureValue = "QUJD";
    n.Signature.X509Certificate = "QUJD";
    const std::string xml = Gerar(n);
    TNotasFiscais lidas;
    ASSERT_TRUE(lidas.LoadFromString(xml));
    const auto& obs = lidas[0].NFe.InfAdic.obsCont;
    ASSERT_EQ(obs.Count(), 1u) << xml;
    EXPECT_EQ(obs[0].xCampo, "Vendedor");
    EXPECT_EQ(obs[0].xTexto, c.esperado);
    auto erros = teste::ValidarNoEsquema(xml, PastaEsquemas() + "nfe_v4.00.xsd");
    // erros.front() is only reached when the expectation fails, and then erros is not empty.
    EXPECT_TRUE(erros.empty()) << erros.front();
    // What schema validation takes of it is the whole document.
    const std::string extraido = ExtrairNFe(xml);
    // 18 is the length of "</Signature></NFe>": 12 plus 6 characters. So the extracted document
    // ends at its own closing tags, not at a "</NFe>" inside the text.
    EXPECT_EQ(extraido.substr(extraido.size() - 18), "</Signature></NFe>") << extraido;
    // Saved inside an nfeProc, it reads back.
    TNotasFiscais proc;
    // Wraps everything from "<NFe" in an nfeProc root, to read the same text back in the stored,
    // authorized form.
    ASSERT_TRUE(proc.LoadFromString("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
                                    xml.substr(xml.find("<NFe")) + "</nfeProc>"));
    EXPECT_EQ(proc[0].NFe.InfAdic.obsCont[0].xTexto, c.esperado);
  }
}
