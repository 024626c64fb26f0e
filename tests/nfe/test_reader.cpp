/*
 * Tests TNFeXmlReader against TNFeXmlWriter and through TNotasFiscais: documents filled by test
 * helpers are written, read and written again, typed fields are read back, a document in another
 * issuer's style is loaded, a Latin-1 declaration and a file holding two documents are read, and
 * failing inputs are matched to their messages. Escrever and Ler wrap one writer pass and one
 * reader pass so each test can chain them.
 */
#include <gtest/gtest.h>

#include "tests/support/arquivos.hpp"
#include "tests/support/nfe_exemplos.hpp"
#include "nfe/xml/notas_fiscais.hpp"
#include "nfe/xml/xml_reader.hpp"
#include "nfe/xml/xml_writer.hpp"

using namespace zeb::nfe;

namespace {

// Generates the XML with the given options and returns its text; a default OpcoesXmlWriter applies
// when none is passed.
std::string Escrever(TNFe& n, const OpcoesXmlWriter& op = {}) {
  TNFeXmlWriter w(n, op);
  w.GerarXml();
  return w.Xml();
}

// Each call reads into a fresh TNFe.
TNFe Ler(const std::string& xml) {
  TNFe n;
  TNFeXmlReader(&n).LerXml(xml);
  return n;
}

}  // namespace

// Writer -> reader -> writer gives the same bytes, for documents that together fill every
// group the builder fills (and a few it does not).
TEST(NFeReader, IdaEVoltaDaOsMesmosBytes) {
  struct Caso {
    const char* nome;
    void (*preencher)(TNFe&);
  };
  const Caso casos[] = {{"regime normal", teste::NFeRegimeNormal},
                        {"simples nacional", teste::NFeSimplesNacional},
                        {"autorizada e assinada", teste::NFeAutorizada},
                        {"grupos raros", teste::NFeGruposRaros}};
  // The same options serve both writes, so any byte difference comes from a field the reader lost
  // or changed, not from the writer's settings.
  OpcoesXmlWriter op;
  op.ModoFuso = TTimeZoneModoDeteccao::tzTabelaUF;
  op.IdCSRT = 2;
  op.CSRT = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe original;
    c.preencher(original);
    std::string primeiro = Escrever(original, op);
    TNFe lido = Ler(primeiro);
    std::string segundo = Escrever(lido, op);
    // Byte equality, so even the count of decimals and the order of groups must survive the
    // reader.
    EXPECT_EQ(primeiro, segundo);
  }
}

TEST(NFeReader, CamposLidosDeVolta) {
  TNFe n;
  teste::NFeAutorizada(n);
  // One write and one read; the checks pick typed fields: a date-time, an enum, Fixed4 values, the
  // protocol and the signature.
  TNFe l = Ler(Escrever(n));
  EXPECT_EQ(l.infNFe.Id, "NFe35240312345678000195550010000001231123456789");
  EXPECT_DOUBLE_EQ(l.infNFe.versao, 4.0);
  EXPECT_EQ(l.Ide.dEmi, DataHora(2024, 3, 15, 10, 20, 30));
  EXPECT_EQ(l.Ide.finNFe, TFinalidadeNFe::fnDevolucao);
  EXPECT_EQ(l.Det[0].Imposto.IPI.qUnid, Fixed4(2));
  EXPECT_EQ(l.Det[0].Imposto.IPI.cEnq, "999");
  EXPECT_EQ(l.procNFe.nProt, "135240000012345");
  EXPECT_EQ(l.procNFe.cStat, 100);
  EXPECT_EQ(l.procNFe.dhRecbto, DataHora(2024, 3, 15, 10, 21, 5));
  EXPECT_EQ(l.Signature.DigestValue, "cUz9Ut4cE5nhLqWdW4Mz1lfXyQ0=");
  EXPECT_EQ(l.Signature.URI, "#NFe35240312345678000195550010000001231123456789");
}

// What another issuer's software writes and SEFAZ authorizes: prefixes, white space and
// line breaks between elements, decimals with fewer or more places, groups we never
// write, an offset in the date-time, a declaration in another encoding.
TEST(NFeReader, DocumentoDeOutroEmissor) {
  // The NFe part carries the nfe: prefix while protNFe declares the same namespace as its default,
  // so both prefixed and unprefixed names must be read.
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<nfe:nfeProc xmlns:nfe="http://www.portalfiscal.inf.br/nfe" versao="4.00">
  <nfe:NFe>
    <nfe:infNFe versao="4.00" Id="NFe35240512345678000195550010000004561000004567">
      <nfe:ide>
        <nfe:cUF>35</nfe:cUF> <nfe:cNF>00000456</nfe:cNF>
        <nfe:natOp>Venda</nfe:natOp><nfe:mod>55</nfe:mod><nfe:serie>1</nfe:serie><nfe:nNF>456</nfe:nNF>
        <nfe:dhEmi>2024-03-05T14:07:31-03:00</nfe:dhEmi>
        <nfe:tpNF>1</nfe:tpNF><nfe:idDest>1</nfe:idDest><nfe:cMunFG>3550308</nfe:cMunFG>
        <nfe:tpImp>1</nfe:tpImp><nfe:tpEmis>1</nfe:tpEmis><nfe:cDV>7</nfe:cDV><nfe:tpAmb>1</nfe:tpAmb>
        <nfe:finNFe>1</nfe:finNFe><nfe:indFinal>0</nfe:indFinal><nfe:indPres>9</nfe:indPres>
        <nfe:procEmi>0</nfe:procEmi><nfe:verProc>OutroERP 2.1</nfe:verProc>
      </nfe:ide>
      <nfe:emit>
        <nfe:CNPJ>12345678000195</nfe:CNPJ><nfe:xNome>Outro Emissor &amp; Cia</nfe:xNome>
        <nfe:enderEmit><nfe:xLgr>Rua A</nfe:xLgr><nfe:nro>1</nfe:nro><nfe:xBairro>B</nfe:xBairro>
          <nfe:cMun>3550308</nfe:cMun><nfe:xMun>Sao Paulo</nfe:xMun><nfe:UF>SP</nfe:UF><nfe:CEP>01001000</nfe:CEP>
        </nfe:enderEmit>
        <nfe:IE>123456789110</nfe:IE><nfe:CRT>3</nfe:CRT>
      </nfe:emit>
      <nfe:det nItem="1">
        <nfe:prod>
          <nfe:cProd>X1</nfe:cProd><nfe:cEAN>SEM GTIN</nfe:cEAN><nfe:xProd>Caneta</nfe:xProd>
          <nfe:NCM>96081000</nfe:NCM><nfe:CFOP>5102</nfe:CFOP><nfe:uCom>UN</nfe:uCom>
          <nfe:qCom>3</nfe:qCom><nfe:vUnCom>1.5</nfe:vUnCom><nfe:vProd>4.5</nfe:vProd>
          <nfe:cEANTrib>SEM GTIN</nfe:cEANTrib><nfe:uTrib>UN</nfe:uTrib><nfe:qTrib>3.000000</nfe:qTrib>
          <nfe:vUnTrib>1.50000000000</nfe:vUnTrib><nfe:indTot>1</nfe:indTot>
          <nfe:infProdEmb><nfe:xEmb>CX</nfe:xEmb><nfe:qVolEmb>1.000</nfe:qVolEmb><nfe:uEmb>UN</nfe:uEmb></nfe:infProdEmb>
        </nfe:prod>
        <nfe:imposto>
          <nfe:ICMS><nfe:ICMSSN102><nfe:orig>0</nfe:orig><nfe:CSOSN>102</nfe:CSOSN></nfe:ICMSSN102></nfe:ICMS>
          <nfe:PIS><nfe:PISNT><nfe:CST>07</nfe:CST></nfe:PISNT></nfe:PIS>
          <nfe:COFINS><nfe:COFINSNT><nfe:CST>07</nfe:CST></nfe:COFINSNT></nfe:COFINS>
          <nfe:IS><nfe:CSTIS>000</nfe:CSTIS><nfe:cClassTribIS>000001</nfe:cClassTribIS></nfe:IS>
        </nfe:imposto>
      </nfe:det>
      <nfe:total><nfe:ICMSTot><nfe:vBC>0</nfe:vBC><nfe:vProd>4.50</nfe:vProd><nfe:vNF>4.5</nfe:vNF></nfe:ICMSTot>
        <nfe:ISTot><nfe:vIS>0.00</nfe:vIS></nfe:ISTot></nfe:total>
      <nfe:transp><nfe:modFrete>9</nfe:modFrete></nfe:transp>
      <nfe:pag><nfe:detPag><nfe:tPag>17</nfe:tPag><nfe:vPag>4.5</nfe:vPag></nfe:detPag></nfe:pag>
      <nfe:infSolicNFF><nfe:xSolic>nada</nfe:xSolic></nfe:infSolicNFF>
    </nfe:infNFe>
    <ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#">
      <ds:SignedInfo><ds:Reference URI="#NFe35240512345678000195550010000004561000004567">
        <ds:DigestValue>ZGlnZXN0</ds:DigestValue></ds:Reference></ds:SignedInfo>
      <ds:SignatureValue>c2ln</ds:SignatureValue>
      <ds:KeyInfo><ds:X509Data><ds:X509Certificate>Y2VydA==</ds:X509Certificate></ds:X509Data></ds:KeyInfo>
    </ds:Signature>
  </nfe:NFe>
  <protNFe versao="4.00" xmlns="http://www.portalfiscal.inf.br/nfe">
    <infProt Id="ID135240000099999"><tpAmb>1</tpAmb><verAplic>SP_NFE</verAplic>
      <chNFe>35240512345678000195550010000004561000004567</chNFe><dhRecbto>2024-03-05T14:08:00.123-03:00</dhRecbto>
      <nProt>135240000099999</nProt><digVal>ZGlnZXN0</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>
    </infProt>
  </protNFe>
</nfe:nfeProc>)";
  TNotasFiscais notas;
  ASSERT_TRUE(notas.LoadFromString(xml));
  ASSERT_EQ(notas.Count(), 1u);
  const TNFe& n = notas[0].NFe;
  EXPECT_EQ(n.Ide.dEmi, DataHora(2024, 3, 5, 14, 7, 31)) << "the offset is not applied";
  EXPECT_EQ(n.Ide.tpAmb, TTipoAmbiente::taProducao);
  EXPECT_EQ(n.Ide.indPres, TPresencaComprador::pcOutros);
  // The &amp; entity comes back as a plain "&".
  EXPECT_EQ(n.Emit.xNome, "Outro Emissor & Cia");
  // enderEmit has no cPais, so the default 1058 stands.
  EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
  ASSERT_EQ(n.Det.Count(), 1u);
  EXPECT_EQ(n.Det[0].Prod.qCom, Fixed4(3));
  EXPECT_EQ(n.Det[0].Prod.vProd, Fixed4(4.5));
  // vUnTrib, given with eleven decimals, is a double here and reads as 1.5.
  EXPECT_DOUBLE_EQ(n.Det[0].Prod.vUnTrib, 1.5);
  EXPECT_EQ(n.Det[0].Prod.infProdEmb.xEmb, "CX");
  EXPECT_EQ(n.Det[0].Imposto.ICMS.CSOSN, TCSOSNIcms::csosn102);
  EXPECT_EQ(n.Det[0].Imposto.PIS.CST, TCSTPis::pis07);
  // The <IS> group is read into Imposto.ISel.
  EXPECT_EQ(n.Det[0].Imposto.ISel.cClassTribIS, "000001");
  EXPECT_EQ(n.Total.ICMSTot.vNF, Fixed4(4.5));
  EXPECT_EQ(n.Transp.modFrete, TModalidadeFrete::mfSemFrete);
  EXPECT_EQ(n.pag[0].tPag, TFormaPagamento::fpPagamentoInstantaneo);
  EXPECT_EQ(n.Signature.SignatureValue, "c2ln");
  EXPECT_EQ(n.procNFe.nProt, "135240000099999");
  EXPECT_EQ(n.procNFe.Id, "ID135240000099999");
  EXPECT_EQ(n.procNFe.dhRecbto, DataHora(2024, 3, 5, 14, 8, 0));
  // Non-empty because the document has a Signature; the unsigned documents in the two-document
  // test leave it empty.
  EXPECT_FALSE(notas[0].XMLAssinado.empty());
  // nothing changed: the signed bytes stay the document
  EXPECT_EQ(notas[0].GerarXML(), notas[0].XMLAssinado);
  // XMLOriginal keeps the input's prefixed form.
  EXPECT_NE(notas[0].XMLOriginal.find("<nfe:nfeProc xmlns:nfe="), std::string::npos);
  // the writer writes it again as an nfeProc with the protocol
  std::string de_novo = Escrever(notas[0].NFe);
  // The rewrite uses unprefixed element names.
  EXPECT_NE(de_novo.find("<nfeProc versao=\"4.00\""), std::string::npos);
  EXPECT_NE(de_novo.find("<nProt>135240000099999</nProt>"), std::string::npos);
  // infProdEmb survives the rewrite with qVolEmb still at three decimals.
  EXPECT_NE(de_novo.find("<infProdEmb><xEmb>CX</xEmb><qVolEmb>1.000</qVolEmb>"), std::string::npos);
}

TEST(NFeReader, DeclaracaoLatin1EhConvertida) {
  TNFe n;
  teste::NFeAutorizada(n);
  n.procNFe.nProt.clear();
  std::string xml = Escrever(n);
  // swap in a Latin-1 declaration and a Latin-1 "ç"
  xml.replace(0, xml.find("?>") + 2, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  size_t p = xml.find("<xFant>Teste</xFant>");
  // "<xFant>Teste</xFant>" is 7 + 5 + 8 = 20 bytes, all replaced; the single byte E7 is "ç" in
  // Latin-1 and must come out as UTF-8 in "Peça".
  xml.replace(p, 20, std::string("<xFant>Pe\xE7") + "a</xFant>");
  TNotasFiscais notas;
  ASSERT_TRUE(notas.LoadFromString(xml));
  EXPECT_EQ(notas[0].NFe.Emit.xFant, "Peça");
  // The stored original starts with a UTF-8 declaration, so it holds the converted text rather
  // than the Latin-1 bytes.
  EXPECT_EQ(notas[0].XMLOriginal.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
}

TEST(NFeReader, VariosDocumentosBomSemDeclaracaoEArquivo) {
  teste::PastaTemp pasta;
  TNFe a, b;
  teste::NFeRegimeNormal(a);
  teste::NFeSimplesNacional(b);
  std::string xa = Escrever(a), xb = Escrever(b);
  // corpo drops everything up to and including "?>", leaving each document without a declaration.
  auto corpo = [](const std::string& x) { return x.substr(x.find("?>") + 2); };
  // two NFe one after the other, with a byte-order mark and no declaration
  std::string arquivo = pasta.Caminho("duas.xml");
  // EF BB BF is the UTF-8 byte-order mark; the two documents are separated only by CRLF, with no
  // enclosing root element.
  teste::Gravar(arquivo, "\xEF\xBB\xBF" + corpo(xa) + "\r\n" + corpo(xb));
  TNotasFiscais notas;
  ASSERT_TRUE(notas.LoadFromFile(arquivo));
  ASSERT_EQ(notas.Count(), 2u);
  EXPECT_EQ(notas[0].NFe.Emit.CRT, TCRT::crtRegimeNormal);
  EXPECT_EQ(notas[1].NFe.Emit.CRT, TCRT::crtSimplesNacional);
  // The second document, too, records the file's path in NomeArq.
  EXPECT_EQ(notas[1].NomeArq, arquivo);
  EXPECT_TRUE(notas[0].XMLAssinado.empty()) << "an unsigned document has no signed text";
  // The stored original equals the writer's full output, declaration included, though the file
  // carried none for this document.
  EXPECT_EQ(notas[0].XMLOriginal, xa);
}

TEST(NFeReader, Erros) {
  TNFe n;
  teste::NFeAutorizada(n);
  n.procNFe.nProt.clear();
  OpcoesXmlWriter op;
  op.ModoFuso = TTimeZoneModoDeteccao::tzTabelaUF;
  std::string bom = Escrever(n, op);
  struct Caso {
    std::string xml, mensagem;
  };
  std::string semVersao = bom;
  // " versao=\"4.00\"" is 1 + 7 + 6 = 14 characters; only its first occurrence is removed.
  semVersao.replace(semVersao.find(" versao=\"4.00\""), 14, "");
  std::string semId = bom;
  // 53 characters cover a space, Id=" (4), "NFe" with the 44 key digits (47) and the closing
  // quote: the whole attribute.
  semId.replace(semId.find(" Id=\""), 53, "");
  const Caso casos[] = {
      {"", "Arquivo xml da Nfe não carregado."},
      {semVersao, "Não encontrei o atributo: versao"},
      {semId, "Não encontrei o atributo: Id"},
      {"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><outro/></NFe>", "Arquivo xml incorreto."},
      // a protocol alone would read as an empty invoice with a made-up key
      {"<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><protNFe versao=\"4.00\"><infProt>"
       "<nProt>1</nProt><cStat>100</cStat></infProt></protNFe></nfeProc>",
       "Arquivo xml incorreto: <nfeProc> sem o elemento <NFe>."},
      // more items than the layout allows, each a model item the reader would make
      {"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\">" +
           [] {
             std::string d;
             // 991 is one past the layout's 990.
             for (int i = 0; i < 991; ++i) d += "<det/>";
             return d;
           }() +
           "</infNFe></NFe>",
       "Arquivo xml incorreto: 991 itens <det>, mais que os 990 do leiaute."},
      {std::string(bom).replace(bom.find("2024-03-15T"), 10, "2024-13-45"),
       "Node <dhEmi> com conteúdo inválido. 2024-13-45T10:20:30-03:00"},
  };
  for (const auto& c : casos) {
    TNFe alvo;
    // Each case reads into a fresh TNFe; any std::exception passes as long as its message matches.
    try {
      TNFeXmlReader(&alvo).LerXml(c.xml);
      ADD_FAILURE() << "sem erro para " << c.mensagem;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.mensagem);
    }
  }
  // A null target raises ErroXmlReader even for a valid document.
  EXPECT_THROW(TNFeXmlReader(nullptr).LerXml(bom), ErroXmlReader);
  // not well-formed and a DTD are refused by the safe parser
  EXPECT_THROW(TNFeXmlReader(&n).LerXml("<NFe><infNFe>"), ErroXml);
  // The DOCTYPE declares an external entity; the parse throws ErroXml rather than resolving it.
  EXPECT_THROW(TNFeXmlReader(&n).LerXml("<!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><NFe>&x;</NFe>"),
               ErroXml);
  TNotasFiscais notas;
  // LoadFromString reports text without an NFe by returning false, while a missing file throws
  // instead.
  EXPECT_FALSE(notas.LoadFromString("<outro>sem nota</outro>"));
  EXPECT_THROW(notas.LoadFromFile("/nao/existe.xml"), std::runtime_error);
}
