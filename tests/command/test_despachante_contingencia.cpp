// The contingency methods of the dispatcher (enviarepecnfe, enviardpecnfe,
// criararquivofsda) against the SEFAZ simulator with its state authorizer out of service
// and a real ERP database.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "tests/command/cenario_despachante.hpp"
#include "tests/support/processo.hpp"

namespace {

namespace fs = std::filesystem;
using teste::Cenario;

// The document as the sending processor leaves it for a contingency step.
void EmContingencia(Cenario& c, const std::string& numord, const std::string& tpemis) {
  c.erp.Sql("update dadosnotanfe set tpemis = " + tpemis +
            ", xjust = 'SEFAZ autorizadora fora do ar', dhcont = '2024-03-15 09:30:00' where numord = " + numord);
}

std::string MesDaEmissao() { return "202403"; }  // demi of the example documents

std::string TextoDoPdf(const std::string& pdf) {
  std::string t;
  teste::Executar("pdftotext '" + pdf + "' -", &t);
  return t;
}

struct Contingencia : ::testing::Test {
  void SetUp() override { Preparar(c); }
  static void Preparar(Cenario& c) {
    auto& a = c.motor.Configuracoes().Arquivos;
    a.SalvarEvento = true;
    a.PathEvento = c.erp.pasta.Caminho("eventos");
    c.cfg.salvarXmlBd = true;
  }
  void ComDanfe() {
    c.cfg.localPdf = danfe.Configuracao.PathPDF = c.erp.pasta.Caminho("pdf");
    c.danfe = &danfe;
  }
  std::string Pdf(const std::string& numord) {
    return c.cfg.localPdf + "/" + c.Complemento(numord, "chavedeacessonfe") + "-nfe.pdf";
  }
  long long XmlGuardado(const std::string& numord, int tipo) {
    return c.erp.Contar("NOTA_ELETRONICA_XML", "NUMORD = " + numord + " and TIPOXML = " + std::to_string(tipo));
  }

  // The state authorizer (SP) is down; the national environment (AN) answers.
  Cenario c{{"--fora-de-servico", "SP"}};
  zeb::danfe::TNFeDANFEPdf danfe;
};

TEST_F(Contingencia, EpecRegistradaComReciboDanfeEDepoisAutorizada) {
  ComDanfe();
  EmContingencia(c, "1002", "4");
  auto cmd = c.Executar("1002", "enviarepecnfe", "2");
  ASSERT_EQ(c.Retorno("1002"), "6") << c.erp.Log() << c.logs.memos.mCriacao.Texto();
  const std::string chave = c.Complemento("1002", "chavedeacessonfe");
  ASSERT_EQ(chave.size(), 44u);
  EXPECT_EQ(chave[34], '4');
  const std::string recibo = c.Complemento("1002", "recibodpec");
  ASSERT_EQ(recibo.rfind("EPEC-", 0), 0u) << recibo;
  const std::string protocolo = recibo.substr(5);
  EXPECT_EQ(protocolo.size(), 15u);
  EXPECT_NE(c.Complemento("1002", "dhrecibodpec"), "");
  EXPECT_EQ(c.erp.Contar("filanfe", "numord = 1002"), 0);
  EXPECT_TRUE(c.Historico("1002", "NFe enviada com êxito"));
  EXPECT_EQ(cmd.Resposta().rfind("[EPEC]\r\nVersao=", 0), 0u) << cmd.Resposta();
  EXPECT_NE(cmd.Resposta().find("CStat=135\r\n"), std::string::npos);
  EXPECT_NE(cmd.Resposta().find("NProt=" + protocolo + "\r\n"), std::string::npos);
  // The document in the event folder, stored as XML type 4, and the processed event.
  EXPECT_TRUE(fs::exists(c.erp.pasta.Caminho("eventos/" + chave + "-nfe.xml")));
  EXPECT_EQ(XmlGuardado("1002", 4), 1);
  std::time_t t = std::time(nullptr);
  char mes[8];
  std::strftime(mes, sizeof mes, "%Y%m", std::localtime(&t));
  EXPECT_TRUE(fs::exists(c.erp.pasta.Caminho("eventos/" + std::string(mes) + "/110140" + chave + "01-procEventoNFe.xml")));
  // The DANFE carries the EPEC mark and the receipt in its protocol box.
  const std::string pdf = TextoDoPdf(Pdf("1002"));
  EXPECT_NE(pdf.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find(protocolo), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("DANFE impresso em contingência"), std::string::npos);
  EXPECT_TRUE(c.danfe->Protocolo.empty());

  // Sent again: AN already holds it (573); nothing changes and the row stays in progress.
  c.erp.Sql("delete from filaretornonfe");
  cmd = c.Executar("1002", "enviarepecnfe", "2");
  EXPECT_NE(cmd.Resposta().find("CStat=573\r\n"), std::string::npos) << cmd.Resposta();
  EXPECT_EQ(c.Retorno("1002"), "<sem linha>");
  EXPECT_EQ(c.erp.Contar("filanfe", "numord = 1002 and situacaonfe = '2'"), 1);
  EXPECT_EQ(c.Complemento("1002", "recibodpec"), recibo);
  EXPECT_NE(zeb::AnsiParaUtf8(teste::Ler(c.erp.pasta.Caminho("envio.txt"))).find("EPEC sem novo registro: 573"),
            std::string::npos);

  // Another EPEC of the same key with other data: AN refuses the batch, outcome "H".
  c.erp.Sql("update dadosnotanfe set cnpjd = '11222333000181' where numord = 1002");
  c.Executar("1002", "enviarepecnfe", "2");
  EXPECT_EQ(c.Retorno("1002"), "H") << c.erp.Log();
  EXPECT_EQ(c.Inconsistencia("1002"), "D06");
  EXPECT_NE(c.Descricao("1002").find("Chave de acesso ja existe no cadastro de EPEC"), std::string::npos);
  c.erp.Sql("update dadosnotanfe set cnpjd = '11444777000161' where numord = 1002");

  // The authorizer back: the document in contingency form is authorized, its EPEC
  // honoured; one of tpEmis 4 with no EPEC is refused.
  c.sim.Paralisar("SP", 0);
  c.erp.Sql("delete from filaretornonfe");
  c.Executar("1002", "contingencianfe");
  EXPECT_EQ(c.Retorno("1002"), "9") << c.erp.Log() << c.logs.memos.mContingencia.Texto();
  EXPECT_EQ(c.Complemento("1002", "chavedeacessonfe"), chave);
  EXPECT_EQ(c.Complemento("1002", "numeroprotocolo").size(), 15u);
  EmContingencia(c, "1001", "4");
  c.Executar("1001", "contingencianfe");
  EXPECT_EQ(c.Retorno("1001"), "G");
  EXPECT_EQ(c.Inconsistencia("1001"), "467");
}

TEST_F(Contingencia, EpecFalhas) {
  // The issuer's first EPEC waits too long for its NF-e: the next one is refused with it.
  {
    Cenario p({"--prazo-epec-horas", "0"});
    Preparar(p);
    EmContingencia(p, "1002", "4");
    EmContingencia(p, "1005", "4");  // a foreign buyer: idEstrangeiro in the event
    p.Executar("1002", "enviarepecnfe", "2");
    ASSERT_EQ(p.Retorno("1002"), "6") << p.erp.Log();
    p.Executar("1005", "enviarepecnfe", "2");
    EXPECT_EQ(p.Retorno("1005"), "B") << p.erp.Log();
    EXPECT_EQ(p.Inconsistencia("1005"), "C03");
    EXPECT_NE(p.Descricao("1005").find("Erro ao enviar EPEC.142 "), std::string::npos) << p.Descricao("1005");
    EXPECT_NE(p.Descricao("1005").find(" Chaves Pendentes: " + p.Complemento("1002", "chavedeacessonfe")),
              std::string::npos);
  }
  // AN down as well: a communication failure.
  c.sim.Paralisar("AN");
  EmContingencia(c, "1002", "4");
  c.Executar("1002", "enviarepecnfe", "2");
  EXPECT_EQ(c.Retorno("1002"), "A");
  EXPECT_EQ(c.Inconsistencia("1002"), "N08");
  EXPECT_NE(c.Descricao("1002").find("Erro no webservice[EPEC]. Mensagem: "), std::string::npos);
}

TEST_F(Contingencia, DpecGuardaORecibo) {
  c.sim.Paralisar("SP", 0);
  ComDanfe();
  c.cfg.sincrono = false;
  EmContingencia(c, "1002", "4");
  auto cmd = c.Executar("1002", "enviardpecnfe", "2");
  ASSERT_EQ(c.Retorno("1002"), "6") << c.erp.Log();
  const std::string recibo = c.Complemento("1002", "recibodpec");
  EXPECT_EQ(recibo.size(), 15u) << recibo;
  EXPECT_NE(cmd.Resposta().find("[DPEC]\r\nVersao="), std::string::npos);
  EXPECT_NE(cmd.Resposta().find("nRegDPEC=" + recibo + "\r\n"), std::string::npos);
  EXPECT_EQ(XmlGuardado("1002", 9), 1);
  EXPECT_NE(TextoDoPdf(Pdf("1002")).find(recibo), std::string::npos);
}

TEST_F(Contingencia, FsdaGravaOArquivoNaPastaDoMes) {
  EmContingencia(c, "1002", "5");
  const std::string pasta = c.erp.pasta.Caminho("fsda");
  auto cmd = c.Executar("1002", "criararquivofsda", "2," + pasta);
  ASSERT_EQ(c.Retorno("1002"), "6") << c.erp.Log();
  const std::string chave = c.Complemento("1002", "chavedeacessonfe");
  EXPECT_EQ(chave[34], '5');
  const std::string arquivo = pasta + "/" + MesDaEmissao() + "/" + chave + "-nfe.xml";
  EXPECT_EQ(cmd.Resposta(), "NFe criada em: " + arquivo);
  EXPECT_NE(teste::Ler(arquivo).find("<tpEmis>5</tpEmis>"), std::string::npos);
  EXPECT_TRUE(c.Historico("1002", "NFe gerada FS-DA"));
  EXPECT_EQ(XmlGuardado("1002", 10), 1);
  EXPECT_EQ(c.sim.Contagem(chave), 0);  // nothing reaches SEFAZ
}

}  // namespace
