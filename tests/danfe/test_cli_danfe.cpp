// zebnfe-cli danfe on an nfeProc file written by another issuer's software.
#include <gtest/gtest.h>

#include <filesystem>

#include "nfe/modelo/chave.hpp"
#include "nfe/modelo/data_hora.hpp"
#include "tests/support/arquivos.hpp"
#include "tests/danfe/apoio.hpp"

namespace {

// The binary's folder comes from the ZEBNFE_BINARY_DIR macro, so the build must define it for this
// file to compile.
std::string Cli() { return std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli"; }

// Another program's layout: declaration without encoding, indentation, prefixed protocol
// namespace, values with three decimals.
std::string NfeProcDeTerceiro(const std::string& chave) {
  // The key is spliced into infNFe Id and chNFe, and its last digit (index 43 of the 44) becomes
  // cDV, so the document and its protocol agree with the key.
  return R"(<?xml version="1.0"?>
<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">
  <NFe xmlns="http://www.portalfiscal.inf.br/nfe">
    <infNFe versao="4.00" Id="NFe)" + chave + R"(">
      <ide><cUF>41</cUF><cNF>00012345</cNF><natOp>REMESSA PARA CONSERTO</natOp><mod>55</mod><serie>2</serie>
        <nNF>98765</nNF><dhEmi>2025-01-20T08:15:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest>
        <cMunFG>4106902</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>)" + chave.substr(43) + R"(</cDV><tpAmb>1</tpAmb>
        <finNFe>1</finNFe><indFinal>0</indFinal><indPres>9</indPres><procEmi>0</procEmi><verProc>OutroERP 9.1</verProc></ide>
      <emit><CNPJ>11444777000161</CNPJ><xNome>OFICINA PARANAENSE DE MOTORES S.A.</xNome>
        <enderEmit><xLgr>RUA XV DE NOVEMBRO</xLgr><nro>200</nro><xBairro>CENTRO</xBairro><cMun>4106902</cMun>
        <xMun>CURITIBA</xMun><UF>PR</UF><CEP>80020310</CEP></enderEmit><IE>9012345678</IE><CRT>1</CRT></emit>
      <dest><CPF>12345678909</CPF><xNome>JOAO DA SILVA</xNome>
        <enderDest><xLgr>RUA A</xLgr><nro>1</nro><xBairro>BATEL</xBairro><cMun>4106902</cMun><xMun>CURITIBA</xMun>
        <UF>PR</UF></enderDest><indIEDest>9</indIEDest></dest>
      <det nItem="1"><prod><cProd>MOT-77</cProd><cEAN>7891234567895</cEAN><xProd>MOTOR ELETRICO TRIFASICO 5CV</xProd>
        <NCM>85015210</NCM><CFOP>5915</CFOP><uCom>PC</uCom><qCom>1.000</qCom><vUnCom>2500.000</vUnCom>
        <vProd>2500.00</vProd><cEANTrib>7891234567895</cEANTrib><uTrib>PC</uTrib><qTrib>1.000</qTrib>
        <vUnTrib>2500.000</vUnTrib><indTot>1</indTot></prod>
        <imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>400</CSOSN></ICMSSN102></ICMS></imposto></det>
      <total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>
        <vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>2500.00</vProd>
        <vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI>
        <vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro>
        <vNF>2500.00</vNF></ICMSTot></total>
      <transp><modFrete>9</modFrete></transp>
      <pag><detPag><tPag>90</tPag><vPag>0.00</vPag></detPag></pag>
      <infAdic><infCpl>Remessa para conserto conforme OS 4455.</infCpl></infAdic>
    </infNFe>
  </NFe>
  <protNFe versao="4.00"><infProt><tpAmb>1</tpAmb><verAplic>PR-v4</verAplic><chNFe>)" + chave + R"(</chNFe>
    <dhRecbto>2025-01-20T08:16:02-03:00</dhRecbto><nProt>141250000054321</nProt><digVal>abc=</digVal>
    <cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>
</nfeProc>
)";
}

TEST(DanfeCli, GeraDanfeDeNfeProcDeOutroEmissor) {
  teste::PastaTemp pasta;
  const std::string chave =
      zeb::nfe::ComporChaveAcesso(41, zeb::nfe::DataHora(2025, 1, 20), "11444777000161", 55, 2, 98765, 1, 12345);
  teste::Gravar(pasta.Caminho("nota.xml"), NfeProcDeTerceiro(chave));
  teste::GravarPng(pasta.Caminho("logo.png"));
  const std::string saida = pasta.Caminho("saida/danfe.pdf");
  // The output folder "saida" does not exist yet, so success also shows the CLI creates it;
  // std::system returns the raw wait status and only zero is accepted.
  int rc = std::system((Cli() + " danfe '" + pasta.Caminho("nota.xml") + "' '" + saida + "' --logo '" +
                        pasta.Caminho("logo.png") + "' > /dev/null")
                           .c_str());
  ASSERT_EQ(rc, 0);
  const std::string texto = teste::TextoDoPdf(saida);
  // Each string is a formatting outcome: the CPF 12345678909 grouped as 123.456.789-09, vProd
  // 2500.00 as 2.500,00, orig 0 with CSOSN 400 as 0400, the protocol number joined to its receipt
  // time, modFrete 9 as 9-Sem Frete and nNF 98765 padded to nine digits in groups of three.
  for (const char* e : {"OFICINA PARANAENSE DE MOTORES S.A.", "JOAO DA SILVA", "123.456.789-09", "REMESSA PARA CONSERTO",
                        "7891234567895", "MOTOR ELETRICO TRIFASICO 5CV", "2.500,00", "0400", "CSOSN",
                        "141250000054321 - 20/01/2025 08:16:02", "Remessa para conserto conforme OS 4455.",
                        "9-Sem Frete", "Nº 000.098.765"})
    EXPECT_NE(texto.find(e), std::string::npos) << e;
  // The bar code read back from the rendered page must decode to the full 44-digit key.
  EXPECT_EQ(teste::CodigoDeBarrasDaPagina(saida, pasta.Caminho()), chave);

  // Same input without --logo, with --paisagem; only the page size is checked.
  rc = std::system((Cli() + " danfe '" + pasta.Caminho("nota.xml") + "' '" + pasta.Caminho("p.pdf") +
                    "' --paisagem > /dev/null")
                       .c_str());
  ASSERT_EQ(rc, 0);
  // pdfinfo reports A4 in points; width before height (841.89 x 595.276) means landscape.
  EXPECT_NE(teste::Executar("pdfinfo '" + pasta.Caminho("p.pdf") + "'").find("841.89 x 595.276"), std::string::npos);
}

TEST(DanfeCli, ArquivoSemNFeOuArgumentosFaltandoFalham) {
  teste::PastaTemp pasta;
  // Well-formed XML whose root is not an NF-e, so the CLI has nothing to print.
  teste::Gravar(pasta.Caminho("vazio.xml"), "<?xml version=\"1.0\"?><outra/>");
  EXPECT_NE(std::system((Cli() + " danfe '" + pasta.Caminho("vazio.xml") + "' '" + pasta.Caminho("x.pdf") +
                         "' 2> /dev/null")
                            .c_str()),
            0);
  // A failed run must not leave a partial PDF behind.
  EXPECT_FALSE(std::filesystem::exists(pasta.Caminho("x.pdf")));
  // danfe with no input or output path must also exit non-zero.
  EXPECT_NE(std::system((Cli() + " danfe 2> /dev/null").c_str()), 0);
}

}  // namespace
